#include "model/logcat_line_parser.h"

#include "model/scan_path.h"

#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRIFTWELL_HAS_AVX2_PATH 1
#endif

// The two line patterns, in the regular-expression notation they were first written in:
//   bracketed: ^(TS)\s+(\d+)\s+(\d+)\s+([VDIWEF])\s+(.+?)\s+\[(.+?)\]\s*:\s+(.*)$
//   plain:     ^(TS)\s+(\d+)\s+(\d+)\s+([VDIWEF])\s+(.+?)\s*:\s+(.*)$
//   TS:        \d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}\.\d{3}
// Everything up to the level letter has a single way to match (digits and white space never
// overlap). The rest is matched here in the order a backtracking engine tries it, with the
// work that engine would repeat shared, so a line is matched in linear time.

namespace driftwell::model {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr char32_t kBadByte = 0x110000; // a byte that is not valid UTF-8: an ordinary character

struct Char {
    char32_t cp;
    std::uint32_t len;
};

[[gnu::always_inline]] inline bool isAsciiWhiteSpace(unsigned c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

[[gnu::always_inline]] inline bool isWhiteSpace(char32_t c) {
    if (c < 0x80) {
        return isAsciiWhiteSpace(c);
    }
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineTerminator(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isDecimalDigit(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    return c < kBadByte && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// What the wide sweep over a line tells besides whether it is special (a byte >= 0x80 or a
// line terminator byte somewhere). The sweep stores these straight into the matcher and returns
// only that flag, so that nothing is copied out of it through memory.
struct ScanFacts {
    bool bracket = false;
    // For a line of at least 64 bytes swept 32 at a time: bit k set when byte k is an ASCII
    // digit, or ASCII white space, for the first 64 bytes (what the prefix reads).
    bool window = false;
    std::uint64_t digits = 0;
    std::uint64_t spaces = 0;
    std::uint64_t colons = 0; // and bit k set when byte k is ':'
};

class Matcher {
public:
    explicit Matcher(std::string_view line, char* copy = nullptr)
        : s_(line.data()), n_(static_cast<std::uint32_t>(line.size())), copy_(copy),
          wide_(wideScanEnabled()) {}

    // Fills f (default-constructed) in place: copying the struct out of a callee costs the
    // wide loads of freshly stored narrow fields.
    void run(LineFields& f);

private:
    struct Message {
        std::uint32_t start = kNone;
        std::uint32_t end = kNone;
        bool found() const { return start != kNone; }
    };

    unsigned char byte(std::uint32_t i) const { return static_cast<unsigned char>(s_[i]); }

    [[gnu::always_inline]] Char charAt(std::uint32_t i) const {
        const unsigned char b0 = byte(i);
        if (b0 < 0x80) {
            return {b0, 1};
        }
        return decodeMultiByte(i);
    }

    Char decodeMultiByte(std::uint32_t i) const {
        const unsigned char b0 = byte(i);
        std::uint32_t need;
        char32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 4;
            cp = b0 & 0x07;
        } else {
            return {kBadByte, 1};
        }
        if (n_ - i < need) {
            return {kBadByte, 1};
        }
        for (std::uint32_t k = 1; k < need; ++k) {
            const unsigned char b = byte(i + k);
            if ((b & 0xC0) != 0x80) {
                return {kBadByte, 1};
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        return {cp, need};
    }

    // Length of the white-space character at i, or 0.
    [[gnu::always_inline]] std::uint32_t spaceAt(std::uint32_t i) const {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
        }
        const Char c = decodeMultiByte(i);
        return isWhiteSpace(c.cp) ? c.len : 0;
    }

    // Length of the decimal digit at i, or 0.
    [[gnu::always_inline]] std::uint32_t digitAt(std::uint32_t i) const {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            return (b >= '0' && b <= '9') ? 1 : 0;
        }
        const Char c = decodeMultiByte(i);
        return isDecimalDigit(c.cp) ? c.len : 0;
    }

    void prescan();
    std::uint32_t find(char ch, std::uint32_t from) const;
    std::uint32_t firstTerminatorFrom(std::uint32_t from) const;
    bool dollarAt(std::uint32_t t) const;
    Message messageAfterColon(std::uint32_t colon) const;
    Message messageAfterBracket(std::uint32_t bracket) const;
    std::uint32_t nextGoodBracket(std::uint32_t from, Message& message);
    std::uint32_t appEnd(std::uint32_t appStart, Message& message);

    std::uint32_t spaceRunStartBefore(std::uint32_t pos, std::uint32_t floor) const;
    std::uint32_t spaceRunStartBeforeSlow(std::uint32_t pos, std::uint32_t floor) const;
    std::uint32_t spaceTagInRun(std::uint32_t keep, std::uint32_t& length) const;
    bool fastAsciiPrefix(LineFields& f, std::uint32_t& tagFrom) const;
    void matchTail(LineFields& f);
    bool matchBracketed(LineFields& f);
    bool matchPlain(LineFields& f);

    const char* s_;
    std::uint32_t n_;
    char* copy_; // where prescan also copies the line to, or null
    bool wide_;  // the vector paths are on
    bool ascii_ = true;
    ScanFacts facts_; // from the prescan (window: it classified the first 64 bytes already)
    std::vector<std::uint32_t> terminators_; // start of every line terminator, in order

    // Result of the last nextGoodBracket scan, reused while queries move forward.
    std::uint32_t goodFrom_ = kNone;
    std::uint32_t goodAt_ = kNone;
    Message goodMessage_;

    // Filled by run() before the tag is matched.
    std::uint32_t levelEnd_ = 0; // position after the level letter
    std::uint32_t tagFrom_ = 0;  // end of the white space after the level (sW)
};

// One pass over the line: is it ASCII, where are its line terminators, does it hold a "[".
namespace {

#if defined(__SSE2__)
// The usual line is plain ASCII without terminators: tell that in one branch-free sweep.
template <bool kCopy>
bool summarizeSse2(const char* s, std::uint32_t n, char* copy, ScanFacts& facts) {
    const __m128i ten = _mm_set1_epi8(0x0A);
    const __m128i three = _mm_set1_epi8(3);
    const __m128i open = _mm_set1_epi8('[');
    __m128i high = _mm_setzero_si128();
    __m128i term = _mm_setzero_si128();
    __m128i brackets = _mm_setzero_si128();
    for (std::uint32_t i = 0; i < n; i += 16) {
        const std::uint32_t at = std::min(i, n - 16);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        if constexpr (kCopy) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), v);
        }
        const __m128i shifted = _mm_sub_epi8(v, ten);
        high = _mm_or_si128(high, v);
        term = _mm_or_si128(term, _mm_cmpeq_epi8(_mm_min_epu8(shifted, three), shifted));
        brackets = _mm_or_si128(brackets, _mm_cmpeq_epi8(v, open));
    }
    facts.bracket = _mm_movemask_epi8(brackets) != 0;
    return (_mm_movemask_epi8(high) | _mm_movemask_epi8(term)) != 0;
}
#endif

#if defined(DRIFTWELL_HAS_AVX2_PATH)
template <bool kCopy>
__attribute__((target("avx2"))) bool summarizeAvx2(const char* s, std::uint32_t n, char* copy,
                                                   ScanFacts& facts) {
    const __m256i ten = _mm256_set1_epi8(0x0A);
    const __m256i three = _mm256_set1_epi8(3);
    const __m256i open = _mm256_set1_epi8('[');
    __m256i high = _mm256_setzero_si256();
    // The least byte less 0x0A seen: a line terminator makes it at most 3.
    __m256i least = _mm256_set1_epi8(-1);
    __m256i brackets = _mm256_setzero_si256();
    std::uint32_t i = 0;
    if (n >= 64) {
        // The first two loads also classify the prefix's window.
        const __m256i zero = _mm256_set1_epi8('0');
        const __m256i nine = _mm256_set1_epi8(9);
        const __m256i tab = _mm256_set1_epi8(0x09);
        const __m256i four = _mm256_set1_epi8(4);
        const __m256i blank = _mm256_set1_epi8(' ');
        const __m256i colon = _mm256_set1_epi8(':');
        std::uint64_t digits = 0, spaces = 0, colons = 0;
        for (; i < 64; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            if constexpr (kCopy) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), v);
            }
            const __m256i shifted = _mm256_sub_epi8(v, ten);
            high = _mm256_or_si256(high, v);
            least = _mm256_min_epu8(least, shifted);
            brackets = _mm256_or_si256(brackets, _mm256_cmpeq_epi8(v, open));
            const __m256i d = _mm256_sub_epi8(v, zero);
            const __m256i t = _mm256_sub_epi8(v, tab);
            const auto digitBits = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d)));
            const auto spaceBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
                _mm256_cmpeq_epi8(v, blank), _mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t))));
            const auto colonBits =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, colon)));
            digits |= static_cast<std::uint64_t>(digitBits) << i;
            spaces |= static_cast<std::uint64_t>(spaceBits) << i;
            colons |= static_cast<std::uint64_t>(colonBits) << i;
        }
        facts.window = true;
        facts.digits = digits;
        facts.spaces = spaces;
        facts.colons = colons;
    }
    for (; i < n; i += 32) {
        const std::uint32_t at = std::min(i, n - 32);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
        if constexpr (kCopy) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + at), v);
        }
        const __m256i shifted = _mm256_sub_epi8(v, ten);
        high = _mm256_or_si256(high, v);
        least = _mm256_min_epu8(least, shifted);
        brackets = _mm256_or_si256(brackets, _mm256_cmpeq_epi8(v, open));
    }
    const __m256i term = _mm256_cmpeq_epi8(_mm256_min_epu8(least, three), least);
    facts.bracket = _mm256_movemask_epi8(brackets) != 0;
    return (_mm256_movemask_epi8(high) | _mm256_movemask_epi8(term)) != 0;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The wide sweep of whatever this processor has, when the line is long enough for it (false
// in swept otherwise); it also copies the line to copy when that is not null (the loads are
// the same). Gives whether the line is special.
bool summarizeWide(const char* s, std::uint32_t n, char* copy, ScanFacts& facts, bool& swept) {
    swept = true;
#if defined(DRIFTWELL_HAS_AVX2_PATH)
    if (kHasAvx2 && n >= 32) {
        return copy ? summarizeAvx2<true>(s, n, copy, facts)
                    : summarizeAvx2<false>(s, n, copy, facts);
    }
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        return copy ? summarizeSse2<true>(s, n, copy, facts)
                    : summarizeSse2<false>(s, n, copy, facts);
    }
#else
    (void)s;
    (void)n;
    (void)copy;
    (void)facts;
#endif
    swept = false;
    return true;
}

} // namespace

