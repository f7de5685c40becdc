#pragma once
// Writes a log export file: the export line of every record, in order, to a temporary file
// that then replaces the target, so the target is either the old file or the whole new one
// (the new one is not flushed to the disk before the rename).
// Lines are formatted in chunks on several threads and written in order.

#include "model/log_entry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::store {

// A record to export with its app name, read on the thread that owns the record.
struct ExportRecord {
    model::LogEntryPtr entry;
    std::string_view app; // must stay valid during the write (interned, or in the record)
};

struct LogExportOptions {
    unsigned threads = 0;                // formatting threads; 0: one per core
    std::size_t recordsPerChunk = 32768; // records formatted and written as one piece
};

struct LogExportProgress {
    std::atomic<std::uint64_t> recordsWritten{0};
    std::atomic<std::uint64_t> bytesWritten{0};
    std::atomic<bool> cancelRequested{false};
};

enum class LogExportOutcome { Written, Failed, Cancelled };

// Blocking; run it off the main thread. On failure error says what failed and errorCode is
// the errno; the target file is left as it was. progress may be null.
LogExportOutcome writeLogExport(const std::string& path, const std::vector<ExportRecord>& records,
                                const LogExportOptions& options = {},
                                LogExportProgress* progress = nullptr, std::string* error = nullptr,
                                int* errorCode = nullptr);

} // namespace driftwell::store
