#include "ordered_chunk_runner.h"

#include "base/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace driftwell::cli {

namespace {

std::size_t sizeFromEnvironment(const char* name, std::size_t fallback, std::size_t least) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(value, &end, 10);
    if (end == nullptr || *end != '\0' || parsed < least) {
        return fallback;
    }
    return static_cast<std::size_t>(parsed);
}

// A chunk and its output. Jobs are used again, so their buffers are allocated (and their
// pages touched) only once.
struct Job {
    std::unique_ptr<char[]> input; // raw bytes: whole lines from begin on
    std::size_t capacity = 0;
    std::size_t begin = 0;
    std::size_t length = 0;
    std::string output;
    bool done = false;

    std::string_view text() const { return {input.get() + begin, length - begin}; }
    void reserve(std::size_t bytes) {
        if (bytes > capacity) {
            auto bigger = std::make_unique_for_overwrite<char[]>(bytes);
            if (length > 0) { // input is null before the first chunk
                std::memcpy(bigger.get(), input.get(), length);
            }
            input = std::move(bigger);
            capacity = bytes;
        }
    }
};

// Drops invalid UTF-8 from a chunk of whole lines. A line feed never belongs to a multi-byte
// sequence, so each chunk decodes on its own exactly as the whole stream would.
std::string_view validText(std::string_view input, std::string& scratch) {
    if (base::isValidUtf8(input)) {
        return input;
    }
    scratch.clear();
    base::appendValidUtf8(input, scratch);
    return scratch;
}

void runJob(const ChunkCommand& command, Job& job) {
    std::string scratch;
    job.output.clear();
    // Pages of the room that the output does not reach are never touched.
    job.output.reserve(
        static_cast<std::size_t>(static_cast<double>(job.text().size()) * command.outputPerInput));
    command.run(validText(job.text(), scratch), job.output);
}

class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Fills job with the next chunk of whole lines (the last one may lack its line feed);
    // false at the end of the input or on a read error (error() tells).
    bool next(std::size_t chunkBytes, Job& job) {
        job.begin = 0;
        job.length = 0;
        job.reserve(carry_.size() + chunkBytes);
        std::memcpy(job.input.get(), carry_.data(), carry_.size());
        job.length = carry_.size();
        carry_.clear();
        for (;;) {
            if (eof_) {
                return job.length != 0;
            }
            job.reserve(job.length + chunkBytes);
            const ssize_t got = ::read(fd_, job.input.get() + job.length, chunkBytes);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                errno_ = errno;
                return false;
            }
            if (got == 0) {
                eof_ = true;
                continue;
            }
            const std::size_t from = job.length;
            job.length += static_cast<std::size_t>(got);
            // Cut after the last line feed; the rest opens the next chunk.
            const void* lf = memrchr(job.input.get() + from, '\n', static_cast<std::size_t>(got));
            if (lf != nullptr) {
                const auto cut =
                    static_cast<std::size_t>(static_cast<const char*>(lf) - job.input.get()) + 1;
                carry_.assign(job.input.get() + cut, job.length - cut);
                job.length = cut;
                return true;
            }
        }
    }

    bool atEnd() const { return eof_ && carry_.empty(); }
    int error() const { return errno_; }

private:
    int fd_;
    bool eof_ = false;
    int errno_ = 0;
    std::string carry_;
};

// Outputs are large and already whole: written straight to the descriptor, past stdio (which
// runOrderedChunks flushes first), in pieces of at most kWritePiece. A longer write lets the
// kernel put the output into the page cache in 2 MiB folios, and on a virtual machine whose host
// takes back free memory (free page reporting) those come from memory it must fault in again:
// there one run in three or four of a parse (2.7 times its input to a file) took 2.5 times as
// long. No piece below 2 MiB holds a whole aligned 2 MiB range.
constexpr std::size_t kWritePiece = 1536 * 1024;

bool writeOut(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, p, std::min(left, kWritePiece));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

