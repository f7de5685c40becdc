/*
 * Hands tasks from any thread to one worker through a mutex-guarded deque. The worker and the
 * queue object share ownership of the state, so a worker detached by the destructor can still read
 * the stopping flag after the object is gone.
 */
#include "base/serial_queue.h"

#include <future>
#include <pthread.h>

namespace driftwell::base {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_] { run(state); });
    // Thread names are limited to 15 bytes; keep the most telling end of the label.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(worker_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->tasks.clear();
    }
    state_->wake.notify_all();
    // A thread cannot join itself, so a queue destroyed by one of its own tasks lets the worker
    // go.
    if (isCurrent()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

bool SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return false;
        }
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
    return true;
}

// The lambda may refer to locals because this call stays until the task has run. If async()
// refuses, it returns without running the task.
void SerialQueue::sync(const std::function<void()>& task) {
    std::promise<void> done;
    auto finished = done.get_future();
    if (async([&] {
            task();
            done.set_value();
        })) {
        finished.wait();
    }
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

void SerialQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        // Declared inside the loop, so what the task captured is released before the next wait and
        // without the mutex held.
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->stopping) {
                return;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
}

} // namespace driftwell::base
