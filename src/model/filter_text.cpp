#include "model/filter_text.h"

#include "base/utf8.h"
#include "model/scan_path.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

inline bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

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

namespace {

// count bytes of h equal text under the fold masks: (h | fold) == text, 8 bytes at a time.
inline bool foldedMatch(const char* h, const char* text, const char* fold, std::size_t count) {
    for (; count >= 8; count -= 8, h += 8, text += 8, fold += 8) {
        std::uint64_t a, b, f;
        std::memcpy(&a, h, 8);
        std::memcpy(&b, text, 8);
        std::memcpy(&f, fold, 8);
        if ((a | f) != b) {
            return false;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (static_cast<char>(h[k] | fold[k]) != text[k]) {
            return false;
        }
    }
    return true;
}

// The fold masks of a lower-cased needle: 0x20 under its ASCII letters, 0 elsewhere.
void foldMasks(std::string_view text, char* out) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        out[k] = static_cast<char>(text[k] >= 'a' && text[k] <= 'z' ? 0x20 : 0);
    }
}

// Each planned byte of a needle and its fold mask, sixteen times over.
void spreadNeedleBytes(std::string_view text, const char* fold, NeedlePlan plan,
                       NeedleBytes& bytes) {
    if (text.size() < 2) {
        return; // searched byte by byte
    }
    std::memset(bytes.byte1, text[plan.first], sizeof bytes.byte1);
    std::memset(bytes.fold1, fold[plan.first], sizeof bytes.fold1);
    std::memset(bytes.byte2, text[plan.second], sizeof bytes.byte2);
    std::memset(bytes.fold2, fold[plan.second], sizeof bytes.fold2);
}

// How common a byte is in log text, higher for more common ones (letters in either case).
struct CommonnessTable {
    unsigned char rank[256] = {};
    constexpr CommonnessTable() {
        constexpr char kByFrequency[] = " etaoinsrhldcumpfgwybv.:k=_0-1x2/,3jq4z5()[]6789";
        for (std::size_t k = 0; k + 1 < sizeof kByFrequency; ++k) {
            const auto c = static_cast<unsigned char>(kByFrequency[k]);
            rank[c] = static_cast<unsigned char>(sizeof kByFrequency - k);
            if (c >= 'a' && c <= 'z') {
                rank[c - 32] = rank[c];
            }
        }
    }
};
constexpr CommonnessTable kCommonness;

#if defined(__SSE2__)
// Sixteen start positions at a time: bit k is set when position k of a block has the two
// planned bytes of the needle in place (ASCII letters in either case).
class PairScanner {
public:
    PairScanner(const NeedleBytes& bytes, NeedlePlan plan)
        : first_(plan.first), second_(plan.second),
          byte1_(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.byte1))),
          fold1_(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.fold1))),
          byte2_(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.byte2))),
          fold2_(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes.fold2))) {}

    // Bytes read from a block start.
    std::size_t reach() const { return 16 + second_; }

    unsigned candidates(const char* block) const {
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + first_));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + second_));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b1, fold1_), byte1_),
                                         _mm_cmpeq_epi8(_mm_or_si128(b2, fold2_), byte2_));
        return static_cast<unsigned>(_mm_movemask_epi8(eq));
    }

private:
    std::size_t first_, second_;
    __m128i byte1_, fold1_, byte2_, fold2_;
};
#endif

constexpr std::size_t kNotFound = std::string_view::npos;

#if defined(__SSE2__)
// The first of the positions p + k (bit k of mask) where text is, or kNotFound. Out of line:
// most blocks have no candidate, and the scan loop keeps its registers.
[[gnu::noinline]] std::size_t firstMatch(const char* h, std::size_t p, unsigned mask,
                                         std::string_view text, const char* fold) {
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t pos = p + static_cast<std::size_t>(__builtin_ctz(mask));
        if (foldedMatch(h + pos, text.data(), fold, text.size())) {
            return pos;
        }
    }
    return kNotFound;
}
#endif