// Standard output for the chunks' outputs, in order. When it is a regular file, it also starts
// the writeback of what has been written, on a thread of its own, while the run goes on.
// Otherwise the kernel writes a large output back only at the end: ext4 flushes a file that was
// opened truncated when it is closed, which made a parse's exit alone take a fifth of its time.
// Only a hint: its errors are ignored, and the data reach the disk when and as they would have.
class Output {
public:
    Output() {
        struct stat status {};
        if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
            from_ = upto_ = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
            regular_ = from_ >= 0;
        }
    }
    ~Output() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_one();
            thread_.join();
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes text whole; false when that failed.
    bool write(const std::string& text) {
        if (!writeOut(text)) {
            return false;
        }
        wrote();
        return true;
    }

private:
    static constexpr off_t kAlign = 2 << 20;

    // After a write: what lies before the file position may be written back, up to a multiple
    // of kAlign. A page (or folio) under writeback that the next write reaches makes that write
    // wait for the disk; no folio reaches across such a multiple. A small output starts nothing.
    void wrote() {
        if (!regular_) {
            return;
        }
        const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
        const off_t upto = at - at % kAlign;
        std::lock_guard lock(mutex_);
        if (upto > upto_) {
            upto_ = upto;
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { run(); });
            }
            wake_.notify_one();
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Ranges written while one is being started are taken together.
            wake_.wait(lock, [&] { return stopping_ || upto_ > from_; });
            if (stopping_) {
                return; // the rest is written back as the file is closed
            }
            const off_t from = from_;
            const off_t upto = upto_;
            lock.unlock();
            ::sync_file_range(STDOUT_FILENO, from, upto - from, SYNC_FILE_RANGE_WRITE);
            lock.lock();
            from_ = upto;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool regular_ = false; // standard output is a regular file
    off_t from_ = -1;      // written back up to here
    off_t upto_ = -1;      // may be written back up to here
    bool stopping_ = false;
    std::thread thread_;
};

// A regular file cut into chunks that workers read themselves, each with its own pread, so
// that no single thread copies the whole file. Chunk k holds the lines whose first byte lies
// in [k * chunkBytes, (k + 1) * chunkBytes); the last one also whatever the file has grown by.
class FileChunks {
public:
    FileChunks(int fd, std::size_t size, std::size_t chunkBytes)
        : fd_(fd), chunkBytes_(chunkBytes), count_((size + chunkBytes - 1) / chunkBytes) {}

    std::size_t count() const { return count_; }

