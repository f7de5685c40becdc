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

// Same for equality, prefix and suffix tests against an ASCII haystack.
bool asciiEqualsLowered(std::string_view haystack, std::string_view loweredOther);
bool asciiBeginsWithLowered(std::string_view haystack, std::string_view loweredPrefix);
bool asciiEndsWithLowered(std::string_view haystack, std::string_view loweredSuffix);

// text itself when it is valid UTF-8, otherwise text without its invalid bytes.
std::string validUtf8Text(std::string_view text);

// Byte length of the UTF-8 character that starts with lead (1 for a stray continuation byte).
inline std::size_t utf8CharLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace driftwell::model
