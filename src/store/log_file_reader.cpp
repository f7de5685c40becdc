#include "store/log_file_reader.h"

#include "base/utf8.h"
#include "base/worker_pool.h"
#include "store/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driftwell::store {

using model::LogEntry;
using model::LogEntryPtr;

namespace {

// A read buffer mapped on its own, so that its pages go back to the system when it is freed
// instead of staying in the heap among the records parsed from it. Each parsing thread keeps
// one for all its chunks, so that its pages are mapped in once.
class ChunkBuffer {
public:
    ChunkBuffer() = default;
    ~ChunkBuffer() { unmap(); }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    // Room for at least capacity bytes, keeping the first size; false when out of memory.
    bool reserve(std::size_t capacity) {
        if (capacity <= capacity_) {
            return true;
        }
        capacity = std::max(capacity, capacity_ * 2);
        void* p =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        if (size > 0) {
            std::memcpy(p, data_, size);
        }
        // Faulted in here, from user space: a fault in pread's copy takes the lock of the whole
        // address space and waits behind any thread's mmap.
        for (std::size_t at = size; at < capacity; at += 4096) {
            static_cast<volatile char*>(p)[at] = 0;
        }
        unmap();
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
        return true;
    }

    char* data() { return data_; }
    std::size_t size = 0;

private:
    void unmap() {
        if (data_ != nullptr) {
            ::munmap(data_, capacity_);
            data_ = nullptr;
            capacity_ = 0;
        }
    }

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Memory mapped apart from the heap, for the chunks' short-lived lists: they are made on one
// parsing thread and freed on whichever gathers them, and would otherwise leave the parsing
// threads' malloc arenas holding as much as was ever in flight, which the system does not get back.
class MappedMemory : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t) override {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t) override { ::munmap(p, bytes); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

// The lists' memory for one read: pooled, so that the chunks reuse what the gathered ones gave
// back, and handed back to the system whole when the result's scratch is let go of.
class ListMemory {
public:
    std::pmr::memory_resource* resource() { return &pool_; }

private:
    MappedMemory mapped_;
    std::pmr::synchronized_pool_resource pool_{{0, std::size_t{1} << 20}, &mapped_};
};

struct ChunkOutcome {
    explicit ChunkOutcome(std::pmr::memory_resource* memory) : records(memory), passing(memory) {}

