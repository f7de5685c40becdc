#pragma once
// A lower-cased search text prepared once and found in any UTF-8 text as if that text had been
// lower-cased with the full Unicode mappings (base::toLowerText), without lower-casing it: a
// byte-level search wherever that gives the same answer. Only a text with other characters than
// ASCII lower-cases the haystack, and only when that holds a character whose lower case is not
// one character of its own (U+0130, and U+03A3, whose lower case depends on its neighbours)
// that the search text could meet.

#include "model/filter_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class UnicodeNeedle {
public:
    UnicodeNeedle() = default;
    // lowered: the search text already lower-cased with base::toLowerText.
    explicit UnicodeNeedle(std::string lowered);

    const std::string& text() const { return ascii_.text(); }
    bool isAscii() const { return asciiText_; }

    // True when the lower-cased haystack contains text(); an empty text is in every haystack.
    // haystack is valid UTF-8.
    bool foundIn(std::string_view haystack) const { return foundIn(haystack, {}); }
    // The same; readable, when it holds haystack, may be read around it (see AsciiNeedle).
    // mayHoldSpecialCase false: the caller knows haystack has none of U+0130, U+03A3, U+212A.
    bool foundIn(std::string_view haystack, std::string_view readable,
                 bool mayHoldSpecialCase = true) const;
    // The same for a haystack known to be ASCII, or, when the text is ASCII, to hold none of
    // U+0130, U+03A3 and U+212A.
    bool foundInAscii(std::string_view haystack, std::string_view readable) const {
        return asciiText_ && ascii_.foundIn(haystack, readable);
    }

private:
    // One character of the text: the UTF-8 forms of every character whose lower case it is.
    struct Position {
        std::vector<std::string> forms;
    };
    bool matchesAt(std::string_view haystack, std::size_t at) const;
    bool classSearch(std::string_view haystack) const;
    bool needsLowering(std::string_view haystack) const;
    // For an ASCII text: found where U+212A stands for a "k" of it or U+0130 for its final "i".
    bool foundThroughSpecialCase(std::string_view haystack) const;

    AsciiNeedle ascii_;
    bool asciiText_ = true;
    bool hasI_ = false;      // 'i' or U+0307: U+0130 lower-cases to both
    bool hasK_ = false;      // 'k': U+212A KELVIN SIGN lower-cases to it
    bool endsWithI_ = false; // the last character is 'i'
    bool hasSigma_ = false;  // U+03C3 or U+03C2: U+03A3 lower-cases to either, by context
    bool plainBytes_ = true; // every character is only its own lower case: a byte search
    std::vector<Position> positions_;
    bool leadBytes_[256] = {}; // first bytes of the first position's forms
};

} // namespace driftwell::model