// One pass over the line: is it ASCII, where are its line terminators, does it hold a "[".
void Matcher::prescan() {
    bool swept = false;
    if (wide_) {
        const bool special = summarizeWide(s_, n_, copy_, facts_, swept);
        if (swept && !special) {
            return;
        }
    }
    if (!swept && copy_ != nullptr) {
        std::memcpy(copy_, s_, n_);
    }
    for (std::uint32_t k = 0; k < n_; ++k) {
        const unsigned char b = byte(k);
        if (b >= 0x80) {
            ascii_ = false;
            if ((b == 0xC2 && k + 1 < n_ && byte(k + 1) == 0x85) ||
                (b == 0xE2 && k + 2 < n_ && byte(k + 1) == 0x80 &&
                 (byte(k + 2) == 0xA8 || byte(k + 2) == 0xA9))) {
                terminators_.push_back(k);
            }
        } else if (b >= 0x0A && b <= 0x0D) {
            terminators_.push_back(k);
        } else if (b == '[') {
            facts_.bracket = true;
        }
    }
}

// The first ch at or after from, or kNone. The byte sought is usually a few places on, where
// a library call costs more than the search.
[[gnu::always_inline]] inline std::uint32_t Matcher::find(char ch, std::uint32_t from) const {
#if defined(__SSE2__)
    if (wide_) {
        const __m128i wanted = _mm_set1_epi8(ch);
        for (; from < n_ && n_ - from >= 16; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + from));
            if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)); hits != 0) {
                return from + static_cast<std::uint32_t>(__builtin_ctz(hits));
            }
        }
        for (; from < n_; ++from) {
            if (s_[from] == ch) {
                return from;
            }
        }
        return kNone;
    }
