/*
 * Cuts text without copying it: trimming and splitting hand back views into the caller's buffer,
 * which has to outlive them. Trimming peels one white space character per pass off the front, then
 * off the back. Splitting looks for blanks and tabs alone, so a carriage return or a Unicode space
 * stays inside its part.
 */
#include "base/text_trim.h"

#include <algorithm>

namespace driftwell::base {

namespace {

// Whole encodings are compared, not single bytes: a text ending in the letter C3 A0 shares its
// last byte with the no-break space C2 A0 and still keeps it.
constexpr std::string_view kMultiByteSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string_view trimWhiteSpace(std::string_view s) {
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        if (isAsciiSpace(s.front())) {
            s.remove_prefix(1);
            changed = true;
            continue;
        }
        for (std::string_view space : kMultiByteSpaces) {
            if (s.starts_with(space)) {
                s.remove_prefix(space.size());
                changed = true;
                break;
            }
        }
    }
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        if (isAsciiSpace(s.back())) {
            s.remove_suffix(1);
            changed = true;
            continue;
        }
        for (std::string_view space : kMultiByteSpaces) {
            if (s.ends_with(space)) {
                s.remove_suffix(space.size());
                changed = true;
                break;
            }
        }
    }
    return s;
}

std::vector<std::string_view> splitAtBlanksAndTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) {
            break;
        }
        // After the last part find_first_of gives npos, the largest size_t, so min turns it into
        // the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        parts.push_back(line.substr(start, end - start));
        i = end;
    }
    return parts;
}

} // namespace driftwell::base
