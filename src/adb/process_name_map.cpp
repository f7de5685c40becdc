#include "adb/process_name_map.h"

#include "base/text_trim.h"

#include <algorithm>
#include <vector>

namespace driftwell::adb {

ProcessNameMap parseProcessList(std::string_view text) {
    ProcessNameMap map;
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = base::trimWhiteSpace(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty() || line.starts_with("PID")) {
            continue;
        }
        parts.clear();
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t", i);
            if (start == std::string_view::npos) {
                break;
            }
            const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
            parts.push_back(line.substr(start, end - start));
            i = end;
        }
        if (parts.size() >= 2) {
            map.insert_or_assign(std::string(parts.front()), std::string(parts.back()));
        }
    }
    return map;
}

} // namespace driftwell::adb