    LogFileReadFailure failure = LogFileReadFailure::None;
    int errorCode = 0;
    std::pmr::vector<LogEntryPtr> records;
    std::pmr::vector<std::uint32_t> passing; // positions in records
    // The file ended before the chunk did (it shrank while read): at fileEnd.
    bool hitEnd = false;
    std::uint64_t fileEnd = 0;
};

// Appends count bytes of the file from offset to the buffer, fewer when the file ends first
// (atEnd). False with errno set when a read fails.
bool readAt(int fd, ChunkBuffer& buffer, std::uint64_t offset, std::size_t count, bool& atEnd) {
    if (!buffer.reserve(buffer.size + count)) {
        errno = ENOMEM;
        return false;
    }
    while (count > 0) {
        const ssize_t got =
            ::pread(fd, buffer.data() + buffer.size, count, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            atEnd = true;
            return true;
        }
        buffer.size += static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void parseText(std::string_view text, const LogFileReadOptions& options,
               LogFileReadProgress* progress, ChunkOutcome& outcome) {
    if (!base::isValidUtf8(text)) {
        outcome.failure = LogFileReadFailure::NotUtf8;
        return;
    }
    outcome.records.reserve(text.size() / 96 + 16);
    const model::FilterChain::Predicate* filter = options.filter; // null when all pass
    if (filter != nullptr) {
        outcome.passing.reserve(text.size() / 96 + 16);
    }
    std::uint64_t lines = 0;
    bool tooLong = false;
    forEachImportedLine(text, [&](std::string_view line) {
        if (tooLong || line.size() > options.maxLineBytes) {
            tooLong = true;
            return;
        }
        ++lines;
        LogEntryPtr entry = LogEntry::entryFromLogcatLine(line);
        // Tested here, while the record is still in the cache.
        if (filter != nullptr && (*filter)(*entry)) {
            outcome.passing.push_back(static_cast<std::uint32_t>(outcome.records.size()));
        }
        outcome.records.push_back(std::move(entry));
    });
    if (tooLong) {
        outcome.records.clear();
        outcome.passing.clear();
        outcome.failure = LogFileReadFailure::LineTooLong;
        return;
    }
    if (progress != nullptr) {
        progress->linesParsed.fetch_add(lines, std::memory_order_relaxed);
    }
}

// The file cut into chunks of chunkBytes. A chunk holds the lines that start in its byte
// range, so it reads from the byte before the range (to see whether a line starts at its
// first byte) and on past its end up to the line feed of its last line. Every chunk is read
// and parsed on its own, by any thread.
class ChunkedFile {
public:
    ChunkedFile(int fd, std::uint64_t limit, const LogFileReadOptions& options,
                LogFileReadProgress* progress)
        : fd_(fd), limit_(limit), chunkBytes_(std::max<std::size_t>(options.chunkBytes, 1)),
          options_(options), progress_(progress) {}

    // What a chunk's buffer usually holds: the chunk, the byte before and one piece more.
    std::size_t bufferBytes() const { return chunkBytes_ + 1 + piece(); }

    std::size_t chunkCount() const {
        return static_cast<std::size_t>((limit_ + chunkBytes_ - 1) / chunkBytes_);
    }

    ChunkOutcome read(std::size_t index, ChunkBuffer& buffer,
                      std::pmr::memory_resource* memory) const {
        ChunkOutcome outcome(memory);
        const std::uint64_t start = std::uint64_t{index} * chunkBytes_;
        const std::uint64_t end = std::min<std::uint64_t>(start + chunkBytes_, limit_);
        const std::uint64_t from = index == 0 ? 0 : start - 1;
        buffer.size = 0;
        bool atEnd = false;
        if (!readAt(fd_, buffer, from, static_cast<std::size_t>(end - from), atEnd)) {
            return failed(outcome, LogFileReadFailure::Unreadable, errno);
        }
        if (progress_ != nullptr) {
            progress_->bytesRead.fetch_add(end - start, std::memory_order_relaxed);
        }
        if (atEnd) {
            outcome.hitEnd = true;
            outcome.fileEnd = from + buffer.size;
        }
        std::size_t first = 0;
        if (index > 0) {
            // The first line of the chunk follows the first line feed from the byte before it.
            const auto* feed =
                static_cast<const char*>(std::memchr(buffer.data(), '\n', buffer.size));
            if (feed == nullptr ||
                from + static_cast<std::size_t>(feed - buffer.data()) + 1 >= end) {
                return outcome; // inside a line that an earlier chunk holds
            }
            first = static_cast<std::size_t>(feed - buffer.data()) + 1;
        }
        if (!atEnd && end < limit_ && buffer.size > first &&
            buffer.data()[buffer.size - 1] != '\n') {
            if (!extendToLineFeed(buffer, first, end, outcome)) {
                return outcome;
            }
        }
        parseText({buffer.data() + first, buffer.size - first}, options_, progress_, outcome);
        return outcome;
    }

private:
    static ChunkOutcome& failed(ChunkOutcome& outcome, LogFileReadFailure failure, int code = 0) {
        outcome.failure = failure;
        outcome.errorCode = code;
        outcome.records.clear();
        outcome.passing.clear();
        return outcome;
    }

    // Reads on from offset until the line cut off at the end of the buffer is whole. False when
    // the outcome failed.
    bool extendToLineFeed(ChunkBuffer& buffer, std::size_t first, std::uint64_t offset,
                          ChunkOutcome& outcome) const {
        const char* lastFeed =
            static_cast<const char*>(::memrchr(buffer.data() + first, '\n', buffer.size - first));
        const std::size_t lineStart =
            lastFeed == nullptr ? first : static_cast<std::size_t>(lastFeed - buffer.data()) + 1;
        const std::size_t piece = this->piece();
        for (;;) {
            const std::size_t searchFrom = buffer.size;
            bool atEnd = false;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit_ - offset));
            if (!readAt(fd_, buffer, offset, want, atEnd)) {
                failed(outcome, LogFileReadFailure::Unreadable, errno);
                return false;
            }
            offset += buffer.size - searchFrom;
            if (const void* feed =
                    std::memchr(buffer.data() + searchFrom, '\n', buffer.size - searchFrom)) {
                buffer.size =
                    static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
                return true;
            }
            if (buffer.size - lineStart > options_.maxLineBytes) {
                failed(outcome, LogFileReadFailure::LineTooLong);
                return false;
            }
            if (atEnd) {
                outcome.hitEnd = true;
                outcome.fileEnd = offset;
                return true;
            }
            if (offset >= limit_) {
                return true;
            }
        }
    }

    std::size_t piece() const {
        return std::min<std::size_t>(std::max<std::size_t>(chunkBytes_, 1 << 16),
                                     options_.maxLineBytes + 1);
    }

    const int fd_;
    const std::uint64_t limit_;
    const std::size_t chunkBytes_;
    const LogFileReadOptions& options_;
    LogFileReadProgress* const progress_;
};

// Puts the chunks' records into the result's lists in file order as the chunks come in, so that
// the gathering overlaps the parsing. The parsing thread that delivers the next chunk in order
// gathers it and whatever followed it meanwhile, one thread at a time, while the others go on
// parsing: no thread waits on another, and none is left idle for the gathering alone. A chunk
// that found the file's end is the last one taken. The first failure in file order wins.
class Gatherer {
public:
    // presizeLimit: the most records to make room for once the first chunk is in; 0 for none.
    Gatherer(std::size_t chunkCount, std::size_t presizeLimit, LogFileReadResult& result)
        : ready_(chunkCount), presizeLimit_(presizeLimit), result_(result) {}

