/*
 * Splits a byte stream into lines on a serial queue, turns them into records with process names
 * attached, and passes these in batches to a handler. A chunk goes from parseLogData to parseChunk
 * and addLine, its records gather in pendingEntries, and flush, run by the timer or by
 * flushPendingEntries, hands them over. Queue tasks, timer and room check reach the shared state
 * through weak pointers, so none of them keeps it alive. Two byte counters tell a reader when to
 * pause. Between streams, resetForConnection must run before the new stream's first chunk is
 * queued, because a chunk takes its generation number at that moment.
 */
#include "adb/log_stream_ingestion.h"

#include "base/utf8.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace driftwell::adb {

namespace {

// With the transparent equal_to, lets the map be searched by string_view without building a
// std::string for each record.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>()(s);
    }
};

using InternedMap = std::unordered_map<std::string, const std::string*, TextHash, std::equal_to<>>;

// The interned process name for pid in map, or null when pid is empty or unknown.
const std::string* nameIn(const InternedMap& map, std::string_view pid) {
    if (pid.empty()) {
        return nullptr;
    }
    const auto found = map.find(pid);
    return found == map.end() ? nullptr : found->second;
}

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx: in C3
// A9, A9 & C0 is 80, while C3 & C0 is C0.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

// State shared with the parse tasks and the timer, which hold it weakly.
struct LogStreamIngestion::Shared {
    explicit Shared(BatchHandler handler) : onBatch(std::move(handler)) {}

    void parseChunk(std::string_view chunk, std::uint64_t chunkGeneration);
    void addLine(std::string_view line, bool pieceOfLongLine, std::vector<model::LogEntryPtr>& out,
                 std::shared_ptr<const InternedMap>& map);
    void resetLineBuffer();
    void flush();
    // Copies only the pointer under the lock; the map behind it is not modified once published, so
    // it can be read without locking.
    std::shared_ptr<const InternedMap> mapSnapshot() const {
        std::lock_guard lock(mapMutex);
        return processMap;
    }

    const BatchHandler onBatch;

    std::mutex pendingMutex;
    std::vector<model::LogEntryPtr> pendingEntries;
    // The backlog: bytes of chunks queued and not parsed yet; counted bytes of pendingEntries.
    std::atomic<std::size_t> queuedBytes{0};
    std::atomic<std::size_t> pendingBytes{0};
    // Bumped by each reset (under pendingMutex); chunks carry the value current when they
    // were queued, so chunks of an earlier stream are never parsed into the new one.
    std::atomic<std::uint64_t> generation{0};

    mutable std::mutex mapMutex;
    std::shared_ptr<const InternedMap> processMap = std::make_shared<InternedMap>();

    // Parse queue only.
    std::string lineBuffer;
    base::Utf8StreamDecoder decoder;
    bool lineWasCut = false; // lineBuffer continues a line already delivered in part
};

