#include "model/logcat_line_parser.h"

#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>
#include <vector>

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

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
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

class Matcher {
public:
    explicit Matcher(std::string_view line)
        : s_(line.data()), n_(static_cast<std::uint32_t>(line.size())) {}

    LineFields run();

private:
    struct Message {
        std::uint32_t start = kNone;
        std::uint32_t end = kNone;
        bool found() const { return start != kNone; }
    };

    unsigned char byte(std::uint32_t i) const { return static_cast<unsigned char>(s_[i]); }

    Char charAt(std::uint32_t i) const {
        const unsigned char b0 = byte(i);
        if (b0 < 0x80) {
            return {b0, 1};
        }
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

    void prescan();
    std::uint32_t firstTerminatorFrom(std::uint32_t from) const;
    bool dollarAt(std::uint32_t t) const;
    Message messageAfterColon(std::uint32_t colon) const;
    Message messageAfterBracket(std::uint32_t bracket) const;
    std::uint32_t nextGoodBracket(std::uint32_t from, Message& message);
    std::uint32_t appEnd(std::uint32_t appStart, Message& message);

    bool matchBracketed(LineFields& f);
    bool matchPlain(LineFields& f);

    const char* s_;
    std::uint32_t n_;
    bool ascii_ = true;
    std::vector<std::uint32_t> terminators_; // start of every line terminator, in order

    // Result of the last nextGoodBracket scan, reused while queries move forward.
    std::uint32_t goodFrom_ = kNone;
    std::uint32_t goodAt_ = kNone;
    Message goodMessage_;

    // Filled by run() before the tag is matched.
    std::uint32_t levelEnd_ = 0;  // position after the level letter
    std::uint32_t tagFrom_ = 0;   // end of the white space after the level (sW)
    std::uint32_t lastSpaceTag_ = kNone;     // last usable one-character tag inside that run
    std::uint32_t lastSpaceTagLen_ = 0;
    std::uint32_t beforeLastSpaceTag_ = kNone; // the same, leaving out the run's last character
    std::uint32_t beforeLastSpaceTagLen_ = 0;
};

void Matcher::prescan() {
    std::uint32_t i = 0;
    while (i < n_) {
        // Eight plain bytes at a time: no high bit and none of 0x0A..0x0D.
        if (n_ - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s_ + i, 8);
            const std::uint64_t high = w & 0x8080808080808080ULL;
            const std::uint64_t low = (w - 0x0E0E0E0E0E0E0E0EULL) & ~w & 0x8080808080808080ULL;
            if ((high | low) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = byte(i);
        if (b >= 0x80) {
            ascii_ = false;
            if ((b == 0xC2 && i + 1 < n_ && byte(i + 1) == 0x85) ||
                (b == 0xE2 && i + 2 < n_ && byte(i + 1) == 0x80 &&
                 (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))) {
                terminators_.push_back(i);
            }
        } else if (b >= 0x0A && b <= 0x0D) {
            terminators_.push_back(i);
        }
        ++i;
    }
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
    while (p < n_) {
        const Char c = charAt(p);
        if (!isWhiteSpace(c.cp)) {
            break;
        }
        p += c.len;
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
        const void* hit = std::memchr(s_ + x, ']', n_ - x);
        if (!hit) {
            break;
        }
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - s_);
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
    if (s < n_ && std::memchr(s_ + s, '[', n_ - s) != nullptr) {
        // The tag starts right after the white space; try each end in turn. An end inside a
        // white-space run leads to the same "[" as the run's first character, so each run is
        // tried once.
        const std::uint32_t t = firstTerminatorFrom(s);
        std::uint32_t pos = s + charAt(s).len;
        std::uint32_t run = kNone;
        while (pos < n_) {
            if (pos > t && (run == kNone || run > t)) {
                break;
            }
            if (s_[pos] == '[' && run != kNone) {
                Message m;
                const std::uint32_t end = appEnd(pos + 1, m);
                if (end != kNone) {
                    return accept(s, run, pos + 1, end, m);
                }
            }
            const Char c = charAt(pos);
            if (isWhiteSpace(c.cp)) {
                if (run == kNone) {
                    run = pos;
                }
            } else {
                run = kNone;
            }
            pos += c.len;
        }
    }
    // Otherwise the white space after the level gives back characters: the tag becomes one of
    // its characters and the rest of the run separates it from a "[" right after the run.
    if (s < n_ && s_[s] == '[' && beforeLastSpaceTag_ != kNone) {
        Message m;
        const std::uint32_t end = appEnd(s + 1, m);
        if (end != kNone) {
            return accept(beforeLastSpaceTag_, beforeLastSpaceTag_ + beforeLastSpaceTagLen_, s + 1,
                          end, m);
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
    if (s < n_ && std::memchr(s_ + s, ':', n_ - s) != nullptr) {
        // Each colon in turn; the tag ends where the white space before that colon begins.
        const std::uint32_t t = firstTerminatorFrom(s);
        std::uint32_t pos = s + charAt(s).len;
        std::uint32_t run = kNone;
        while (pos < n_) {
            if (pos > t && (run == kNone || run > t)) {
                break;
            }
            if (s_[pos] == ':') {
                const Message m = messageAfterColon(pos);
                if (m.found()) {
                    return accept(s, run != kNone ? run : pos, m);
                }
                run = kNone;
                ++pos;
                continue;
            }
            const Char c = charAt(pos);
            if (isWhiteSpace(c.cp)) {
                if (run == kNone) {
                    run = pos;
                }
            } else {
                run = kNone;
            }
            pos += c.len;
        }
    }
    // The white space after the level gives back characters: a one-character tag of white
    // space, when a colon follows the run directly (an empty tag padded by logcat).
    if (s < n_ && s_[s] == ':' && lastSpaceTag_ != kNone) {
        const Message m = messageAfterColon(s);
        if (m.found()) {
            return accept(lastSpaceTag_, lastSpaceTag_ + lastSpaceTagLen_, m);
        }
    }
    return false;
}

LineFields Matcher::run() {
    LineFields f;
    prescan();
    f.ascii = ascii_;

    std::uint32_t i = 0;
    auto digit = [&] {
        if (i >= n_) {
            return false;
        }
        const Char c = charAt(i);
        if (!isDecimalDigit(c.cp)) {
            return false;
        }
        i += c.len;
        return true;
    };
    auto literal = [&](char ch) {
        if (i < n_ && s_[i] == ch) {
            ++i;
            return true;
        }
        return false;
    };
    auto spaces = [&] {
        std::uint32_t count = 0;
        while (i < n_) {
            const Char c = charAt(i);
            if (!isWhiteSpace(c.cp)) {
                break;
            }
            i += c.len;
            ++count;
        }
        return count;
    };
    auto digits = [&] {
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
        return f;
    }
    f.timestampEnd = i;
    if (spaces() == 0) {
        return f;
    }
    f.pidStart = i;
    if (digits() == 0) {
        return f;
    }
    f.pidEnd = i;
    if (spaces() == 0) {
        return f;
    }
    f.tidStart = i;
    if (digits() == 0) {
        return f;
    }
    f.tidEnd = i;
    if (spaces() == 0) {
        return f;
    }
    if (i >= n_ || s_[i] == '\0' || std::strchr("VDIWEF", s_[i]) == nullptr) {
        return f;
    }
    f.levelStart = i;
    levelEnd_ = ++i;

    // The white space after the level. Remember the last characters of it that could serve as
    // a one-character tag when the run has to give characters back: never the run's first
    // character (at least one must separate level and tag), never a line terminator.
    std::uint32_t count = 0;
    while (i < n_) {
        const Char c = charAt(i);
        if (!isWhiteSpace(c.cp)) {
            break;
        }
        ++count;
        beforeLastSpaceTag_ = lastSpaceTag_;
        beforeLastSpaceTagLen_ = lastSpaceTagLen_;
        if (count >= 2 && !isLineTerminator(c.cp)) {
            lastSpaceTag_ = i;
            lastSpaceTagLen_ = c.len;
        }
        i += c.len;
    }
    if (count == 0) {
        return f;
    }
    tagFrom_ = i;

    if (matchBracketed(f) || matchPlain(f)) {
        return f;
    }
    LineFields unrecognised;
    unrecognised.ascii = ascii_;
    return unrecognised;
}

} // namespace

LineFields parseLogcatLine(std::string_view line) { return Matcher(line).run(); }

} // namespace driftwell::model