#endif
    if (from >= n_) {
        return kNone;
    }
    const void* hit = std::memchr(s_ + from, ch, n_ - from);
    return hit ? static_cast<std::uint32_t>(static_cast<const char*>(hit) - s_) : kNone;
}

std::uint32_t Matcher::firstTerminatorFrom(std::uint32_t from) const {
    if (terminators_.empty()) {
        return n_;
    }
    auto it = std::lower_bound(terminators_.begin(), terminators_.end(), from);
    return it == terminators_.end() ? n_ : *it;
}

// "$": the end of the line, or just before one line terminator (or a CR LF pair) that ends it,
// but not between the CR and the LF of such a pair.
bool Matcher::dollarAt(std::uint32_t t) const {
    if (t >= n_) {
        return true;
    }
    const Char c = charAt(t);
    if (t + c.len == n_) {
        return isLineTerminator(c.cp) && !(c.cp == '\n' && t > 0 && s_[t - 1] == '\r');
    }
    return c.cp == '\r' && t + 2 == n_ && s_[t + 1] == '\n';
}

// ":\s+(.*)$" with the colon at `colon`: the white space is greedy and gives back characters
// one at a time until "(.*)$" fits.
Matcher::Message Matcher::messageAfterColon(std::uint32_t colon) const {
    std::uint32_t p = colon + 1;
    if (ascii_ && terminators_.empty()) {
        // The usual line: "$" fits at the end whatever the white space takes.
        while (p < n_ && isAsciiWhiteSpace(byte(p))) {
            ++p;
        }
        return p > colon + 1 ? Message{p, n_} : Message{};
    }
    while (p < n_) {
        const std::uint32_t len = spaceAt(p);
        if (len == 0) {
            break;
        }
        p += len;
    }
    while (p > colon + 1) {
        const std::uint32_t t = firstTerminatorFrom(p);
        if (dollarAt(t)) {
            return {p, t};
        }
        // Give back one white-space character (always valid UTF-8, so step over its bytes).
        do {
            --p;
        } while ((byte(p) & 0xC0) == 0x80);
    }
    return {};
}

