#pragma once
// The log export line: "timestamp pid tid level tag [app]: message", pid and tid right-aligned
// in fields of at least five characters (never cut), the " [app]" part only when there is an
// app, one line feed at the end. The parser's bracketed form reads it back.

#include "model/log_entry.h"

#include <string>
#include <string_view>

namespace driftwell::store {

// Appends the export line of entry, with app in place of the record's own app field (a
// caller that formats off the main thread reads the app there and passes it).
void appendExportLine(const model::LogEntry& entry, std::string_view app, std::string& out);

inline void appendExportLine(const model::LogEntry& entry, std::string& out) {
    appendExportLine(entry, entry.app(), out);
}

inline std::string exportLineForEntry(const model::LogEntry& entry) {
    std::string line;
    appendExportLine(entry, line);
    return line;
}

} // namespace driftwell::store
