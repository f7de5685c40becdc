#include "adb/stream_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace driftwell::adb {

// Shared with the thread, so that a stop() from inside a callback can let the thread finish on
// its own after the object is gone.
struct StreamReader::State {
    int fd = -1;
    int wakeFd = -1;
    std::function<void(std::string)> onData;
    std::function<void()> onEnd;
    std::function<bool()> mayRead;
    std::atomic<bool> stopped{false};
    std::mutex stopMutex; // serialises stop() callers
    std::thread thread;

    ~State() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    static void run(const std::shared_ptr<State>& state) {
        // One buffer for every read; each chunk handed on is a copy of just the bytes read. A
        // chunk that kept the buffer's capacity would hold 64 KiB for a read of a few hundred
        // bytes until it is parsed: a backlog of them takes far more memory than it counts.
        std::string buffer(kReadSize, '\0');
        for (;;) {
            // Paused: wait only for stop(), and ask again shortly.
            const bool paused = state->mayRead && !state->mayRead();
            pollfd fds[2] = {{state->wakeFd, POLLIN, 0}, {state->fd, POLLIN, 0}};
            const int ready = ::poll(fds, paused ? 1 : 2, paused ? kPauseCheckMilliseconds : -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break; // cannot wait any more: treated as a read error
            }
            if (state->stopped.load() || fds[0].revents != 0) {
                return;
            }
            if (paused || fds[1].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(state->fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            if (state->stopped.load()) {
                return;
            }
            state->onData(std::string(buffer.data(), static_cast<std::size_t>(got)));
        }
        if (!state->stopped.load()) {
            state->onEnd();
        }
    }
};

StreamReader::StreamReader(int fd, std::function<void(std::string)> onData,
                           std::function<void()> onEnd, std::function<bool()> mayRead)
    : state_(std::make_shared<State>()) {
    state_->fd = fd;
    state_->onData = std::move(onData);
    state_->onEnd = std::move(onEnd);
    state_->mayRead = std::move(mayRead);
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd < 0 || fd < 0) {
        // Nothing can be read: report the end at once, as a read error would.
        state_->thread = std::thread([state = state_] {
            if (!state->stopped.load()) {
                state->onEnd();
            }
        });
        return;
    }
    state_->thread = std::thread(&State::run, state_);
}

StreamReader::~StreamReader() {
    stop();
}

void StreamReader::stop() {
    std::lock_guard lock(state_->stopMutex);
    state_->stopped.store(true);
    if (!state_->thread.joinable()) {
        return;
    }
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach(); // inside a callback: the thread ends when it returns
        return;
    }
    if (state_->wakeFd >= 0) {
        const std::uint64_t one = 1;
        while (::write(state_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    state_->thread.join();
}

} // namespace driftwell::adb