// "\]\s*:\s+(.*)$" with the bracket at `bracket`.
Matcher::Message Matcher::messageAfterBracket(std::uint32_t bracket) const {
    std::uint32_t i = bracket + 1;
    while (i < n_) {
        const Char c = charAt(i);
        if (!isWhiteSpace(c.cp)) {
            break;
        }
        i += c.len;
    }
    if (i >= n_ || s_[i] != ':') {
        return {};
    }
    return messageAfterColon(i);
}

// The first "]" at or after `from` that the rest of the bracketed pattern can follow.
std::uint32_t Matcher::nextGoodBracket(std::uint32_t from, Message& message) {
    if (goodFrom_ != kNone && from >= goodFrom_ && (goodAt_ == kNone || from <= goodAt_)) {
        message = goodMessage_;
        return goodAt_;
    }
    std::uint32_t result = kNone;
    Message found;
    for (std::uint32_t x = from; x < n_;) {
        const std::uint32_t hit = find(']', x);
        if (hit == kNone) {
            break;
        }
        const auto at = hit;
        found = messageAfterBracket(at);
        if (found.found()) {
            result = at;
            break;
        }
        x = at + 1;
    }
    goodFrom_ = from;
    goodAt_ = result;
    goodMessage_ = found;
    message = found;
    return result;
}

// "(.+?)\]..." for an app name starting at appStart: where the app ends, or kNone.
std::uint32_t Matcher::appEnd(std::uint32_t appStart, Message& message) {
    if (appStart >= n_ || isLineTerminator(charAt(appStart).cp)) {
        return kNone;
    }
    const std::uint32_t end = nextGoodBracket(appStart + charAt(appStart).len, message);
    if (end == kNone || firstTerminatorFrom(appStart) < end) {
        return kNone; // "." never crosses a line terminator
    }
    return end;
}

