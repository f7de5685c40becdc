/*
 * Maps case byte by byte for ASCII text and through ICU for the rest, and searches without regard
 * to case on top of that. containsLowered() picks the path: an ASCII haystack is searched in place
 * with no copy, another one is lower-cased first and then searched plainly.
 */
#include "base/text_case.h"

#include "base/utf8.h"

#include <cstring>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

namespace driftwell::base {

namespace {

template <bool Lower> void mapCase(std::string_view text, std::string& out) {
    // Since out is emptied first, text must not be a view of it.
    out.clear();
    if (isAscii(text)) {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if constexpr (Lower) {
                out[i] = asciiLower(c);
            } else {
                out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            }
        }
        return;
    }
    // The length is only a first guess for the capacity, as mapping can change it: the two-byte
    // U+0130 becomes three bytes in lower case.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
    if constexpr (Lower) {
        icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        out.assign(text); // only on allocation failure; the text itself is valid UTF-8
    }
}

// Case-insensitive search of an ASCII needle in an ASCII haystack.
bool asciiContains(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) {
        return false;
    }
    const char first = needle[0];
    const bool firstIsLetter = first >= 'a' && first <= 'z';
    const char firstUpper = firstIsLetter ? static_cast<char>(first - 32) : first;
    const char* p = haystack.data();
    // The last place a match can start: 8 characters and a needle of 3 give offset 5. It also
    // keeps hit[k] inside the haystack.
    const char* last = haystack.data() + (haystack.size() - needle.size());
    while (p <= last) {
        // Jump to the next place where the first character appears in either case.
        const std::size_t span = static_cast<std::size_t>(last - p) + 1;
        const char* lower = static_cast<const char*>(std::memchr(p, first, span));
        // Searched only up to the lower-case hit, so an upper-case hit is always the earlier one.
        // For "x" in "aXbx", lower is at 3 and upper at 1, which wins.
        const char* upper = firstIsLetter ? static_cast<const char*>(std::memchr(p, firstUpper, lower ? static_cast<std::size_t>(lower - p) : span)) : nullptr;
        const char* hit = upper ? upper : lower;
        if (!hit) {
            return false;
        }
        std::size_t k = 1;
        while (k < needle.size() && asciiLower(hit[k]) == needle[k]) {
            ++k;
        }
        if (k == needle.size()) {
            return true;
        }
        // Moves on by one only, because the next match may begin inside the part just compared.
        p = hit + 1;
    }
    return false;
}

} // namespace

void toLowerText(std::string_view text, std::string& out) { mapCase<true>(text, out); }

std::string toLowerText(std::string_view text) {
    std::string out;
    mapCase<true>(text, out);
    return out;
}

std::string toUpperText(std::string_view text) {
    std::string out;
    mapCase<false>(text, out);
    return out;
}

bool containsLowered(std::string_view haystack, std::string_view loweredNeedle) {
    if (loweredNeedle.empty()) {
        return true;
    }
    if (isAscii(haystack)) {
        // The lower-cased haystack is ASCII too, so a needle with other characters cannot occur.
        return isAscii(loweredNeedle) && asciiContains(haystack, loweredNeedle);
    }
    // Kept per thread, so repeated searches reuse the storage and threads do not share a buffer.
    thread_local std::string lowered;
    toLowerText(haystack, lowered);
    // Even an ASCII needle can occur here, as the Kelvin sign U+212A becomes a plain k.
    return lowered.find(loweredNeedle) != std::string::npos;
}

} // namespace driftwell::base
