#pragma once
// A plain Executor for programs without a GUI event loop: the thread that calls run() is the
// main thread; background work runs on a pool that grows when all its threads are busy.

#include "base/executor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace driftwell::base {

class RunLoopExecutor final : public Executor {
public:
    RunLoopExecutor() = default;
    // Stops the loop, discards background work not yet started and waits for the running
    // tasks, which must not block forever.
    ~RunLoopExecutor() override;

    RunLoopExecutor(const RunLoopExecutor&) = delete;
    RunLoopExecutor& operator=(const RunLoopExecutor&) = delete;

    // All thread-safe.
    void postToMain(std::function<void()> fn) override;
    TimerHandle startTimer(std::chrono::milliseconds interval, std::function<void()> fn) override;
    void cancelTimer(TimerHandle handle) override;
    void runInBackground(std::function<void()> fn) override;

    // Runs posted work and due timers on the calling thread until stop(). A timer that falls
    // behind skips the firings it missed.
    void run();
    // Any thread: run() returns once the task in progress ends; once stopped, run() returns at
    // once.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        Clock::duration interval;
        std::shared_ptr<std::function<void()>> fn;
    };

    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::deque<std::function<void()>> posted_;
    std::map<TimerHandle, Timer> timers_;
    TimerHandle nextHandle_ = 1;

    std::mutex poolMutex_;
    std::condition_variable poolWake_;
    bool poolStopping_ = false;
    std::size_t idleWorkers_ = 0;
    std::deque<std::function<void()>> backgroundTasks_;
    std::vector<std::thread> workers_;
};

} // namespace driftwell::base