// Start of the white-space run that ends at pos, not reaching below floor (pos itself when
// the character before pos is not white space).
[[gnu::always_inline]] inline std::uint32_t
Matcher::spaceRunStartBefore(std::uint32_t pos, std::uint32_t floor) const {
    // Usually a few ASCII blanks, or none.
    std::uint32_t k = pos;
    while (k > floor) {
        const unsigned char last = byte(k - 1);
        if (last >= 0x80) {
            return spaceRunStartBeforeSlow(k, floor);
        }
        if (!isAsciiWhiteSpace(last)) {
            break;
        }
        --k;
    }
    return k;
}

std::uint32_t Matcher::spaceRunStartBeforeSlow(std::uint32_t pos, std::uint32_t floor) const {
    std::uint32_t k = pos;
    while (k > floor) {
        const unsigned char last = byte(k - 1);
        if (last < 0x80) {
            if (!isAsciiWhiteSpace(last)) {
                break;
            }
            --k;
            continue;
        }
        std::uint32_t p = k - 1;
        while (p > floor && (byte(p) & 0xC0) == 0x80 && k - p < 4) {
            --p;
        }
        const Char c = charAt(p);
        if (p + c.len != k || !isWhiteSpace(c.cp)) {
            break;
        }
        k = p;
    }
    return k;
}

// When the white space after the level has to give characters back, the tag becomes a single
// character of that run: the last one that "." accepts, never the run's first character (one
// must separate level and tag), and with `keep` characters of the run left after it.
std::uint32_t Matcher::spaceTagInRun(std::uint32_t keep, std::uint32_t& length) const {
    std::uint32_t found = kNone;
    std::uint32_t positions[4] = {kNone, kNone, kNone, kNone}; // the last few character starts
    std::uint32_t count = 0;
    for (std::uint32_t i = levelEnd_; i < tagFrom_;) {
        const Char c = charAt(i);
        positions[count % 4] = i;
        ++count;
        i += c.len;
    }
    // Walk back from the run's end, skipping `keep` characters, to the first usable one.
    for (std::uint32_t back = keep; back + 1 < count; ++back) {
        const std::uint32_t index = count - 1 - back;
        std::uint32_t at = positions[index % 4];
        if (back >= 4) {
            // Rare: a long walk back over line terminators; find the start by scanning.
            at = levelEnd_;
            for (std::uint32_t k = 0; k < index; ++k) {
                at += charAt(at).len;
            }
        }
        const Char c = charAt(at);
        if (!isLineTerminator(c.cp)) {
            found = at;
            length = c.len;
            break;
        }
    }
    return found;
}

bool Matcher::matchBracketed(LineFields& f) {
    const std::uint32_t s = tagFrom_;
    auto accept = [&](std::uint32_t tagStart, std::uint32_t tagEnd, std::uint32_t appStart,
                      std::uint32_t appStop, const Message& m) {
        f.form = LineFields::Form::Bracketed;
        f.tagStart = tagStart;
        f.tagEnd = tagEnd;
        f.appStart = appStart;
        f.appEnd = appStop;
        f.messageStart = m.start;
        f.messageEnd = m.end;
        return true;
    };
    if (!facts_.bracket || s >= n_) {
        return false;
    }
    // The tag starts right after the white space and ends where the white space before some
    // "[" begins; each "[" in turn, as the lazy tag grows.
    const std::uint32_t t = firstTerminatorFrom(s);
    const std::uint32_t floor = s + charAt(s).len;
    for (std::uint32_t x = floor; x < n_;) {
        const std::uint32_t hit = find('[', x);
        if (hit == kNone) {
            break;
        }
        const auto open = hit;
        const std::uint32_t tagEnd = spaceRunStartBefore(open, floor);
        if (tagEnd > t) {
            break; // "." never crosses a line terminator
        }
        if (tagEnd < open) {
            Message m;
            const std::uint32_t end = appEnd(open + 1, m);
            if (end != kNone) {
                return accept(s, tagEnd, open + 1, end, m);
            }
        }
        x = open + 1;
    }
    // Otherwise the white space after the level gives back characters: a one-character tag
    // inside it, the rest of the run before a "[" that follows the run directly.
    if (s_[s] == '[') {
        std::uint32_t length = 0;
        const std::uint32_t tag = spaceTagInRun(1, length);
        if (tag != kNone) {
            Message m;
            const std::uint32_t end = appEnd(s + 1, m);
            if (end != kNone) {
                return accept(tag, tag + length, s + 1, end, m);
            }
        }
    }
    return false;
}

