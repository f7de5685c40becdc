#pragma once
// Turns the logcat byte stream of one device into batches of records: chunks are decoded and
// parsed in order on a serial queue, named from the process name map, and handed to the owner
// on the main thread at most every 100 ms. What waits (chunks not parsed yet, records not
// delivered yet) is counted, so that the stream's reader can pause above a bound instead of
// letting a device faster than the window fill the memory.

#include "adb/process_name_map.h"
#include "base/executor.h"
#include "base/serial_queue.h"
#include "model/log_entry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

class LogStreamIngestion {
public:
    // Receives a non-empty batch of records in arrival order, on the main thread.
    using BatchHandler = std::function<void(std::vector<model::LogEntryPtr> batch)>;

    static constexpr std::chrono::milliseconds kFlushInterval{100};
    // Longest line kept whole; the text of a longer line is delivered in pieces of at most this
    // many bytes, cut at character boundaries.
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;
    static constexpr std::string_view kParseQueueLabel = "com.orvanta.logcat.parse";
    // Bytes waiting (received, not yet delivered) above which hasRoom() says false: about one
    // delivery's worth at the highest rate a window takes (800,000 lines/s). A larger bound
    // takes no more lines per second, only longer batches and so longer main-thread stalls.
    static constexpr std::size_t kDefaultBacklogBound = 12 * 1024 * 1024;
    // What a parsed record is counted as beyond its line's bytes.
    static constexpr std::size_t kRecordOverheadBytes = 64;

    // executor must outlive this object.
    LogStreamIngestion(base::Executor& executor, BatchHandler onBatch,
                       std::size_t backlogBound = kDefaultBacklogBound);
    // Main thread. Stops the timer, discards chunks not yet parsed and waits for the one being
    // parsed; nothing is delivered afterwards.
    ~LogStreamIngestion();

    LogStreamIngestion(const LogStreamIngestion&) = delete;
    LogStreamIngestion& operator=(const LogStreamIngestion&) = delete;

    // Any thread: queues the decode-and-parse step for the next chunk of the stream. Never
    // refuses a chunk: a reader that checks hasRoom() first keeps the backlog near the bound.
    void parseLogData(std::string chunk);

    // Any thread. Bytes of queued chunks plus the counted size of undelivered records.
    std::size_t backlogBytes() const;
    // Any thread: true while backlogBytes() is below the bound.
    bool hasRoom() const { return backlogBytes() < backlogBound_; }
    // For a stream reader's mayRead: hasRoom(), and true once this object is gone.
    std::function<bool()> roomCheck() const;

    // Main thread: (re)starts the delivery timer, first firing one interval from now.
    void startFlushTimer();
    void stopFlushTimer();
    bool isFlushTimerRunning() const { return flushTimer_ != base::kNoTimer; }
    // Main thread: delivers everything parsed since the last delivery; nothing when there is
    // nothing new.
    void flushPendingEntries();

    // Main thread, when a stream ends and before a new one starts: drops undelivered records,
    // the unfinished last line and every chunk of the previous stream not parsed yet.
    void resetForConnection();

    // Any thread. The interned name for pid, or null when pid is empty or unknown.
    const std::string* appNameForPID(std::string_view pid) const;
    // appNameForPID over the map as it is now, for the many look-ups of one batch: the map is
    // taken once, not locked for each record. Empty (no call needed) while the map is.
    using AppNameLookup = std::function<const std::string*(std::string_view pid)>;
    AppNameLookup appNameLookup() const;
    // Any thread: replaces the whole map at once; a look-up sees the old map or the new one.
    void replaceProcessMap(const ProcessNameMap& map);

    // Blocks until every chunk queued so far has been parsed. Not from the parse queue.
    void waitForParsing();
    base::SerialQueue& parseQueue() { return parseQueue_; }

private:
    struct Shared;

    base::Executor& executor_;
    const std::size_t backlogBound_;
    std::shared_ptr<Shared> shared_;
    base::TimerHandle flushTimer_ = base::kNoTimer;
    base::SerialQueue parseQueue_; // last: destroyed first, before the state its tasks use
};

} // namespace driftwell::adb
