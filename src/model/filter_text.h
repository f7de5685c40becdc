#pragma once
// Text helpers shared by the filter tree and the quick filter: trimming of blank space and a
// fast case-insensitive search for ASCII text.

#include <cstddef>
#include <string>
#include <string_view>

namespace driftwell::model {

// True for the tab and for every Unicode space separator (general category Zs). Line breaks
// are not blank space here.
bool isFilterSpace(char32_t cp);

// text without the blank space (isFilterSpace) at both ends.
std::string_view trimFilterSpaces(std::string_view text);

// True when the lower-cased ASCII haystack contains loweredNeedle (already lower-cased; bytes
// outside ASCII in it never match). haystack must be ASCII. An empty needle always matches.
bool asciiContainsLowered(std::string_view haystack, std::string_view loweredNeedle);

// Same result; haystack lies inside readable (for example a field inside its line), which
// lets the search read whole blocks of readable around short text.
bool asciiContainsLoweredWithin(std::string_view haystack, std::string_view loweredNeedle,
                                std::string_view readable);

// Same for equality, prefix and suffix tests against an ASCII haystack.
bool asciiEqualsLowered(std::string_view haystack, std::string_view loweredOther);
bool asciiBeginsWithLowered(std::string_view haystack, std::string_view loweredPrefix);
bool asciiEndsWithLowered(std::string_view haystack, std::string_view loweredSuffix);

// The two needle positions a search looks for first: its two rarest bytes in log text.
struct NeedlePlan {
    std::size_t first = 0, second = 1;
};
NeedlePlan planNeedle(std::string_view loweredNeedle);

// The two planned bytes of a needle and their case masks, each repeated over a block, so that
// a search starts without building them.
struct NeedleBytes {
    alignas(16) char byte1[16] = {};
    alignas(16) char fold1[16] = {};
    alignas(16) char byte2[16] = {};
    alignas(16) char fold2[16] = {};
};

// A lower-cased search text prepared once for many searches in ASCII text; the same results
// as asciiContainsLowered and asciiContainsLoweredWithin.
class AsciiNeedle {
public:
    AsciiNeedle() = default;
    explicit AsciiNeedle(std::string lowered);

    const std::string& text() const { return text_; }
    bool foundIn(std::string_view asciiHaystack) const;
    bool foundIn(std::string_view asciiHaystack, std::string_view readable) const;
    // The first position where the text is found in haystack, ASCII letters in either case,
    // or npos. Bytes outside ASCII only match themselves, so haystack may hold any text.
    std::size_t find(std::string_view haystack, std::string_view readable = {}) const;

private:
    std::string text_;
    std::string fold_; // 0x20 under each ASCII letter of text_, 0 elsewhere
    NeedlePlan plan_;
    NeedleBytes bytes_;
};

// text itself when it is valid UTF-8, otherwise text without its invalid bytes.
std::string validUtf8Text(std::string_view text);

// Byte length of the UTF-8 character that starts with lead (1 for a stray continuation byte).
inline std::size_t utf8CharLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace driftwell::model
