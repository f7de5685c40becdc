#pragma once
// Comparison of dotted version texts such as "2.1.0".

#include <string_view>

namespace driftwell::presentation {

// -1 when a is older than b, 1 when newer, 0 when equal. Components are compared as integers,
// a missing one counting as 0, so 1.2 equals 1.2.0 and 1.10 is newer than 1.9. A component is
// read like a decimal integer from its start (white space, an optional sign, digits), so "1b"
// reads as 1 and a word without digits as 0.
int compareVersion(std::string_view a, std::string_view b);

} // namespace driftwell::presentation