// The search behind every contains test: the first position of text in haystack, or kNotFound.
// readable, when it contains haystack, may be read around it, so that short text is scanned in
// whole blocks without a copy. bytes: the planned bytes of text spread over a block.
[[gnu::always_inline]] inline std::size_t searchFolded(std::string_view haystack,
                                                       std::string_view readable,
                                                       std::string_view text, const char* fold,
                                                       NeedlePlan plan, const NeedleBytes& bytes) {
    const std::size_t n = text.size();
    if (n == 0) {
        return 0;
    }
    if (n > haystack.size()) {
        return kNotFound;
    }
    const char* h = haystack.data();
    const std::size_t lastStart = haystack.size() - n;
#if defined(__SSE2__)
    const bool inside = std::less_equal<>()(readable.data(), h) &&
                        std::less_equal<>()(h + haystack.size(), readable.data() + readable.size());
    if (!inside) {
        readable = haystack;
    }
    if (n >= 2 && readable.size() >= 16 + n && wideScanEnabled()) {
        const PairScanner scanner(bytes, plan);
        // The last block start from which a whole block can be read.
        const char* blockLimit = readable.data() + readable.size() - scanner.reach();
        // Whole blocks first: every start in them is at most lastStart and readable.
        const std::ptrdiff_t wholeEnd = std::min<std::ptrdiff_t>(
            static_cast<std::ptrdiff_t>(lastStart) + 1, blockLimit - h + 16);
        std::size_t p = 0;
        for (; static_cast<std::ptrdiff_t>(p) + 16 <= wholeEnd; p += 16) {
            if (const unsigned mask = scanner.candidates(h + p); mask != 0) [[unlikely]] {
                if (const std::size_t at = firstMatch(h, p, mask, text, fold); at != kNotFound) {
                    return at;
                }
            }
        }
        while (p <= lastStart) {
            // A block that ends near the end of readable: the bits of positions before p or
            // past lastStart are masked off.
            const char* block = std::min(h + p, blockLimit);
            const auto skip = static_cast<unsigned>(h + p - block); // below 16
            const std::size_t count = std::min<std::size_t>(16 - skip, lastStart - p + 1);
            const unsigned mask = (scanner.candidates(block) >> skip) & ((1u << count) - 1);
            if (mask != 0) {
                if (const std::size_t at = firstMatch(h, p, mask, text, fold); at != kNotFound) {
                    return at;
                }
            }
            p += count;
        }
        return kNotFound;
    }
#else
    (void)readable;
    (void)plan;
    (void)bytes;
#endif
    const char first = text[0];
    for (std::size_t i = 0; i <= lastStart; ++i) {
        if (static_cast<char>(h[i] | fold[0]) == first &&
            foldedMatch(h + i + 1, text.data() + 1, fold + 1, n - 1)) {
            return i;
        }
    }
    return kNotFound;
}

bool searchLowered(std::string_view haystack, std::string_view readable,
                   std::string_view loweredNeedle) {
    char small[64] = {};
    std::string large;
    char* fold = small;
    if (loweredNeedle.size() > sizeof small) {
        large.resize(loweredNeedle.size());
        fold = large.data();
    }
    foldMasks(loweredNeedle, fold);
    const NeedlePlan plan = planNeedle(loweredNeedle);
    NeedleBytes bytes;
    spreadNeedleBytes(loweredNeedle, fold, plan, bytes);
    return searchFolded(haystack, readable, loweredNeedle, fold, plan, bytes) != kNotFound;
}

} // namespace

NeedlePlan planNeedle(std::string_view text) {
    // The rarest byte, then the rarest at another position (the first ones on ties): few
    // places in a text have both in place, so few need a full comparison.
    NeedlePlan plan;
    if (text.size() < 2) {
        return plan;
    }
    auto rank = [&](std::size_t k) {
        return kCommonness.rank[static_cast<unsigned char>(text[k])];
    };
    std::size_t a = 0;
    for (std::size_t k = 1; k < text.size(); ++k) {
        if (rank(k) < rank(a)) {
            a = k;
        }
    }
    std::size_t b = a == 0 ? 1 : 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k != a && rank(k) < rank(b)) {
            b = k;
        }
    }
    plan.first = std::min(a, b);
    plan.second = std::max(a, b);
    return plan;
}

bool asciiContainsLowered(std::string_view haystack, std::string_view loweredNeedle) {
    return searchLowered(haystack, {}, loweredNeedle);
}

bool asciiContainsLoweredWithin(std::string_view haystack, std::string_view loweredNeedle,
                                std::string_view readable) {
    return searchLowered(haystack, readable, loweredNeedle);
}

AsciiNeedle::AsciiNeedle(std::string lowered)
    : text_(std::move(lowered)), plan_(planNeedle(text_)) {
    fold_.resize(text_.size());
    foldMasks(text_, fold_.data());
    spreadNeedleBytes(text_, fold_.data(), plan_, bytes_);
}

bool AsciiNeedle::foundIn(std::string_view asciiHaystack) const {
    return searchFolded(asciiHaystack, {}, text_, fold_.data(), plan_, bytes_) != kNotFound;
}

bool AsciiNeedle::foundIn(std::string_view asciiHaystack, std::string_view readable) const {
    return searchFolded(asciiHaystack, readable, text_, fold_.data(), plan_, bytes_) != kNotFound;
}

std::size_t AsciiNeedle::find(std::string_view haystack, std::string_view readable) const {
    return searchFolded(haystack, readable, text_, fold_.data(), plan_, bytes_);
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
