#pragma once
// The device's process names by pid, read from the output of "ps -A -o PID,NAME".

#include <string>
#include <string_view>
#include <unordered_map>

namespace driftwell::adb {

// pid (decimal digits as ps prints them) -> process name.
using ProcessNameMap = std::unordered_map<std::string, std::string>;

// Reads ps output: one process per line, the first column the pid and the last the name; the
// header line ("PID ...") and lines with fewer than two columns are skipped, and a later line
// for the same pid wins. The caller rejects output that is not valid UTF-8 (base::isValidUtf8)
// and keeps its previous map in that case.
ProcessNameMap parseProcessList(std::string_view text);

} // namespace driftwell::adb