    // Drops the room made for records that did not come.
    void finish() { result_.records.resize(placed_); }

    void deliver(std::size_t index, ChunkOutcome outcome) {
        std::unique_lock lock(mutex_);
        if (outcome.failure != LogFileReadFailure::None) {
            if (index < failedChunk_) {
                failedChunk_ = index;
                failure_ = outcome.failure;
                errorCode_ = outcome.errorCode;
            }
            stop_.store(true, std::memory_order_relaxed);
        }
        ready_[index] = std::move(outcome);
        if (gathering_) {
            return; // the gathering thread takes it when its turn comes
        }
        gathering_ = true;
        while (nextReady()) {
            std::optional<ChunkOutcome> taken = std::exchange(ready_[next_], std::nullopt);
            ++next_;
            lock.unlock();
            take(*taken);
            taken.reset(); // its lists go back to the pool outside the lock too
            lock.lock();
        }
        gathering_ = false;
    }

    // Set once a chunk failed: the rest need not be read.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    LogFileReadFailure failure() const { return failure_; }
    int errorCode() const { return errorCode_; }
    bool ended() const { return ended_; }

private:
    bool nextReady() const { return next_ < ready_.size() && ready_[next_].has_value(); }

    void take(ChunkOutcome& outcome) {
        if (ended_ || outcome.failure != LogFileReadFailure::None || stopped()) {
            return;
        }
        if (next_ == 1 && presizeLimit_ > 0) {
            // The first chunk tells about how many records the file holds: room for them is
            // made now, while the other threads parse, so that taking a chunk later costs a
            // move of its references instead of new memory, which the parsing threads' page
            // faults make slow to come by.
            result_.records.resize(std::min(outcome.records.size() * ready_.size(), presizeLimit_));
        }
        // Positions in the whole list; no file holds 2^32 lines before memory runs out.
        const auto offset = static_cast<std::uint32_t>(placed_);
        const std::size_t inPlace =
            std::min(outcome.records.size(), result_.records.size() - placed_);
        std::move(outcome.records.begin(),
                  outcome.records.begin() + static_cast<std::ptrdiff_t>(inPlace),
                  result_.records.begin() + static_cast<std::ptrdiff_t>(placed_));
        result_.records.insert(
            result_.records.end(),
            std::make_move_iterator(outcome.records.begin() + static_cast<std::ptrdiff_t>(inPlace)),
            std::make_move_iterator(outcome.records.end()));
        placed_ += outcome.records.size();
        for (const std::uint32_t position : outcome.passing) {
            result_.passing.positions.push_back(offset + position);
        }
        if (outcome.hitEnd) {
            ended_ = true;
            result_.bytesRead = outcome.fileEnd;
        }
    }

