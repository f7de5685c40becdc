#pragma once
// Locale-independent case mapping (full Unicode mappings of the root locale) with an ASCII
// fast path, and the case-insensitive searches built on it.

#include <string>
#include <string_view>

namespace driftwell::base {

std::string toLowerText(std::string_view text);
std::string toUpperText(std::string_view text);

// Lower-cases into out (replacing its contents); reuses out's storage.
void toLowerText(std::string_view text, std::string& out);

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when the lower-cased haystack contains loweredNeedle, which the caller has already
// lower-cased with toLowerText. An empty needle is contained in every text.
bool containsLowered(std::string_view haystack, std::string_view loweredNeedle);

} // namespace driftwell::base
