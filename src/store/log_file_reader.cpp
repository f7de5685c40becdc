#include "store/log_file_reader.h"

#include "base/utf8.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driftwell::store {

using model::LogEntry;
using model::LogEntryPtr;

namespace {

// A read buffer mapped on its own, so that its pages go back to the system when it is freed
// instead of staying in the heap among the records parsed from it.
class ChunkBuffer {
public:
    explicit ChunkBuffer(std::size_t capacity) : capacity_(capacity) {
        void* p =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~ChunkBuffer() {
        if (data_ != nullptr) {
            ::munmap(data_, capacity_);
        }
    }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    bool valid() const { return data_ != nullptr; }
    char* data() { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size = 0;

private:
    char* data_ = nullptr;
    std::size_t capacity_;
};

struct ChunkOutcome {
    LogFileReadFailure failure = LogFileReadFailure::None;
    std::vector<LogEntryPtr> records;
};

ChunkOutcome parseChunk(std::string_view text, const LogFileReadOptions& options,
                        LogFileReadProgress* progress) {
    ChunkOutcome outcome;
    if (!base::isValidUtf8(text)) {
        outcome.failure = LogFileReadFailure::NotUtf8;
        return outcome;
    }
    outcome.records.reserve(text.size() / 96 + 16);
    std::uint64_t lines = 0;
    bool tooLong = false;
    forEachImportedLine(text, [&](std::string_view line) {
        if (line.size() > options.maxLineBytes) {
            tooLong = true;
            return;
        }
        ++lines;
        outcome.records.push_back(LogEntry::entryFromLogcatLine(line));
    });
    if (tooLong) {
        outcome.records.clear();
        outcome.failure = LogFileReadFailure::LineTooLong;
        return outcome;
    }
    if (progress != nullptr) {
        progress->linesParsed.fetch_add(lines, std::memory_order_relaxed);
    }
    return outcome;
}

// Parses chunks on worker threads and keeps each chunk's records at its index. The reader
// waits while too many buffers are outstanding, which bounds the memory in flight.
class ParsePool {
public:
    ParsePool(unsigned threads, std::size_t maxInFlight, const LogFileReadOptions& options,
              LogFileReadProgress* progress)
        : options_(options), progress_(progress), maxInFlight_(maxInFlight) {
        for (unsigned i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ~ParsePool() { finish(); }

    // Blocks while the pool is full. Gives false when a chunk failed (nothing more is needed).
    bool submit(std::unique_ptr<ChunkBuffer> buffer) {
        std::unique_lock lock(mutex_);
        spaceFree_.wait(lock, [this] { return inFlight_ < maxInFlight_ || failed(); });
        if (failed()) {
            return false;
        }
        const std::size_t index = results_.size();
        results_.emplace_back();
        queue_.push_back({index, std::move(buffer)});
        ++inFlight_;
        workAvailable_.notify_one();
        return true;
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        if (failure_ == LogFileReadFailure::None) {
            failure_ = LogFileReadFailure::Cancelled;
        }
        queue_.clear();
        spaceFree_.notify_all();
    }

    // A buffer a worker is done with, or null.
    std::unique_ptr<ChunkBuffer> spareBuffer() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return nullptr;
        }
        std::unique_ptr<ChunkBuffer> buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    LogFileReadFailure failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    std::vector<std::vector<LogEntryPtr>> takeResults() { return std::move(results_); }

private:
    struct Task {
        std::size_t index;
        std::unique_ptr<ChunkBuffer> buffer;
    };

    bool failed() const { return failure_ != LogFileReadFailure::None; }

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            ChunkOutcome outcome;
            const bool cancelled =
                progress_ != nullptr && progress_->cancelRequested.load(std::memory_order_relaxed);
            if (cancelled) {
                outcome.failure = LogFileReadFailure::Cancelled;
            } else {
                outcome = parseChunk({task.buffer->data(), task.buffer->size}, options_, progress_);
            }
            std::lock_guard lock(mutex_);
            // Back to the reader: a buffer whose pages are already mapped reads faster.
            task.buffer->size = 0;
            spare_.push_back(std::move(task.buffer));
            if (outcome.failure != LogFileReadFailure::None && !failed()) {
                failure_ = outcome.failure;
                queue_.clear();
            }
            if (!failed()) {
                results_[task.index] = std::move(outcome.records);
            }
            --inFlight_;
            spaceFree_.notify_all();
        }
    }

    const LogFileReadOptions& options_;
    LogFileReadProgress* progress_;
    const std::size_t maxInFlight_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable spaceFree_;
    std::deque<Task> queue_;
    std::vector<std::vector<LogEntryPtr>> results_;
    std::size_t inFlight_ = 0;
    bool closed_ = false;
    LogFileReadFailure failure_ = LogFileReadFailure::None;
    std::vector<std::unique_ptr<ChunkBuffer>> spare_;
    std::vector<std::thread> workers_;
};

void setSystemFailure(LogFileReadResult& result, LogFileReadFailure failure, std::string_view what,
                      const std::string& path, int code) {
    result.failure = failure;
    result.errorCode = code;
    result.error = std::string(what) + " " + path + ": " + std::strerror(code);
}

// Reads until the buffer holds target bytes, the file ends or limit bytes of the file were
// read. False with errno set when a read fails; atEnd tells whether the file is done.
bool fillBuffer(int fd, ChunkBuffer& buffer, std::size_t target, std::uint64_t& offset,
                std::uint64_t limit, bool& atEnd) {
    while (buffer.size < target && offset < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(target - buffer.size, limit - offset));
        const ssize_t got = ::read(fd, buffer.data() + buffer.size, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            atEnd = true; // the file shrank since it was opened
            return true;
        }
        buffer.size += static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    atEnd = offset >= limit;
    return true;
}

} // namespace

LogFileReadResult readLogFile(const std::string& path, const LogFileReadOptions& options,
                              LogFileReadProgress* progress) {
    LogFileReadResult result;
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setSystemFailure(result, LogFileReadFailure::CannotOpen, "Cannot open", path, errno);
        return result;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        setSystemFailure(result, LogFileReadFailure::Unreadable, "Cannot read", path, errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        setSystemFailure(result, LogFileReadFailure::NotAFile, "Cannot read", path,
                         S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // What the file held when opened: a file that keeps growing is read up to here.
    const auto limit = static_cast<std::uint64_t>(info.st_size);
    if (progress != nullptr) {
        progress->totalBytes.store(limit, std::memory_order_relaxed);
    }
    if (limit == 0) {
        result.failure = LogFileReadFailure::Empty;
        return result;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::size_t chunkBytes = std::max<std::size_t>(options.chunkBytes, 1);
    const std::size_t capacity = chunkBytes + options.maxLineBytes + 1;
    unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (limit < options.parallelFromBytes) {
        threads = 1;
    }
    threads = static_cast<unsigned>(
        std::min<std::uint64_t>(threads, (limit + chunkBytes - 1) / chunkBytes));
    std::optional<ParsePool> pool;
    if (threads > 1) {
        pool.emplace(threads, std::size_t{threads} * 2, options, progress);
    }
    std::vector<std::vector<LogEntryPtr>> inlineResults;
    std::unique_ptr<ChunkBuffer> inlineBuffer; // reused chunk after chunk on one thread

    auto cancelled = [progress] {
        return progress != nullptr && progress->cancelRequested.load(std::memory_order_relaxed);
    };
    auto fail = [&](LogFileReadFailure failure) {
        result.failure = failure;
        if (pool) {
            pool->cancel();
        }
        return std::move(result);
    };

    std::uint64_t offset = 0;
    std::string carry; // the start of a line cut off by the end of the previous chunk
    bool atEnd = false;
    while (!atEnd) {
        if (cancelled()) {
            return fail(LogFileReadFailure::Cancelled);
        }
        if (carry.size() > options.maxLineBytes) {
            return fail(LogFileReadFailure::LineTooLong);
        }
        std::unique_ptr<ChunkBuffer> buffer;
        if (pool) {
            buffer = pool->spareBuffer();
        } else if (inlineBuffer) {
            buffer = std::move(inlineBuffer);
            buffer->size = 0;
        }
        if (!buffer) {
            buffer = std::make_unique<ChunkBuffer>(capacity);
        }
        if (!buffer->valid()) {
            setSystemFailure(result, LogFileReadFailure::Unreadable, "Cannot read", path, ENOMEM);
            return fail(result.failure);
        }
        std::memcpy(buffer->data(), carry.data(), carry.size());
        buffer->size = carry.size();
        carry.clear();
        // A chunk is chunkBytes past the carried bytes, extended up to the capacity when it
        // holds no line feed.
        std::size_t searchFrom = buffer->size;
        std::size_t target = std::min(capacity, buffer->size + chunkBytes);
        const void* lastFeed = nullptr;
        for (;;) {
            if (!fillBuffer(fd, *buffer, target, offset, limit, atEnd)) {
                setSystemFailure(result, LogFileReadFailure::Unreadable, "Cannot read", path,
                                 errno);
                return fail(result.failure);
            }
            if (atEnd) {
                break;
            }
            lastFeed = ::memrchr(buffer->data() + searchFrom, '\n', buffer->size - searchFrom);
            if (lastFeed != nullptr) {
                break;
            }
            if (target == capacity) {
                return fail(LogFileReadFailure::LineTooLong);
            }
            searchFrom = buffer->size;
            target = capacity;
        }
        if (progress != nullptr) {
            progress->bytesRead.store(offset, std::memory_order_relaxed);
        }
        if (!atEnd) {
            // The rest after the last line feed starts the next chunk.
            const auto keep =
                static_cast<std::size_t>(static_cast<const char*>(lastFeed) - buffer->data()) + 1;
            carry.assign(buffer->data() + keep, buffer->size - keep);
            buffer->size = keep;
        }
        if (buffer->size == 0) {
            continue;
        }
        if (pool) {
            if (!pool->submit(std::move(buffer))) {
                break;
            }
        } else {
            ChunkOutcome outcome = parseChunk({buffer->data(), buffer->size}, options, progress);
            if (outcome.failure != LogFileReadFailure::None) {
                return fail(outcome.failure);
            }
            inlineResults.push_back(std::move(outcome.records));
            inlineBuffer = std::move(buffer);
        }
    }
    result.bytesRead = offset;
    if (offset == 0) {
        // It was emptied before a byte could be read.
        return fail(LogFileReadFailure::Empty);
    }

    if (pool) {
        pool->finish();
        if (const LogFileReadFailure failure = pool->failure();
            failure != LogFileReadFailure::None) {
            result.failure = failure;
            return result;
        }
        result.chunks = pool->takeResults();
    } else {
        result.chunks = std::move(inlineResults);
    }
    if (cancelled()) {
        result.chunks.clear();
        result.failure = LogFileReadFailure::Cancelled;
        return result;
    }
    for (const auto& chunk : result.chunks) {
        result.recordCount += chunk.size();
    }
    return result;
}

} // namespace driftwell::store
