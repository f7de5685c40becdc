#pragma once
// Trimming of white space and line ends, as the device's text output needs it.

#include <string_view>

namespace driftwell::base {

// text without white space and line ends at both ends: ASCII tab to carriage return and blank,
// and the Unicode space separators, line and paragraph separators and NEL. Matched as bytes, so
// invalid UTF-8 is never misread.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace driftwell::base
