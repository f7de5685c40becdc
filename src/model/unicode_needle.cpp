#include "model/unicode_needle.h"

#include "base/text_case.h"
#include "base/utf8.h"

#include <cstring>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unordered_map>

namespace driftwell::model {

namespace {

constexpr char32_t kDottedCapitalI = 0x130; // lower case: "i" and U+0307
constexpr char32_t kCombiningDot = 0x307;
constexpr char32_t kCapitalSigma = 0x3A3; // lower case: U+03C3, or U+03C2 at the end of a word
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kKelvin = 0x212A; // lower case: "k"

std::string utf8Of(char32_t cp) {
    char bytes[4];
    std::size_t n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return std::string(bytes, n);
}

// For every character that is the lower case of others: those others. Built once from the
// characters that change when lower-cased; U+0130 is left out, its lower case being two.
const std::unordered_map<char32_t, std::vector<char32_t>>& upperFormsByLower() {
    static const auto* table = [] {
        auto* map = new std::unordered_map<char32_t, std::vector<char32_t>>();
        icu::UnicodeSet changing;
        UErrorCode status = U_ZERO_ERROR;
        changing.applyIntPropertyValue(UCHAR_CHANGES_WHEN_LOWERCASED, 1, status);
        for (int32_t r = 0; U_SUCCESS(status) && r < changing.getRangeCount(); ++r) {
            for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
                if (static_cast<char32_t>(c) != kDottedCapitalI) {
                    (*map)[static_cast<char32_t>(u_tolower(c))].push_back(static_cast<char32_t>(c));
                }
            }
        }
        return map;
    }();
    return *table;
}

// Decodes the code point at text[i] of valid UTF-8.
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = std::min(utf8CharLength(lead), text.size() - i);
    if (length == 1) {
        return lead;
    }
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return cp;
}

bool holds(std::string_view haystack, std::string_view bytes) {
    return haystack.find(bytes) != std::string_view::npos;
}

constexpr std::string_view kKelvinBytes = "\xE2\x84\xAA";
constexpr std::string_view kDottedCapitalIBytes = "\xC4\xB0";

bool startsWithAt(std::string_view text, std::size_t at, std::string_view bytes) {
    return text.size() - at >= bytes.size() && text.compare(at, bytes.size(), bytes) == 0;
}

// Whether needle[j, end) matches the lower-cased text from text[at]: ASCII letters in either
// case, U+212A as "k", and U+0130 as a final "i" (its combining dot follows in the lower-cased
// text, so nothing of an ASCII needle can come after it).
bool asciiMatchesForward(std::string_view text, std::size_t at, std::string_view needle,
                         std::size_t j) {
    for (; j < needle.size(); ++j) {
        if (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
            if (base::asciiLower(text[at]) != needle[j]) {
                return false;
            }
            ++at;
        } else if (needle[j] == 'k' && startsWithAt(text, at, kKelvinBytes)) {
            at += kKelvinBytes.size();
        } else {
            return j + 1 == needle.size() && needle[j] == 'i' &&
                   startsWithAt(text, at, kDottedCapitalIBytes);
        }
    }
    return true;
}

// Whether the ASCII text that ends at text[at] is needle[0, j), ASCII letters in either case.
// Read backwards, so that a try stops at the nearest character outside ASCII.
bool asciiMatchesBackward(std::string_view text, std::size_t at, std::string_view needle,
                          std::size_t j) {
    if (at < j) {
        return false;
    }
    for (std::size_t k = 1; k <= j; ++k) {
        const char c = text[at - k];
        if (static_cast<unsigned char>(c) >= 0x80 || base::asciiLower(c) != needle[j - k]) {
            return false;
        }
    }
    return true;
}

} // namespace

