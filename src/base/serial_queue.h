#pragma once
// A serial work queue: one worker thread running tasks one at a time, in the order queued.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace driftwell::base {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Tasks not yet started are discarded; a running task is waited for, unless the queue
    // is destroyed from its own worker thread, which then finishes on its own.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues task; false (and nothing queued) once the queue is being destroyed.
    bool async(std::function<void()> task);
    // Runs task on the queue after everything queued before it and waits for it.
    // Must not be called from the queue's own thread.
    void sync(const std::function<void()>& task);
    bool isCurrent() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace driftwell::base
