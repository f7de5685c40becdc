#pragma once
// Reads a descriptor on a thread of its own and hands every chunk to a callback: the readable-data
// notification of a log stream.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace driftwell::adb {

class StreamReader {
public:
    static constexpr std::size_t kReadSize = 64 * 1024;

    // How often a paused reader asks again whether it may read.
    static constexpr int kPauseCheckMilliseconds = 2;

    // Reads fd on its own thread: onData for every read of at least one byte, onEnd once at end
    // of stream or on a read error. Does not own fd. While mayRead (when given) says false the
    // reader leaves fd unread, so that the writer's side fills up and waits: the flow control
    // of a pipe or socket, when what was read has not been consumed yet.
    StreamReader(int fd, std::function<void(std::string)> onData, std::function<void()> onEnd,
                 std::function<bool()> mayRead = {});
    // stop().
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Wakes the thread at once; after it returns no callback runs. From one of its own callbacks
    // it only prevents later callbacks. Idempotent.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace driftwell::adb