UnicodeNeedle::UnicodeNeedle(std::string lowered) : ascii_(lowered) {
    const std::string& text = ascii_.text();
    asciiText_ = base::isAscii(text);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t cp = decode(text, i, length);
        hasI_ = hasI_ || cp == 'i' || cp == kCombiningDot;
        hasK_ = hasK_ || cp == 'k';
        hasSigma_ = hasSigma_ || cp == kSmallSigma || cp == kFinalSigma;
        i += length;
        endsWithI_ = i == text.size() && cp == 'i';
        if (asciiText_) {
            continue;
        }
        Position position;
        position.forms.push_back(utf8Of(cp));
        const auto& others = upperFormsByLower();
        if (const auto found = others.find(cp); found != others.end()) {
            for (const char32_t upper : found->second) {
                position.forms.push_back(utf8Of(upper));
            }
        }
        plainBytes_ = plainBytes_ && position.forms.size() == 1;
        positions_.push_back(std::move(position));
    }
    if (!positions_.empty()) {
        for (const std::string& form : positions_.front().forms) {
            leadBytes_[static_cast<unsigned char>(form[0])] = true;
        }
    }
}

bool UnicodeNeedle::needsLowering(std::string_view haystack) const {
    return (hasI_ && holds(haystack, "\xC4\xB0")) || (hasSigma_ && holds(haystack, "\xCE\xA3"));
}

bool UnicodeNeedle::foundIn(std::string_view haystack, std::string_view readable,
                            bool mayHoldSpecialCase) const {
    const std::string& text = ascii_.text();
    if (text.empty()) {
        return true;
    }
    if (asciiText_) {
        // Only ASCII letters, U+0130 and U+212A lower-case to ASCII: without the last two in
        // play, the lower-cased text has the needle exactly where the text has it in either case.
        if (ascii_.foundIn(haystack, readable)) {
            return true;
        }
        return mayHoldSpecialCase && (hasK_ || endsWithI_) && foundThroughSpecialCase(haystack);
    } else if (!mayHoldSpecialCase || !needsLowering(haystack)) {
        // Every other character lower-cases to one character by itself.
        return plainBytes_ ? holds(haystack, text) : classSearch(haystack);
    }
    thread_local std::string lowered;
    base::toLowerText(haystack, lowered);
    return lowered.find(text) != std::string::npos;
}

bool UnicodeNeedle::foundThroughSpecialCase(std::string_view haystack) const {
    // A match that the byte search missed takes in one of the special characters. Each is tried
    // as the first of them in the match, with only ASCII before it, so that the tries that go
    // on past it start at distinct places: no more work than a plain search.
    const std::string& text = ascii_.text();
    if (hasK_) {
        for (std::size_t at = haystack.find(kKelvinBytes); at != std::string_view::npos;
             at = haystack.find(kKelvinBytes, at + 1)) {
            for (std::size_t j = text.find('k'); j != std::string::npos;
                 j = text.find('k', j + 1)) {
                if (asciiMatchesBackward(haystack, at, text, j) &&
                    asciiMatchesForward(haystack, at + kKelvinBytes.size(), text, j + 1)) {
                    return true;
                }
            }
        }
    }
    if (endsWithI_) {
        for (std::size_t at = haystack.find(kDottedCapitalIBytes); at != std::string_view::npos;
             at = haystack.find(kDottedCapitalIBytes, at + 1)) {
            if (asciiMatchesBackward(haystack, at, text, text.size() - 1)) {
                return true;
            }
        }
    }
    return false;
}

bool UnicodeNeedle::matchesAt(std::string_view haystack, std::size_t at) const {
    for (const Position& position : positions_) {
        bool matched = false;
        for (const std::string& form : position.forms) {
            if (haystack.size() - at >= form.size() &&
                std::memcmp(haystack.data() + at, form.data(), form.size()) == 0) {
                at += form.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}

bool UnicodeNeedle::classSearch(std::string_view haystack) const {
    // Forms are whole characters, so a lead byte of the first one starts a character.
    for (std::size_t at = 0; at < haystack.size(); ++at) {
        if (leadBytes_[static_cast<unsigned char>(haystack[at])] && matchesAt(haystack, at)) {
            return true;
        }
    }
    return false;
}

} // namespace driftwell::model
