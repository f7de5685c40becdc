/*
 * Cuts the text line by line and keeps the first and last column of each as one map entry.
 */
#include "adb/process_name_map.h"

#include "base/text_trim.h"

#include <vector>

namespace driftwell::adb {

ProcessNameMap parseProcessList(std::string_view text) {
    ProcessNameMap map;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = base::trimWhiteSpace(text.substr(0, lf));
        // Without a line feed the rest is the last line; text becomes empty, which ends the loop.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty() || line.starts_with("PID")) {
            continue;
        }
        const std::vector<std::string_view> parts = base::splitAtBlanksAndTabs(line);
        if (parts.size() >= 2) {
            map.insert_or_assign(std::string(parts.front()), std::string(parts.back()));
        }
    }
    return map;
}

} // namespace driftwell::adb
