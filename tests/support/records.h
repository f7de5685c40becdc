#pragma once
// Records for tests, made through the parser as every record is.

#include "model/log_entry.h"

#include <string>

namespace driftwell::support {

// A threadtime record with these fields; with an empty level, the fallback record of message.
// A non-empty app replaces the app name, as the process map would.
inline model::LogEntryPtr makeRecord(const std::string& level, const std::string& tag,
                                     const std::string& message, const std::string& pid = "1234",
                                     const std::string& app = "") {
    model::LogEntryPtr e =
        level.empty() ? model::LogEntry::entryFromLogcatLine(message)
                      : model::LogEntry::entryFromLogcatLine("01-02 03:04:05.678  " + pid +
                                                             "  5678 " + level + " " + tag + ": " +
                                                             message);
    if (!app.empty()) {
        e->setApp(app);
    }
    return e;
}

} // namespace driftwell::support