    std::mutex mutex_;
    std::vector<std::optional<ChunkOutcome>> ready_;
    std::size_t next_ = 0;
    bool gathering_ = false; // a thread is taking chunks, with the lock released
    const std::size_t presizeLimit_;
    std::size_t failedChunk_ = std::numeric_limits<std::size_t>::max();
    LogFileReadFailure failure_ = LogFileReadFailure::None;
    int errorCode_ = 0;
    std::atomic<bool> stop_{false};
    // Only the gathering thread touches these and the result's lists.
    bool ended_ = false;
    std::size_t placed_ = 0; // records taken; the list may hold empty room beyond them
    LogFileReadResult& result_;
};

// Tasks running or ready to run on the machine right now, the calling thread among them (the
// fourth field of /proc/loadavg); 0 when that cannot be read.
unsigned runnableTasks() {
    const std::optional<std::string> text = readFileContents("/proc/loadavg");
    unsigned running = 0;
    if (!text || std::sscanf(text->c_str(), "%*f %*f %*f %u", &running) != 1) {
        return 0;
    }
    return running;
}

// One parsing thread per core that the rest of the machine leaves idle now, and at least one per
// two cores: on a busy machine more threads would only take turns on the cores, and their page
// faults would wait longer on each other's, and the other programs', in the kernel.
unsigned defaultParsingThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned running = runnableTasks();
    const unsigned busy = running > 1 ? running - 1 : 0;
    return std::max({1u, cores / 2, cores > busy ? cores - busy : 0u});
}

void setSystemFailure(LogFileReadResult& result, LogFileReadFailure failure, std::string_view what,
                      const std::string& path, int code) {
    result.failure = failure;
    result.errorCode = code;
    result.error = std::string(what) + " " + path + ": " + std::strerror(code);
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

    // A filter that passes everything tests nothing: the records are all shown.
    LogFileReadOptions chunkOptions = options;
    if (chunkOptions.filter != nullptr && chunkOptions.filter->passesEverything()) {
        chunkOptions.filter = nullptr;
    }
    const ChunkedFile file(fd, limit, chunkOptions, progress);
    const std::size_t chunks = file.chunkCount();
    unsigned threads = limit < options.parallelFromBytes ? 1
                       : options.threads != 0            ? options.threads
                                                         : defaultParsingThreads();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, chunks));

    auto cancelled = [progress] {
        return progress != nullptr && progress->cancelRequested.load(std::memory_order_relaxed);
    };
    result.bytesRead = limit;
    // Outlives every chunk's lists: the result holds it.
    auto lists = std::make_shared<ListMemory>();
    result.scratch = lists;
    // Room made ahead for records costs 8 bytes each until the read ends: not more than one
    // for every 64 bytes of the file (threadtime lines are longer).
    const std::size_t presizeLimit = threads > 1 ? static_cast<std::size_t>(limit / 64) : 0;
    Gatherer gatherer(chunks, presizeLimit, result);
    // The calling thread reads the first chunk, so that it is the one that makes room for the
    // records: more often than not its malloc arena still holds what the last import's list
    // gave back, and the room then costs no page faults.
    std::atomic<std::size_t> nextChunk{1};
    const std::thread::id caller = std::this_thread::get_id();
    const auto bufferBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.bufferBytes(), limit + 1));
    auto work = [&] {
        ChunkBuffer buffer;
        // A failure shows in the first read, which asks for the room again.
        static_cast<void>(buffer.reserve(bufferBytes));
        bool first = std::this_thread::get_id() == caller;
        while (!gatherer.stopped() && !cancelled()) {
            const std::size_t index = first ? 0 : nextChunk.fetch_add(1, std::memory_order_relaxed);
            first = false;
            if (index >= chunks) {
                break;
            }
            gatherer.deliver(index, file.read(index, buffer, lists->resource()));
        }
        LogEntry::releaseThreadBlock();
    };
    base::WorkerPool::shared().run(threads, work); // this thread parses too
    gatherer.finish();
    result.chunkCount = chunks;

    auto fail = [&](LogFileReadFailure failure) {
        result.failure = failure;
        result.records.clear();
        result.passing = {};
        return std::move(result);
    };
    if (gatherer.failure() != LogFileReadFailure::None) {
        if (gatherer.failure() == LogFileReadFailure::Unreadable) {
            setSystemFailure(result, LogFileReadFailure::Unreadable, "Cannot read", path,
                             gatherer.errorCode());
        }
        return fail(gatherer.failure());
    }
    if (cancelled()) {
        return fail(LogFileReadFailure::Cancelled);
    }
    if (result.bytesRead == 0) {
        // It was emptied before a byte could be read.
        return fail(LogFileReadFailure::Empty);
    }
    if (progress != nullptr) {
        progress->bytesRead.store(result.bytesRead, std::memory_order_relaxed);
    }
    result.recordCount = result.records.size();
    if (chunkOptions.filter == nullptr ||
        result.passing.positions.size() == result.records.size()) {
        result.passing = {true, {}};
    }
    return result;
}

} // namespace driftwell::store