bool Matcher::matchPlain(LineFields& f) {
    const std::uint32_t s = tagFrom_;
    auto accept = [&](std::uint32_t tagStart, std::uint32_t tagEnd, const Message& m) {
        f.form = LineFields::Form::Plain;
        f.tagStart = tagStart;
        f.tagEnd = tagEnd;
        f.appStart = f.appEnd = 0;
        f.messageStart = m.start;
        f.messageEnd = m.end;
        return true;
    };
    if (s >= n_) {
        return false;
    }
    // Each colon in turn; the tag ends where the white space before that colon begins.
    const std::uint32_t t = firstTerminatorFrom(s);
    const std::uint32_t floor = s + charAt(s).len;
    for (std::uint32_t x = floor; x < n_;) {
        const std::uint32_t hit = find(':', x);
        if (hit == kNone) {
            break;
        }
        const auto colon = hit;
        const std::uint32_t tagEnd = spaceRunStartBefore(colon, floor);
        if (tagEnd > t) {
            break;
        }
        const Message m = messageAfterColon(colon);
        if (m.found()) {
            return accept(s, tagEnd, m);
        }
        x = colon + 1;
    }
    // The white space after the level gives back characters: a one-character tag of white
    // space, when a colon follows the run directly (an empty tag padded by logcat).
    if (s_[s] == ':') {
        std::uint32_t length = 0;
        const std::uint32_t tag = spaceTagInRun(0, length);
        if (tag != kNone) {
            const Message m = messageAfterColon(s);
            if (m.found()) {
                return accept(tag, tag + length, m);
            }
        }
    }
    return false;
}

namespace {

constexpr std::uint32_t kWindow = 64;

// Bit k of digits is set when bytes[k] is an ASCII digit, of spaces when it is ASCII white
// space, for the first kWindow bytes.
void classifyWindowPortable(const char* bytes, std::uint64_t& digits, std::uint64_t& spaces) {
    digits = 0;
    spaces = 0;
    for (std::uint32_t k = 0; k < kWindow; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        digits |= static_cast<std::uint64_t>(b >= '0' && b <= '9') << k;
        spaces |= static_cast<std::uint64_t>(isAsciiWhiteSpace(b)) << k;
    }
}

void classifyWindow(bool wide, const char* bytes, std::uint64_t& digits, std::uint64_t& spaces) {
#if defined(__SSE2__)
    if (wide) {
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i nine = _mm_set1_epi8(9);
        const __m128i tab = _mm_set1_epi8(0x09);
        const __m128i four = _mm_set1_epi8(4);
        const __m128i blank = _mm_set1_epi8(' ');
        digits = 0;
        spaces = 0;
        for (std::uint32_t k = 0; k < kWindow; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
            const __m128i d = _mm_sub_epi8(v, zero);
            const __m128i t = _mm_sub_epi8(v, tab);
            const auto digitBits = static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
            const auto spaceBits = static_cast<std::uint16_t>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_min_epu8(t, four), t))));
            digits |= static_cast<std::uint64_t>(digitBits) << k;
            spaces |= static_cast<std::uint64_t>(spaceBits) << k;
        }
        return;
    }
#endif
    (void)wide;
    classifyWindowPortable(bytes, digits, spaces);
}

} // namespace