    // Fills job with chunk k; false with errno's value in error when the file cannot be read.
    bool read(std::size_t k, Job& job, int& error) const {
        const std::size_t start = k * chunkBytes_;
        const std::size_t end = start + chunkBytes_;
        // From the byte before the chunk: a line starts after each line feed.
        const std::size_t from = k == 0 ? 0 : start - 1;
        job.begin = 0;
        job.length = 0;
        bool atEnd = false;
        // Reads until the buffer holds the file up to position upto, or the file ends.
        auto fill = [&](std::size_t upto) {
            while (!atEnd && from + job.length < upto) {
                const std::size_t want = std::min(std::max(upto - from - job.length, kReadStep),
                                                  chunkBytes_ + kReadStep);
                job.reserve(job.length + want);
                const ssize_t got = ::pread(fd_, job.input.get() + job.length, want,
                                            static_cast<off_t>(from + job.length));
                if (got < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    error = errno;
                    return false;
                }
                atEnd = got == 0;
                job.length += static_cast<std::size_t>(got);
            }
            return true;
        };
        // The first line start after a line feed at a file position in [at, limit), as an
        // index into the buffer; npos when there is none (the file may end first).
        auto lineStart = [&](std::size_t at, std::size_t limit, std::size_t& index) {
            index = kNone;
            std::size_t scanned = at - from;
            for (;;) {
                const std::size_t upto = std::min(job.length, limit - from);
                if (scanned < upto) {
                    const void* lf = std::memchr(job.input.get() + scanned, '\n', upto - scanned);
                    if (lf != nullptr) {
                        index = static_cast<std::size_t>(static_cast<const char*>(lf) -
                                                         job.input.get()) +
                                1;
                        return true;
                    }
                    scanned = upto;
                }
                if (atEnd || from + job.length >= limit) {
                    return true;
                }
                if (!fill(from + job.length + kReadStep)) {
                    return false;
                }
            }
        };
        if (!fill(end + kLookAhead)) {
            return false;
        }
        const bool lastChunk = k + 1 == count_;
        std::size_t first = 0;
        if (k > 0) {
            // A chunk with no line feed before its last byte lies inside a line of an earlier
            // one and is empty; the last chunk also takes what comes after it.
            const std::size_t limit = lastChunk ? kNone : end - 1;
            if (!lineStart(start - 1, limit, first)) {
                return false;
            }
            if (first == kNone) {
                job.begin = job.length = 0;
                return true;
            }
        }
        std::size_t last = 0;
        if (lastChunk) {
            // The last chunk reads on to the end of the file, as a plain read would.
            if (!fill(kNone)) {
                return false;
            }
            last = job.length;
        } else {
            if (!lineStart(end - 1, kNone, last)) {
                return false;
            }
            if (last == kNone) {
                last = job.length; // the file ends inside the chunk's last line
            }
        }
        job.begin = std::min(first, last);
        job.length = last;
        return true;
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max() / 2;
    static constexpr std::size_t kLookAhead = 4096; // past the chunk: usually its last line's end
    static constexpr std::size_t kReadStep = 1 << 16;
    int fd_;
    std::size_t chunkBytes_;
    std::size_t count_;
};

// Runs command over the chunks of a regular file on threads workers that read their own
// chunks; the calling thread writes the outputs in file order.
bool runFileChunks(const FileChunks& chunks, std::size_t threads, const ChunkCommand& command,
                   int& readError, bool& writeFailed) {
    const std::size_t window = 2 * threads; // chunks read or written at one time
    std::vector<std::unique_ptr<Job>> slots;
    for (std::size_t k = 0; k < window; ++k) {
        slots.push_back(std::make_unique<Job>());
    }
    std::mutex mutex;
    std::condition_variable chunkDone, slotFree;
    std::size_t written = 0; // chunks written so far, in order
    bool failed = false;     // a read failed: everyone stops
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (;;) {
                const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
                if (k >= chunks.count()) {
                    return;
                }
                Job& job = *slots[k % window];
                {
                    // The slot is free once the chunk that used it before has been written.
                    std::unique_lock lock(mutex);
                    slotFree.wait(lock, [&] { return failed || k < written + window; });
                    if (failed) {
                        return;
                    }
                }
                int error = 0;
                const bool read = chunks.read(k, job, error);
                if (read) {
                    runJob(command, job);
                }
                std::lock_guard lock(mutex);
                if (!read) {
                    failed = true;
                    readError = error;
                }
                job.done = true;
                chunkDone.notify_one(); // only the writer waits for it
                if (!read) {
                    slotFree.notify_all();
                }
            }
        });
    }
    Output output;
    for (std::size_t k = 0; k < chunks.count(); ++k) {
        Job& job = *slots[k % window];
        {
            std::unique_lock lock(mutex);
            chunkDone.wait(lock, [&] { return job.done || failed; });
            if (failed) {
                break;
            }
        }
        writeFailed = writeFailed || !output.write(job.output);
        std::lock_guard lock(mutex);
        job.done = false;
        written = k + 1;
        slotFree.notify_all();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return !failed;
}

} // namespace

ChunkRunOptions chunkRunOptionsFromEnvironment(std::size_t mostThreads) {
    ChunkRunOptions options;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    options.threads = sizeFromEnvironment(
        "DRIFTWELL_CLI_THREADS", std::max<std::size_t>(1, std::min(cores, mostThreads)), 1);
    options.chunkBytes = sizeFromEnvironment("DRIFTWELL_CLI_CHUNK_BYTES", options.chunkBytes, 1);
    return options;
}

