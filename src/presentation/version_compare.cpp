/*
 * Compares dotted version texts number by number. compareVersion splits both texts with
 * components, reads each part through integerValue and lets the first differing pair decide. No
 * input is rejected: a part without digits counts as 0 and a huge one is capped.
 */
#include "presentation/version_compare.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace driftwell::presentation {

namespace {

// The result has at least one part, even for empty text, and "1..2" gives an empty middle part.
// The parts are views, so the text must outlive them.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal integer of a component; out-of-range values saturate.
std::int64_t integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives the maximum, while an 8 saturates.
        if (value > (kMax - digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 + digit;
    }
    if (saturated) {
        return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    }
    // value lies between 0 and the maximum here, so negating it cannot overflow.
    return negative ? -value : value;
}

} // namespace

int compareVersion(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> left = components(a);
    const std::vector<std::string_view> right = components(b);
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < left.size() ? integerValue(left[i]) : 0;
        const std::int64_t y = i < right.size() ? integerValue(right[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace driftwell::presentation
