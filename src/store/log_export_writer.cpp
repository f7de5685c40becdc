/*
 * Worker threads turn ranges of records into text, while the calling thread alone takes the
 * finished texts by index and appends them to the file. Both sides share one mutex, one condition
 * variable and a slot per chunk. Taking a chunk frees its slot and lets the workers start a later
 * one. Leaving early on a cancel or an error destroys the pipeline, which stops and joins the
 * workers.
 */
#include "store/log_export_writer.h"

#include "store/atomic_file.h"
#include "store/log_export_format.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace driftwell::store {

namespace {

std::string formatChunk(const std::vector<ExportRecord>& records, std::size_t first,
                        std::size_t last) {
    std::string text;
    // Only sizes the reservation, to spare regrowth; a low estimate costs a reallocation, not
    // text.
    std::size_t estimate = 0;
    for (std::size_t i = first; i < last; ++i) {
        estimate += records[i].entry->rawLine().size() + records[i].app.size() + 16;
    }
    text.reserve(estimate);
    for (std::size_t i = first; i < last; ++i) {
        appendExportLine(*records[i].entry, records[i].app, text);
    }
    return text;
}

// Chunks formatted ahead by the workers, handed to the writer in order. A worker waits when it
// is too far ahead of the writer, which bounds the text held in memory.
class FormatPipeline {
public:
    // Rounds the chunk count up, so perChunk must not be zero: 70000 records at 32768 make 3
    // chunks, the last with 4464. The threads start in the body, once every member they use is
    // initialised.
    FormatPipeline(const std::vector<ExportRecord>& records, std::size_t perChunk, unsigned threads)
        : records_(records), perChunk_(perChunk),
          chunkCount_((records.size() + perChunk - 1) / perChunk), slots_(chunkCount_),
          ahead_(std::size_t{threads} * 2) {
        for (unsigned i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ~FormatPipeline() {
        {
            // Set under the mutex, so that a worker between testing its condition and going to
            // sleep cannot miss the wake-up. A worker that is formatting finishes its chunk before
            // it sees the flag.
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    std::size_t chunkCount() const { return chunkCount_; }

    // The text of chunk index, waiting for it; the writer takes the chunks in order.
    std::string take(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[index].has_value(); });
        std::string text = std::move(*slots_[index]);
        // An emptied slot is not filled again, so taking the same index twice would wait forever.
        slots_[index].reset();
        taken_ = index + 1;
        // Workers and writer wait on the same condition variable for different things; waking just
        // one thread could pick one that cannot go on.
        changed_.notify_all();
        return text;
    }

private:
    void work() {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                // With 4 threads ahead_ is 8: chunks 0 to 7 can start at once, and chunk 8 waits
                // until chunk 0 is taken.
                changed_.wait(lock, [&] { return stopped_ || next_ < taken_ + ahead_; });
                if (stopped_ || next_ >= chunkCount_) {
                    return;
                }
                index = next_++;
            }
            const std::size_t first = index * perChunk_;
            // Formatted without the lock, so that workers run in parallel; the index claimed above
            // belongs to this worker alone.
            std::string text =
                formatChunk(records_, first, std::min(first + perChunk_, records_.size()));
            std::lock_guard lock(mutex_);
            slots_[index] = std::move(text);
            changed_.notify_all();
        }
    }

    const std::vector<ExportRecord>& records_;
    const std::size_t perChunk_;
    const std::size_t chunkCount_;
    std::vector<std::optional<std::string>> slots_;
    const std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

LogExportOutcome writeLogExport(const std::string& path, const std::vector<ExportRecord>& records,
                                const LogExportOptions& options, LogExportProgress* progress,
                                std::string* error, int* errorCode) {
    AtomicFileWriter writer;
    auto failed = [&] {
        if (errorCode != nullptr) {
            *errorCode = writer.lastErrorCode();
        }
        return LogExportOutcome::Failed;
    };
    if (!writer.open(path, error)) {
        return failed();
    }
    const std::size_t perChunk = std::max<std::size_t>(options.recordsPerChunk, 1);
    unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than chunks, but at least one: with no records the single worker returns at
    // once, the loop below is skipped and an empty file is committed.
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>((records.size() + perChunk - 1) / perChunk, 1, threads));
    FormatPipeline pipeline(records, perChunk, threads);
    for (std::size_t index = 0; index < pipeline.chunkCount(); ++index) {
        if (progress != nullptr && progress->cancelRequested.load(std::memory_order_relaxed)) {
            writer.abort();
            return LogExportOutcome::Cancelled;
        }
        const std::string text = pipeline.take(index);
        if (!writer.append(text, error)) {
            return failed();
        }
        if (progress != nullptr) {
            // The last chunk may be short: after the third of 70000 records the product is 98304,
            // and the minimum reports 70000.
            progress->recordsWritten.store(std::min((index + 1) * perChunk, records.size()),
                                           std::memory_order_relaxed);
            progress->bytesWritten.fetch_add(text.size(), std::memory_order_relaxed);
        }
    }
    // Replaced atomically but not flushed to the disk first: an export is a copy the user makes
    // now, and waiting for the disk would make it many times slower than copying the file.
    if (!writer.commit(error, AtomicFileWriter::Durability::replaceOnly)) {
        return failed();
    }
    return LogExportOutcome::Written;
}

} // namespace driftwell::store
