/*
 * Writes records as text through one line builder that appends to the caller's string, so a whole
 * selection grows in a single buffer without a temporary string per record.
 */
#include "presentation/record_clipboard.h"

#include <algorithm>

namespace driftwell::presentation {

namespace {

void appendClipboardLine(const model::LogEntry& entry, std::string& out) {
    out.append(entry.timestamp());
    out.push_back(' ');
    out.append(entry.pid());
    out.push_back(' ');
    out.append(entry.tid());
    out.push_back(' ');
    out.append(entry.level());
    out.push_back(' ');
    out.append(entry.tag());
    out.append(" [");
    out.append(entry.app());
    out.append("]: ");
    out.append(entry.message());
}

} // namespace

std::string clipboardLineForEntry(const model::LogEntry& entry) {
    std::string line;
    appendClipboardLine(entry, line);
    return line;
}

std::string clipboardTextForRows(EntryRows displayed, std::vector<std::int64_t> rows) {
    // unique removes only adjacent duplicates, so the sort must come first: rows 5, 2, 5 become 2,
    // 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::string text;
    bool first = true;
    for (const std::int64_t row : rows) {
        // Skipped rows leave first untouched, so rows -1 and 3 give one line with no line feed
        // before it.
        if (row < 0 || static_cast<std::size_t>(row) >= displayed.size()) {
            continue;
        }
        if (!first) {
            text.push_back('\n');
        }
        first = false;
        appendClipboardLine(*displayed[static_cast<std::size_t>(row)], text);
    }
    return text;
}

} // namespace driftwell::presentation
