#include "ordered_chunk_runner.h"

#include "base/utf8.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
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
    std::unique_ptr<char[]> input; // raw bytes: whole lines
    std::size_t capacity = 0;
    std::size_t length = 0;
    std::string output;
    bool done = false;

    std::string_view text() const { return {input.get(), length}; }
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
    command.run(validText(job.text(), scratch), job.output);
}

class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Fills job with the next chunk of whole lines (the last one may lack its line feed);
    // false at the end of the input or on a read error (error() tells).
    bool next(std::size_t chunkBytes, Job& job) {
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

bool writeOut(const std::string& text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

} // namespace

ChunkRunOptions chunkRunOptionsFromEnvironment() {
    ChunkRunOptions options;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    options.threads =
        sizeFromEnvironment("DRIFTWELL_CLI_THREADS", std::min<std::size_t>(cores, 8), 1);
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

    Reader reader(fd);
    bool writeFailed = false;
    auto readFailed = [&] {
        if (reader.error() != 0) {
            *error = "cannot read " + path + ": " + std::strerror(reader.error());
            return true;
        }
        return false;
    };
    auto finish = [&]() {
        if (std::fflush(stdout) != 0) {
            writeFailed = true;
        }
        if (writeFailed) {
            *error = "cannot write to standard output";
            return false;
        }
        return true;
    };

    auto first = std::make_unique<Job>();
    if (!reader.next(options.chunkBytes, *first)) {
        return !readFailed() && finish();
    }
    const std::size_t threads = command.light ? 1 : options.threads;
    if (threads <= 1 || reader.atEnd()) {
        // A small input, or one thread: no workers.
        std::unique_ptr<Job> job = std::move(first);
        do {
            runJob(command, *job);
            writeFailed = writeFailed || !writeOut(job->output);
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
        std::unique_lock lock(mutex);
        for (;;) {
            jobDone.wait(lock, [&] { return inFlight.empty() ? allRead : inFlight.front()->done; });
            if (inFlight.empty()) {
                return;
            }
            std::unique_ptr<Job> job = std::move(inFlight.front());
            inFlight.pop_front();
            lock.unlock();
            writeFailed = writeFailed || !writeOut(job->output);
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