bool runOrderedChunks(const std::string& path, const ChunkRunOptions& options,
                      const ChunkCommand& command, std::string* error) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) {
                ::close(fd);
            }
        }
    } closer{fd, !standardInput};

    // What stdio holds goes first: the outputs are written past it.
    bool writeFailed = std::fflush(stdout) != 0;
    auto finishWrite = [&]() {
        if (std::fflush(stdout) != 0) {
            writeFailed = true;
        }
        if (writeFailed) {
            *error = "cannot write to standard output";
            return false;
        }
        return true;
    };
    const std::size_t threads = options.threads;
    struct stat status {};
    // A file named on the command line (standard input may be read from anywhere in a file).
    if (threads > 1 && !standardInput && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) > options.chunkBytes) {
        const FileChunks chunks(fd, static_cast<std::size_t>(status.st_size), options.chunkBytes);
        int readError = 0;
        if (!runFileChunks(chunks, std::min(threads, chunks.count()), command, readError,
                           writeFailed)) {
            *error = "cannot read " + path + ": " + std::strerror(readError);
            return false;
        }
        return finishWrite();
    }

    Reader reader(fd);
    auto readFailed = [&] {
        if (reader.error() != 0) {
            *error = "cannot read " + path + ": " + std::strerror(reader.error());
            return true;
        }
        return false;
    };
    auto finish = finishWrite;

    auto first = std::make_unique<Job>();
    if (!reader.next(options.chunkBytes, *first)) {
        return !readFailed() && finish();
    }
    if (threads <= 1 || reader.atEnd()) {
        // A small input, or one thread: no workers.
        std::unique_ptr<Job> job = std::move(first);
        Output output;
        do {
            runJob(command, *job);
            writeFailed = writeFailed || !output.write(job->output);
        } while (reader.next(options.chunkBytes, *job));
        return !readFailed() && finish();
    }

    std::mutex mutex;
    std::condition_variable workReady, jobDone, jobWritten;
    std::deque<Job*> pending;                  // read, waiting for a worker
    std::deque<std::unique_ptr<Job>> inFlight; // in input order, until written
    std::vector<std::unique_ptr<Job>> spare;   // written, ready to be filled again
    bool closing = false;
    bool allRead = false;
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < threads; ++k) {
        workers.emplace_back([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                workReady.wait(lock, [&] { return closing || !pending.empty(); });
                if (pending.empty()) {
                    return;
                }
                Job* job = pending.front();
                pending.pop_front();
                lock.unlock();
                runJob(command, *job);
                lock.lock();
                job->done = true;
                jobDone.notify_all();
            }
        });
    }
    // Output is written on a thread of its own, so that writing one chunk and reading the
    // next go on at the same time (a parse writes nearly three times what it reads).
    std::thread writer([&] {
        Output output;
        std::unique_lock lock(mutex);
        for (;;) {
            jobDone.wait(lock, [&] { return inFlight.empty() ? allRead : inFlight.front()->done; });
            if (inFlight.empty()) {
                return;
            }
            std::unique_ptr<Job> job = std::move(inFlight.front());
            inFlight.pop_front();
            lock.unlock();
            writeFailed = writeFailed || !output.write(job->output);
            lock.lock();
            job->done = false;
            spare.push_back(std::move(job));
            jobWritten.notify_all();
        }
    });
    const std::size_t maxInFlight = 2 * threads;
    auto submit = [&](std::unique_ptr<Job> job) {
        std::unique_lock lock(mutex);
        jobWritten.wait(lock, [&] { return inFlight.size() < maxInFlight; });
        pending.push_back(job.get());
        inFlight.push_back(std::move(job));
        workReady.notify_one();
    };
    submit(std::move(first));
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(mutex);
            if (!spare.empty()) {
                job = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!job) {
            job = std::make_unique<Job>();
        }
        if (!reader.next(options.chunkBytes, *job)) {
            break;
        }
        submit(std::move(job));
    }
    {
        std::lock_guard lock(mutex);
        allRead = true;
        jobDone.notify_all();
    }
    writer.join();
    {
        std::lock_guard lock(mutex);
        closing = true;
        workReady.notify_all();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return !readFailed() && finish();
}

} // namespace driftwell::cli
