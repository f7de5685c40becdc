#pragma once
// Trimming and splitting of the device's text output (device lists, process lists, tool output).

#include <string_view>
#include <vector>

namespace driftwell::base {

// text without white space and line ends at both ends: ASCII tab to carriage return and blank,
// and the Unicode space separators, line and paragraph separators and NEL. Matched as bytes, so
// invalid UTF-8 is never misread.
std::string_view trimWhiteSpace(std::string_view text);

// The parts of line between blanks and tabs, empty parts dropped.
std::vector<std::string_view> splitAtBlanksAndTabs(std::string_view line);

} // namespace driftwell::base
