/*
 * Builds one export line by appending to the caller's string, so many lines can share one buffer.
 */
#include "store/log_export_format.h"

namespace driftwell::store {

namespace {

constexpr std::size_t kNumberField = 5;

void appendPadded(std::string_view value, std::string& out) {
    // The size test keeps the unsigned subtraction from wrapping: "812" gets two spaces in front,
    // while "1234567" goes out whole and widens its line.
    if (value.size() < kNumberField) {
        out.append(kNumberField - value.size(), ' ');
    }
    out.append(value);
}

} // namespace

void appendExportLine(const model::LogEntry& entry, std::string_view app, std::string& out) {
    out.append(entry.timestamp());
    out.push_back(' ');
    appendPadded(entry.pid(), out);
    out.push_back(' ');
    appendPadded(entry.tid(), out);
    out.push_back(' ');
    out.append(entry.level());
    out.push_back(' ');
    out.append(entry.tag());
    if (!app.empty()) {
        out.append(" [");
        out.append(app);
        out.push_back(']');
    }
    out.append(": ");
    out.append(entry.message());
    out.push_back('\n');
}

} // namespace driftwell::store