// The common case, for an ASCII line: classifies the first 64 bytes at once and finds the
// fields up to the tag from bit masks. Gives false, deciding nothing, whenever the line does
// not fit that window; the general path then reads it.
bool Matcher::fastAsciiPrefix(LineFields& f, std::uint32_t& tagFrom) const {
    alignas(16) char padded[kWindow];
    const char* bytes = s_;
    if (n_ < kWindow) {
        std::memset(padded, 'x', kWindow);
        std::memcpy(padded, s_, n_);
        bytes = padded;
    }
    std::uint64_t digits = facts_.digits;
    std::uint64_t spaces = facts_.spaces;
    if (!facts_.window) {
        classifyWindow(wide_, bytes, digits, spaces);
    }
    // Length of the run of mask bits starting at position at (stops at the window's end).
    auto run = [](std::uint64_t mask, std::uint32_t at) -> std::uint32_t {
        if (at >= kWindow) {
            return 0;
        }
        const std::uint64_t rest = ~(mask >> at);
        return rest == 0 ? kWindow - at : static_cast<std::uint32_t>(__builtin_ctzll(rest));
    };
    auto bitsSet = [](std::uint64_t mask, std::uint32_t at, std::uint64_t pattern) {
        return at + 12 <= kWindow && ((mask >> at) & pattern) == pattern;
    };
    // "dd-dd", white space, "dd:dd:dd.ddd"
    if ((digits & 0x1B) != 0x1B || bytes[2] != '-') {
        return false;
    }
    const std::uint32_t time = 5 + run(spaces, 5);
    if (time == 5 || !bitsSet(digits, time, 0xEDB) || bytes[time + 2] != ':' ||
        bytes[time + 5] != ':' || bytes[time + 8] != '.') {
        return false;
    }
    std::uint32_t i = time + 12;
    f.timestampEnd = i;
    std::uint32_t field[4];
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t gap = run(spaces, i);
        const std::uint32_t count = run(digits, i + gap);
        if (gap == 0 || count == 0 || i + gap + count >= kWindow) {
            return false;
        }
        field[2 * k] = i + gap;
        field[2 * k + 1] = i + gap + count;
        i = i + gap + count;
    }
    const std::uint32_t gap = run(spaces, i);
    i += gap;
    if (gap == 0 || i + 1 >= kWindow || i >= n_) {
        return false;
    }
    switch (bytes[i]) {
    case 'V':
    case 'D':
    case 'I':
    case 'W':
    case 'E':
    case 'F':
        break;
    default:
        return false;
    }
    const std::uint32_t after = run(spaces, i + 1);
    if (after == 0 || i + 1 + after >= kWindow) {
        return false; // no white space, or a run that may go on past the window
    }
    f.pidStart = field[0];
    f.pidEnd = field[1];
    f.tidStart = field[2];
    f.tidEnd = field[3];
    f.levelStart = i;
    tagFrom = std::min(i + 1 + after, n_);
    return i + 1 + after <= n_;
}

void Matcher::run(LineFields& f) {
    prescan();
    f.ascii = ascii_;

    if (ascii_) {
        std::uint32_t tagFrom = 0;
        if (fastAsciiPrefix(f, tagFrom)) {
            levelEnd_ = f.levelStart + 1;
            tagFrom_ = tagFrom;
            matchTail(f);
            return;
        }
        f = LineFields();
        f.ascii = ascii_;
    }

    std::uint32_t i = 0;
    auto digit = [&]() __attribute__((always_inline)) {
        const std::uint32_t len = i < n_ ? digitAt(i) : 0;
        i += len;
        return len != 0;
    };
    auto literal = [&](char ch) __attribute__((always_inline)) {
        if (i < n_ && s_[i] == ch) {
            ++i;
            return true;
        }
        return false;
    };
    auto spaces = [&]() __attribute__((always_inline)) {
        std::uint32_t count = 0;
        while (i < n_) {
            const std::uint32_t len = spaceAt(i);
            if (len == 0) {
                break;
            }
            i += len;
            ++count;
        }
        return count;
    };
    auto digits = [&]() __attribute__((always_inline)) {
        std::uint32_t count = 0;
        while (digit()) {
            ++count;
        }
        return count;
    };

    const bool timestamp = digit() && digit() && literal('-') && digit() && digit() &&
                           spaces() > 0 && digit() && digit() && literal(':') && digit() &&
                           digit() && literal(':') && digit() && digit() && literal('.') &&
                           digit() && digit() && digit();
    if (!timestamp) {
        return;
    }
    f.timestampEnd = i;
    if (spaces() == 0) {
        return;
    }
    f.pidStart = i;
    if (digits() == 0) {
        return;
    }
    f.pidEnd = i;
    if (spaces() == 0) {
        return;
    }
    f.tidStart = i;
    if (digits() == 0) {
        return;
    }
    f.tidEnd = i;
    if (spaces() == 0) {
        return;
    }
    if (i >= n_ || s_[i] == '\0' || std::strchr("VDIWEF", s_[i]) == nullptr) {
        return;
    }
    f.levelStart = i;
    levelEnd_ = ++i;

    // The white space after the level (given back later only if the tag needs it).
    if (spaces() == 0) {
        return;
    }
    tagFrom_ = i;
    matchTail(f);
}

