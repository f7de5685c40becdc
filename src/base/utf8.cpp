/*
 * Checks UTF-8 and filters out what is ill-formed, using two shared steps: asciiPrefix skips plain
 * ASCII in wide strides, and checkSequence judges one multi-byte character. appendValid joins them
 * to copy good stretches and reports an unfinished character at the end. The one-shot functions
 * ignore that report, while the stream decoder keeps those bytes in carry_ for its next call.
 * Chunks of one stream therefore have to reach the same decoder in order, with a reset before an
 * unrelated stream.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace driftwell::base {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Length of the ASCII run at the start of [p, end).
std::size_t asciiPrefix(const unsigned char* p, const unsigned char* end) {
    const unsigned char* start = p;
#if defined(__SSE2__)
    while (end - p >= 16) {
        // movemask gathers the top bit of the 16 bytes, which is set just for non-ASCII. The
        // lowest set bit marks the first such byte: a mask of 0x0008 gives ctz 3, so three ASCII
        // bytes precede it. ctz has no defined result for 0, hence the test before it.
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (high != 0) {
            return static_cast<std::size_t>(p - start) +
                   static_cast<std::size_t>(__builtin_ctz(high));
        }
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // This tells only that one of the eight bytes is non-ASCII; the byte loop below finds
        // which, whatever the byte order.
        if (word & kHighBits) {
            break;
        }
        p += 8;
    }
    while (p < end && *p < 0x80) {
        ++p;
    }
    return static_cast<std::size_t>(p - start);
}

enum class SeqStatus { Valid, Truncated, Invalid };

// Checks the sequence starting at a non-ASCII byte. length is the number of bytes to consume:
// the whole character when Valid, the bytes present when Truncated, and the maximal
// ill-formed subpart (at least 1) when Invalid.
SeqStatus checkSequence(const unsigned char* p, const unsigned char* end, std::size_t& length) {
    const unsigned char b0 = *p;
    std::size_t need;
    // Range of the second byte; later ones take the full 80 to BF. Narrowing it after E0 and F0
    // shuts out overlong forms, and after F4 code points past U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F; // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // No character starts with 80 to C1 or F5 to FF. Consuming one byte keeps the callers'
        // loops moving.
        length = 1;
        return SeqStatus::Invalid;
    }
    std::size_t k = 1;
    for (; k < need; ++k) {
        if (p + k >= end) {
            length = k;
            return SeqStatus::Truncated;
        }
        const unsigned char b = p[k];
        const unsigned char low = (k == 1) ? lo : 0x80;
        const unsigned char high = (k == 1) ? hi : 0xBF;
        if (b < low || b > high) {
            // The offending byte is not consumed, since it may start a character of its own: E2 82
            // 41 gives length 2 and leaves 41 to be read as A.
            length = k;
            return SeqStatus::Invalid;
        }
    }
    length = need;
    return SeqStatus::Valid;
}

// Appends the valid text of [p, end) to out; returns the number of trailing bytes that form
// the valid start of a character cut off by the end.
std::size_t appendValid(const unsigned char* p, const unsigned char* end, std::string& out) {
    while (p < end) {
        const std::size_t run = asciiPrefix(p, end);
        // Copy the ASCII run and any complete multi-byte characters after it in one go.
        const unsigned char* copyFrom = p;
        p += run;
        while (p < end) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            std::size_t length = 0;
            const SeqStatus status = checkSequence(p, end, length);
            if (status == SeqStatus::Valid) {
                p += length;
                continue;
            }
            // Flush the good stretch before skipping. For 61 FF 62 this appends a, steps over FF
            // and restarts copyFrom at 62; the append after the loop then adds b.
            out.append(reinterpret_cast<const char*>(copyFrom),
                       static_cast<std::size_t>(p - copyFrom));
            if (status == SeqStatus::Truncated) {
                return length;
            }
            p += length;
            copyFrom = p;
        }
        out.append(reinterpret_cast<const char*>(copyFrom), static_cast<std::size_t>(p - copyFrom));
    }
    return 0;
}

} // namespace

std::size_t asciiPrefixLength(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return asciiPrefix(p, p + text.size());
}

bool isAscii(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return asciiPrefix(p, p + text.size()) == text.size();
}

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        p += asciiPrefix(p, end);
        if (p == end) {
            break;
        }
        std::size_t length = 0;
        if (checkSequence(p, end, length) != SeqStatus::Valid) {
            return false;
        }
        p += length;
    }
    return true;
}

void appendValidUtf8(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    appendValid(p, p + bytes.size(), out);
}

std::string dropInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendValidUtf8(bytes, out);
    return out;
}

void Utf8StreamDecoder::decode(std::string_view chunk, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(chunk.data());
    const auto* end = p + chunk.size();
    if (!carry_.empty()) {
        // Complete the carried character with the first bytes of this chunk.
        std::string joined = carry_;
        // A character has at most 4 bytes, so topping up to 4 settles the carried one unless the
        // chunk runs out first.
        const std::size_t take = std::min<std::size_t>(4 - carry_.size(), chunk.size());
        joined.append(chunk.substr(0, take));
        const auto* jp = reinterpret_cast<const unsigned char*>(joined.data());
        std::size_t length = 0;
        const SeqStatus status = checkSequence(jp, jp + joined.size(), length);
        carry_.clear();
        if (status == SeqStatus::Truncated) {
            carry_ = joined; // still incomplete: the chunk was shorter than the character
            return;
        }
        if (status == SeqStatus::Valid) {
            out.append(joined, 0, length);
        }
        // Bytes of the chunk consumed by the completed (or rejected) sequence.
        const std::size_t fromChunk =
            length > joined.size() - take ? length - (joined.size() - take) : 0;
        // Carried bytes are not part of this chunk and must not be skipped in it. With E2 82
        // carried and AC 41 arriving, length is 3 and one chunk byte is skipped. With 41 arriving,
        // the sequence is rejected at length 2, nothing is skipped and 41 is read afresh.
        p += fromChunk;
    }
    const std::size_t cut = appendValid(p, end, out);
    if (cut > 0) {
        carry_.assign(reinterpret_cast<const char*>(end - cut), cut);
    }
}

std::string_view Utf8StreamDecoder::decodeView(std::string_view chunk, std::string& scratch) {
    // With bytes carried over, the first character would span two buffers, so no view of chunk
    // could hold it.
    if (carry_.empty()) {
        const auto* begin = reinterpret_cast<const unsigned char*>(chunk.data());
        const auto* end = begin + chunk.size();
        const auto* p = begin;
        SeqStatus status = SeqStatus::Valid;
        std::size_t length = 0;
        while (p < end) {
            p += asciiPrefix(p, end);
            if (p == end) {
                break;
            }
            status = checkSequence(p, end, length);
            if (status != SeqStatus::Valid) {
                break;
            }
            p += length;
        }
        if (p == end) {
            return chunk;
        }
        if (status == SeqStatus::Truncated) {
            carry_.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
            return chunk.substr(0, static_cast<std::size_t>(p - begin));
        }
    }
    scratch.clear();
    // Starts over from the beginning of chunk, as the scan above has stored nothing on this path.
    // The view returned is good only until scratch changes.
    decode(chunk, scratch);
    return scratch;
}

// The lead byte takes the top bits and each following byte six more. U+20AC falls in the
// three-byte branch: E2 from the bits above the lowest 12, 82 from the middle six, AC from the
// last six. cp is not checked, so the caller has to keep out surrogates and values above U+10FFFF.
void appendCodePoint(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace driftwell::base
