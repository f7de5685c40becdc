#pragma once
// Reads a log file for import: the whole file as UTF-8 text, split at line feeds, empty lines
// and logcat's section lines ("-----...") skipped, every other line parsed into a record, in
// file order. A large file is cut into chunks at line boundaries, and the chunks are read and
// parsed in parallel, each thread reading its own; the threads also gather the records into the
// list the store takes whole, and note which of them pass a filter. Progress and cancelling go
// through atomics, so another thread can show the one and ask for the other.

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "model/passing_records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace driftwell::store {

struct LogFileReadOptions {
    unsigned threads = 0; // parsing threads; 0: one per idle core, at least one per two cores
    std::size_t chunkBytes = 1 << 18;        // bytes read per chunk (more to end on a line feed)
    std::size_t maxLineBytes = 1 << 20;      // a longer line refuses the file
    std::size_t parallelFromBytes = 8 << 20; // smaller files are parsed on the calling thread
    // When set, the records it lets through are noted, by position. It is called on the
    // parsing threads, so it must own what it tests (FilterChain::Predicate::detached).
    const model::FilterChain::Predicate* filter = nullptr;
};

struct LogFileReadProgress {
    std::atomic<std::uint64_t> totalBytes{0}; // the file's size when opened
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::uint64_t> linesParsed{0}; // lines handed to the parser so far
    std::atomic<bool> cancelRequested{false};
};

enum class LogFileReadFailure {
    None,
    CannotOpen,  // missing, no permission, ...
    NotAFile,    // a directory, FIFO, device, socket
    Unreadable,  // a read failed
    Empty,       // no bytes
    NotUtf8,     // a byte sequence that is not UTF-8
    LineTooLong, // a line beyond maxLineBytes: not a log file
    Cancelled,
};

struct LogFileReadResult {
    LogFileReadFailure failure = LogFileReadFailure::None;
    int errorCode = 0; // errno of CannotOpen, NotAFile and Unreadable
    std::string error; // a diagnostic text for those
    // The records in file order, in the store's own list type, so that the store can take them
    // as they are, and which of them pass options.filter (all of them without one, or when it
    // tests nothing).
    std::deque<model::LogEntryPtr> records;
    model::PassingRecords passing;
    std::uint64_t recordCount = 0;
    std::uint64_t bytesRead = 0;
    std::size_t chunkCount = 0; // chunks the text was cut into
    // Memory the read used for its own lists, given back to the system with the result; a
    // caller in a hurry moves it out and lets go of it elsewhere.
    std::shared_ptr<void> scratch;

    bool ok() const { return failure == LogFileReadFailure::None; }
};

// Blocking; run it off the main thread. progress may be null.
LogFileReadResult readLogFile(const std::string& path, const LogFileReadOptions& options = {},
                              LogFileReadProgress* progress = nullptr);

// The lines of text that become records, as the import splits and skips them: text is cut at
// line feeds, a last line without one is a line too, empty and "-----" lines are skipped.
// Calls onLine(std::string_view) for each.
template <typename OnLine> void forEachImportedLine(std::string_view text, OnLine&& onLine) {
    while (!text.empty()) {
        const std::size_t cut = text.find('\n');
        const std::string_view line = text.substr(0, cut);
        if (!line.empty() && !line.starts_with("-----")) {
            onLine(line);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        text.remove_prefix(cut + 1);
    }
}

} // namespace driftwell::store
