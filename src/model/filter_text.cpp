#include "model/filter_text.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace driftwell::model {

namespace {

// Decodes the character at text[i] without reading past the end; a malformed sequence gives
// a value that is no space, so it is never trimmed.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = utf8CharLength(lead);
    if (length == 1) {
        return lead < 0x80 ? lead : 0xFFFD;
    }
    if (i + length > text.size()) {
        length = text.size() - i;
        return 0xFFFD;
    }
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return cp;
}

inline bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// ASCII letters of the needle match either case; every other byte matches itself.
inline bool foldedEqual(char haystackByte, char needleByte) {
    const bool letter = needleByte >= 'a' && needleByte <= 'z';
    return (letter ? static_cast<char>(haystackByte | 0x20) : haystackByte) == needleByte;
}

inline bool foldedRangeEqual(const char* h, const char* n, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!foldedEqual(h[k], n[k])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string validUtf8Text(std::string_view text) {
    return base::isValidUtf8(text) ? std::string(text) : base::dropInvalidUtf8(text);
}

bool isFilterSpace(char32_t cp) {
    if (cp < 0x80) {
        return cp == '\t' || cp == ' ';
    }
    return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

std::string_view trimFilterSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isFilterSpace(decodeAt(text, begin, length))) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && isContinuation(text[start])) {
            --start;
        }
        std::size_t length = 0;
        const char32_t cp = decodeAt(text, start, length);
        if (start + length != end || !isFilterSpace(cp)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

#if defined(__SSE2__)
namespace {

// Sixteen start positions at a time: a candidate has the needle's first two bytes in place
// (ASCII letters in either case); the rest of the needle is checked per candidate.
class PairScanner {
public:
    explicit PairScanner(std::string_view needle)
        : first_(_mm_set1_epi8(needle[0])), firstFold_(_mm_set1_epi8(foldMask(needle[0]))),
          second_(_mm_set1_epi8(needle[1])), secondFold_(_mm_set1_epi8(foldMask(needle[1]))) {}

    // Bit k set when position k of block may start the needle. block must have 17 bytes.
    unsigned candidates(const char* block) const {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b0, firstFold_), first_),
                                         _mm_cmpeq_epi8(_mm_or_si128(b1, secondFold_), second_));
        return static_cast<unsigned>(_mm_movemask_epi8(eq));
    }

private:
    static char foldMask(char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); }

    __m128i first_, firstFold_, second_, secondFold_;
};

} // namespace
#endif

bool asciiContainsLowered(std::string_view haystack, std::string_view loweredNeedle) {
    const std::size_t n = loweredNeedle.size();
    if (n == 0) {
        return true;
    }
    if (n > haystack.size()) {
        return false;
    }
    const char* h = haystack.data();
    const char* needle = loweredNeedle.data();
    const std::size_t lastStart = haystack.size() - n;
#if defined(__SSE2__)
    if (n >= 2 && lastStart >= 15) {
        const PairScanner scanner(loweredNeedle);
        auto verify = [&](std::size_t base, unsigned mask) {
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t pos = base + static_cast<std::size_t>(__builtin_ctz(mask));
                if (foldedRangeEqual(h + pos + 2, needle + 2, n - 2)) {
                    return true;
                }
            }
            return false;
        };
        std::size_t i = 0;
        for (; i + 16 <= lastStart + 1; i += 16) { // all 17 bytes read lie in the haystack
            if (verify(i, scanner.candidates(h + i))) {
                return true;
            }
        }
        if (i > lastStart) {
            return false;
        }
        // The last positions: one block ending at lastStart, less what was scanned already.
        const std::size_t j = lastStart + 1 - 16;
        return verify(j, scanner.candidates(h + j) & ~((1u << (i - j)) - 1));
    }
#endif
    if (n >= 2) {
        // Short text: compare the first two bytes at once, as one 16-bit value.
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? 0x20u : 0u; };
        const unsigned pair = static_cast<unsigned char>(needle[0]) |
                              (static_cast<unsigned>(static_cast<unsigned char>(needle[1])) << 8);
        const unsigned pairFold = fold(needle[0]) | (fold(needle[1]) << 8);
        for (std::size_t i = 0; i <= lastStart; ++i) {
            const unsigned window =
                static_cast<unsigned char>(h[i]) |
                (static_cast<unsigned>(static_cast<unsigned char>(h[i + 1])) << 8);
            if ((window | pairFold) == pair && foldedRangeEqual(h + i + 2, needle + 2, n - 2)) {
                return true;
            }
        }
        return false;
    }
    for (std::size_t i = 0; i <= lastStart; ++i) {
        if (foldedEqual(h[i], needle[0]) && foldedRangeEqual(h + i + 1, needle + 1, n - 1)) {
            return true;
        }
    }
    return false;
}

bool asciiEqualsLowered(std::string_view haystack, std::string_view loweredOther) {
    return haystack.size() == loweredOther.size() &&
           foldedRangeEqual(haystack.data(), loweredOther.data(), haystack.size());
}

bool asciiBeginsWithLowered(std::string_view haystack, std::string_view loweredPrefix) {
    return haystack.size() >= loweredPrefix.size() &&
           foldedRangeEqual(haystack.data(), loweredPrefix.data(), loweredPrefix.size());
}

bool asciiEndsWithLowered(std::string_view haystack, std::string_view loweredSuffix) {
    return haystack.size() >= loweredSuffix.size() &&
           foldedRangeEqual(haystack.data() + (haystack.size() - loweredSuffix.size()),
                            loweredSuffix.data(), loweredSuffix.size());
}

} // namespace driftwell::model
