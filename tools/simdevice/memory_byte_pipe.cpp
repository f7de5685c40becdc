/*
 * Connects two byte pipes through one shared Channel, which holds a queue of writes for each
 * direction. A write adds a string to the other side's queue, and a read waits for its own queue
 * or for the close. One mutex and one condition variable serve both directions.
 */
#include "memory_byte_pipe.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace driftwell::simdevice {

namespace {

// What both ends share: one queue of writes per direction.
struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    // Indexed by the side that reads: side 0 takes from toEnd[0] and writes to toEnd[1].
    std::deque<std::string> toEnd[2];
    // How much of the front string of each queue has been read; back to 0 whenever that string is
    // removed.
    std::size_t readOffset[2] = {0, 0};
    bool closed = false;
};

class MemoryBytePipe final : public BytePipe {
public:
    MemoryBytePipe(std::shared_ptr<Channel> channel, int side)
        : channel_(std::move(channel)), side_(side) {}
    // Wakes a peer blocked in read, which would otherwise wait forever.
    ~MemoryBytePipe() override { close(); }

    std::size_t read(char* buffer, std::size_t capacity) override {
        if (capacity == 0) {
            return 0;
        }
        std::unique_lock lock(channel_->mutex);
        auto& queue = channel_->toEnd[side_];
        channel_->changed.wait(lock, [&] { return !queue.empty() || channel_->closed; });
        // Tested before closed matters, so data written before the close is still delivered.
        if (queue.empty()) {
            return 0;
        }
        std::size_t& offset = channel_->readOffset[side_];
        const std::string& front = queue.front();
        // With a front string of 10 bytes and a capacity of 4, three reads give 4, 4 and 2.
        const std::size_t take = std::min(capacity, front.size() - offset);
        std::copy_n(front.data() + offset, take, buffer);
        offset += take;
        if (offset == front.size()) {
            queue.pop_front();
            offset = 0;
        }
        return take;
    }

    bool write(std::string_view bytes) override {
        // An empty string in the queue would make read return 0, which means the end of the pipe.
        if (bytes.empty()) {
            return true;
        }
        {
            std::lock_guard lock(channel_->mutex);
            if (channel_->closed) {
                return false;
            }
            channel_->toEnd[1 - side_].emplace_back(bytes);
        }
        channel_->changed.notify_all();
        return true;
    }

    void close() override {
        {
            std::lock_guard lock(channel_->mutex);
            channel_->closed = true;
        }
        channel_->changed.notify_all();
    }

private:
    std::shared_ptr<Channel> channel_;
    int side_;
};

} // namespace

std::pair<std::unique_ptr<BytePipe>, std::unique_ptr<BytePipe>> makeMemoryPipePair() {
    auto channel = std::make_shared<Channel>();
    return {std::make_unique<MemoryBytePipe>(channel, 0),
            std::make_unique<MemoryBytePipe>(channel, 1)};
}

} // namespace driftwell::simdevice
