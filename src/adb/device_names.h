#pragma once
// Device display names: "SERIAL (Model)" or the serial alone, built from the adb server's and the
// adb tool's device lists, and the serial taken back from a name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

// The text before the first " (", or the whole name when it has none.
std::string serialFromDisplayName(std::string_view displayName);

// "%@ (%@)" of serial and model, or the serial alone when the model is empty.
std::string makeDisplayName(std::string_view serial, std::string_view model);

// One line of the server's "host:devices-l" answer: a name only for a device in the "device"
// state (the second field).
std::optional<std::string> displayNameFromServerLine(std::string_view line);

// The output of "adb devices -l": the header and every line without " device " are skipped.
std::vector<std::string> displayNamesFromToolOutput(std::string_view output);

} // namespace driftwell::adb
