/*
 * Runs posted functions, timers and background tasks under a test's control, with a clock that
 * moves in advance() alone. Calls that post, start or queue store the function under one mutex;
 * runPending(), advance() and runBackground() take functions out and call them with the mutex
 * free, so a function may itself post, start or cancel. advance() also drains posted work, while
 * queued background tasks wait for runBackground() or advanceUntil().
 */
#include "support/manual_executor.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace driftwell::support {

void ManualExecutor::postToMain(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
}

base::TimerHandle ManualExecutor::startTimer(std::chrono::milliseconds interval,
                                             std::function<void()> fn) {
    // A zero interval would fire forever within one advance().
    const auto period = std::max(interval, std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    const base::TimerHandle handle = nextHandle_++;
    // The first firing comes one full period after the current manual time, not at once.
    timers_.emplace(handle, Timer{now_ + period, period,
                                  std::make_shared<std::function<void()>>(std::move(fn))});
    return handle;
}

void ManualExecutor::cancelTimer(base::TimerHandle handle) {
    std::lock_guard lock(mutex_);
    timers_.erase(handle);
}

ManualExecutor::~ManualExecutor() {
    joinBackground();
}

void ManualExecutor::joinBackground() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it: a running task may call postToMain(),
        // which needs the mutex, and would otherwise never finish.
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void ManualExecutor::runInBackground(std::function<void()> fn) {
    if (background_ == Background::Inline) {
        fn();
        return;
    }
    if (background_ == Background::Threads) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(fn));
        return;
    }
    std::lock_guard lock(mutex_);
    backgroundTasks_.push_back(std::move(fn));
}

std::size_t ManualExecutor::runPending() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                return count;
            }
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
        ++count;
    }
}

// With timers of 100 ms and 250 ms started at 0, advance(300) fires at 100, 200, 250 and 300,
// returns 4 and leaves the clock at 300.
std::size_t ManualExecutor::advance(std::chrono::milliseconds delta) {
    runPending();
    std::size_t fired = 0;
    std::chrono::milliseconds target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + delta;
    }
    for (;;) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(mutex_);
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // The strict comparison keeps the first of several equal due times, and the map is
                // ordered by handle, so the timer started earlier wins. The scan is repeated after
                // each firing because the callback may have changed the map.
                if (it->second.due <= target &&
                    (next == timers_.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == timers_.end()) {
                now_ = target;
                return fired;
            }
            // The clock stands at the due time during the callback, so now() and timers started
            // there count from that moment and not from target.
            now_ = next->second.due;
            // Re-armed before the call, as the callback may cancel the timer and make this
            // iterator invalid.
            next->second.due += next->second.interval;
            fn = next->second.fn; // kept alive even if the timer cancels itself
        }
        (*fn)();
        ++fired;
        runPending();
    }
}

std::size_t ManualExecutor::runBackground() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (backgroundTasks_.empty()) {
                return count;
            }
            fn = std::move(backgroundTasks_.front());
            backgroundTasks_.pop_front();
        }
        fn();
        ++count;
    }
}

std::chrono::milliseconds ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
}

std::size_t ManualExecutor::backgroundCount() const {
    std::lock_guard lock(mutex_);
    return backgroundTasks_.size();
}

std::size_t ManualExecutor::activeTimerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

bool ManualExecutor::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step,
                                  std::chrono::milliseconds limit) {
    // Measured in real time, unlike step, because the threads being waited for do not follow the
    // manual clock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        runBackground();
        advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace driftwell::support