void Matcher::matchTail(LineFields& f) {
    if (ascii_ && !facts_.bracket && terminators_.empty() && tagFrom_ < n_) {
        // The usual line: without a "[" only the plain form can match, and without a line
        // terminator "$" fits at the end; so the first colon followed by white space ends the
        // tag, as matchPlain finds in general.
        const std::uint32_t floor = tagFrom_ + 1;
        std::uint32_t x = floor;
        if (facts_.window && floor < kWindow) {
            // The tag usually ends in the window the prescan classified: its bits say where.
            std::uint64_t colons = facts_.colons & (~std::uint64_t{0} << floor);
            while (colons != 0) {
                const auto colon = static_cast<std::uint32_t>(__builtin_ctzll(colons));
                if (colon + 1 >= kWindow) {
                    break;
                }
                if ((facts_.spaces >> (colon + 1)) & 1) {
                    const std::uint64_t below = ~facts_.spaces & ((std::uint64_t{1} << colon) - 1) &
                                                (~std::uint64_t{0} << floor);
                    const std::uint32_t tagEnd =
                        below == 0 ? floor
                                   : 64 - static_cast<std::uint32_t>(__builtin_clzll(below));
                    std::uint32_t p = colon + 2;
                    while (p < n_ && isAsciiWhiteSpace(byte(p))) {
                        ++p;
                    }
                    f.form = LineFields::Form::Plain;
                    f.tagStart = tagFrom_;
                    f.tagEnd = tagEnd;
                    f.appStart = f.appEnd = 0;
                    f.messageStart = p;
                    f.messageEnd = n_;
                    return;
                }
                colons &= colons - 1;
            }
            x = std::max(floor, colons == 0 ? kWindow
                                            : static_cast<std::uint32_t>(__builtin_ctzll(colons)));
        }
        while (x < n_) {
            const std::uint32_t colon = find(':', x);
            if (colon == kNone) {
                break;
            }
            std::uint32_t p = colon + 1;
            while (p < n_ && isAsciiWhiteSpace(byte(p))) {
                ++p;
            }
            if (p > colon + 1) {
                std::uint32_t tagEnd = colon;
                while (tagEnd > floor && isAsciiWhiteSpace(byte(tagEnd - 1))) {
                    --tagEnd;
                }
                f.form = LineFields::Form::Plain;
                f.tagStart = tagFrom_;
                f.tagEnd = tagEnd;
                f.appStart = f.appEnd = 0;
                f.messageStart = p;
                f.messageEnd = n_;
                return;
            }
            x = colon + 1;
        }
    }
    if (!matchBracketed(f) && !matchPlain(f)) {
        f = LineFields();
        f.ascii = ascii_;
    }
}

#if defined(DRIFTWELL_HAS_AVX2_PATH)
// The matcher compiled once more for processors with AVX2, everything inlined into one body:
// the sweep's findings then stay in registers instead of going through memory.
__attribute__((target("avx2"), flatten)) void runAvx2(Matcher& matcher, LineFields& f) {
    matcher.run(f);
}
#endif

void runMatcher(Matcher& matcher, LineFields& f) {
#if defined(DRIFTWELL_HAS_AVX2_PATH)
    if (kHasAvx2 && wideScanEnabled()) {
        runAvx2(matcher, f);
        return;
    }
#endif
    matcher.run(f);
}

} // namespace

LineFields parseLogcatLine(std::string_view line) {
    LineFields f;
    Matcher matcher(line);
    runMatcher(matcher, f);
    return f;
}

LineFields parseLogcatLineCopying(std::string_view line, char* copy) {
    LineFields f;
    Matcher matcher(line, copy);
    runMatcher(matcher, f);
    return f;
}

} // namespace driftwell::model