// Runs on the parse queue. With "a\nbc\nd" it emits "a" and "bc" and keeps "d"; a following "e\n"
// then completes "de".
void LogStreamIngestion::Shared::parseChunk(std::string_view chunk, std::uint64_t chunkGeneration) {
    if (generation.load(std::memory_order_acquire) != chunkGeneration) {
        return;
    }
    // lineBuffer holds no line feed, so only the newly decoded text needs scanning.
    const std::size_t scanFrom = lineBuffer.size();
    decoder.decode(chunk, lineBuffer);
    if (lineBuffer.size() == scanFrom) {
        return;
    }

    std::vector<model::LogEntryPtr> records;
    std::shared_ptr<const InternedMap> map;
    // A view into lineBuffer, so the buffer must not change until the erase after the loop.
    const std::string_view text = lineBuffer;
    std::size_t lineStart = 0;
    std::size_t pos = scanFrom;
    for (;;) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
        // Over-long text goes out in pieces, so the buffer never holds more than the bound.
        while (lineEnd - lineStart > kMaxLineBytes) {
            std::size_t cut = lineStart + kMaxLineBytes;
            // Steps back so that no character is split. If a two-byte character starts at offset
            // 1048575 of the line, the cut moves from 1048576 to 1048575 and the character opens
            // the next piece. The lower limit keeps each piece at least one byte long, so the
            // outer loop advances even through a run of continuation bytes.
            while (cut > lineStart + 1 && isContinuationByte(text[cut])) {
                --cut;
            }
            addLine(text.substr(lineStart, cut - lineStart), true, records, map);
            lineStart = cut;
            lineWasCut = true;
        }
        if (lf == std::string_view::npos) {
            break;
        }
        // The tail of a cut line still counts as a piece, so a tail starting with dashes is not
        // taken for a section line.
        addLine(text.substr(lineStart, lf - lineStart), lineWasCut, records, map);
        lineWasCut = false;
        lineStart = lf + 1;
        pos = lineStart;
    }
    lineBuffer.erase(0, lineStart);
    // Erasing keeps the capacity, so one huge chunk would otherwise hold its memory for the rest
    // of the stream.
    if (lineBuffer.capacity() > 2 * kMaxLineBytes) {
        lineBuffer.shrink_to_fit();
    }

    if (!records.empty()) {
        std::size_t bytes = 0;
        for (const model::LogEntryPtr& record : records) {
            // A 100-byte line counts as 164.
            bytes += record->rawLine().size() + kRecordOverheadBytes;
        }
        std::lock_guard lock(pendingMutex);
        // Checked again because a reset may have come during parsing. The reset changes the number
        // under this same lock, so old records are either dropped by it or refused here.
        if (generation.load(std::memory_order_relaxed) == chunkGeneration) {
            pendingEntries.insert(pendingEntries.end(), std::make_move_iterator(records.begin()),
                                  std::make_move_iterator(records.end()));
            pendingBytes.fetch_add(bytes, std::memory_order_relaxed);
        }
    }
}

void LogStreamIngestion::Shared::addLine(std::string_view line, bool pieceOfLongLine,
                                         std::vector<model::LogEntryPtr>& out,
                                         std::shared_ptr<const InternedMap>& map) {
    // Section lines ("--------- beginning of main") are logcat's own, not records; a piece of an
    // over-long line is text of a record even when it happens to look like one.
    if (!pieceOfLongLine && line.starts_with("-----")) {
        return;
    }
    model::LogEntryPtr entry = model::LogEntry::entryFromLogcatLine(line);
    if (!entry) {
        return;
    }
    if (const std::string_view pid = entry->pid(); !pid.empty()) {
        // Taken at the first record with a pid and reused for the rest of the chunk, so the lock
        // is taken at most once per chunk.
        if (!map) {
            map = mapSnapshot();
        }
        if (const std::string* name = nameIn(*map, pid)) {
            entry->setApp(name);
        }
    }
    out.push_back(std::move(entry));
}

void LogStreamIngestion::Shared::resetLineBuffer() {
    lineBuffer.clear();
    if (lineBuffer.capacity() > kMaxLineBytes) {
        lineBuffer.shrink_to_fit();
    }
    decoder.reset();
    lineWasCut = false;
}

void LogStreamIngestion::Shared::flush() {
    std::vector<model::LogEntryPtr> batch;
    {
        std::lock_guard lock(pendingMutex);
        if (pendingEntries.empty()) {
            return;
        }
        // Swapped out so that the handler runs without the lock: parsing can go on meanwhile, and
        // the handler may itself call resetForConnection without deadlock.
        batch.swap(pendingEntries);
        pendingBytes.store(0, std::memory_order_relaxed);
    }
    if (onBatch) {
        onBatch(std::move(batch));
    }
}

LogStreamIngestion::LogStreamIngestion(base::Executor& executor, BatchHandler onBatch,
                                       std::size_t backlogBound)
    : executor_(executor), backlogBound_(backlogBound),
      shared_(std::make_shared<Shared>(std::move(onBatch))),
      parseQueue_(std::string(kParseQueueLabel)) {}

// The executor outlives this object, so the timer has to be cancelled here; its weak pointer would
// only turn later firings into no-ops.
LogStreamIngestion::~LogStreamIngestion() {
    stopFlushTimer();
}

