#pragma once
// The clipboard text of records: one line per record, "timestamp pid tid level tag [app]:
// message", nothing padded and the brackets always written.

#include "model/log_entry.h"
#include "presentation/displayed_entries.h"

#include <string>
#include <vector>

namespace driftwell::presentation {

std::string clipboardLineForEntry(const model::LogEntry& entry);

// The lines of the displayed records at rows, in ascending row order, joined by single line
// feeds (none after the last). Rows outside the list are skipped; a row given twice counts once.
std::string clipboardTextForRows(EntryRows displayed, std::vector<std::int64_t> rows);

} // namespace driftwell::presentation