void LogStreamIngestion::parseLogData(std::string chunk) {
    if (chunk.empty()) {
        return;
    }
    // Read now, not inside the task, so that a reset made while the chunk waits makes it stale.
    const std::uint64_t generation = shared_->generation.load(std::memory_order_acquire);
    shared_->queuedBytes.fetch_add(chunk.size(), std::memory_order_relaxed);
    parseQueue_.async([weak = std::weak_ptr(shared_), generation, chunk = std::move(chunk)] {
        if (const auto shared = weak.lock()) {
            shared->parseChunk(chunk, generation);
            // Subtracted after parsing has added the records to pendingBytes, so the backlog is
            // briefly counted twice instead of appearing empty. A stale chunk is subtracted too.
            shared->queuedBytes.fetch_sub(chunk.size(), std::memory_order_relaxed);
        }
    });
}

std::size_t LogStreamIngestion::backlogBytes() const {
    return shared_->queuedBytes.load(std::memory_order_relaxed) +
           shared_->pendingBytes.load(std::memory_order_relaxed);
}

std::function<bool()> LogStreamIngestion::roomCheck() const {
    return [weak = std::weak_ptr(shared_), bound = backlogBound_] {
        const auto shared = weak.lock();
        // Gives true once the state is gone, so a paused reader is not held forever. A backlog
        // exactly at the bound counts as full.
        return !shared || shared->queuedBytes.load(std::memory_order_relaxed) +
                                  shared->pendingBytes.load(std::memory_order_relaxed) <
                              bound;
    };
}

void LogStreamIngestion::startFlushTimer() {
    stopFlushTimer();
    flushTimer_ = executor_.startTimer(kFlushInterval, [weak = std::weak_ptr(shared_)] {
        if (const auto shared = weak.lock()) {
            shared->flush();
        }
    });
}

void LogStreamIngestion::stopFlushTimer() {
    if (flushTimer_ != base::kNoTimer) {
        // The handle is cleared as it is passed on, so a second stop does nothing.
        executor_.cancelTimer(std::exchange(flushTimer_, base::kNoTimer));
    }
}

void LogStreamIngestion::flushPendingEntries() {
    // The handler may destroy this object; the shared state stays until the call returns.
    const std::shared_ptr<Shared> keep = shared_;
    keep->flush();
}

void LogStreamIngestion::resetForConnection() {
    // Declared outside the locked block so that the records are freed after the lock is released.
    std::vector<model::LogEntryPtr> dropped;
    {
        std::lock_guard lock(shared_->pendingMutex);
        shared_->generation.fetch_add(1, std::memory_order_acq_rel);
        dropped.swap(shared_->pendingEntries);
        // queuedBytes is left alone: each queued chunk still subtracts its own size when its task
        // runs, and zeroing it here would make the unsigned counter wrap.
        shared_->pendingBytes.store(0, std::memory_order_relaxed);
    }
    // On the queue, after any chunk still being parsed, before the new stream's first chunk.
    parseQueue_.async([weak = std::weak_ptr(shared_)] {
        if (const auto shared = weak.lock()) {
            shared->resetLineBuffer();
        }
    });
}

const std::string* LogStreamIngestion::appNameForPID(std::string_view pid) const {
    if (pid.empty()) {
        return nullptr;
    }
    std::lock_guard lock(shared_->mapMutex);
    return nameIn(*shared_->processMap, pid);
}

LogStreamIngestion::AppNameLookup LogStreamIngestion::appNameLookup() const {
    std::shared_ptr<const InternedMap> map = shared_->mapSnapshot();
    if (map->empty()) {
        return {};
    }
    // The function owns a reference to the map, so it keeps working, with the old names, after
    // replaceProcessMap.
    return [map = std::move(map)](std::string_view pid) { return nameIn(*map, pid); };
}

// The new map is built before the lock is taken, so look-ups wait only for a pointer swap.
void LogStreamIngestion::replaceProcessMap(const ProcessNameMap& map) {
    auto interned = std::make_shared<InternedMap>();
    interned->reserve(map.size());
    for (const auto& [pid, name] : map) {
        interned->emplace(pid, model::internAppName(name));
    }
    std::shared_ptr<const InternedMap> old = std::move(interned);
    {
        std::lock_guard lock(shared_->mapMutex);
        // The previous map is now in old and is released after the lock, unless a snapshot still
        // holds it.
        shared_->processMap.swap(old);
    }
}

void LogStreamIngestion::waitForParsing() {
    // The queue is serial, so this empty task gets its turn only after the chunks queued before
    // it.
    parseQueue_.sync([] {});
}

} // namespace driftwell::adb
