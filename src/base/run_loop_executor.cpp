/*
 * Runs posted tasks and timers on the thread inside run(), and background tasks on worker threads
 * started on demand. The two halves share nothing: mutex_ and wake_ guard the loop's queue and
 * timers, poolMutex_ and poolWake_ the pool. Both release their mutex while a task runs, so a task
 * may itself post, start or cancel.
 */
#include "base/run_loop_executor.h"

#include <algorithm>
#include <utility>

namespace driftwell::base {

RunLoopExecutor::~RunLoopExecutor() {
    stop();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(poolMutex_);
        poolStopping_ = true;
        backgroundTasks_.clear();
        // Moved out so that the joins below happen without poolMutex_, which each worker needs in
        // order to leave its wait.
        workers.swap(workers_);
    }
    poolWake_.notify_all();
    for (std::thread& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void RunLoopExecutor::postToMain(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

TimerHandle RunLoopExecutor::startTimer(std::chrono::milliseconds interval,
                                        std::function<void()> fn) {
    // At least 1 ms: a timer with a period of zero would be due on every pass, and posted tasks
    // would never get their turn.
    const Clock::duration period = std::max(interval, std::chrono::milliseconds(1));
    TimerHandle handle;
    {
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
        timers_.emplace(handle, Timer{Clock::now() + period, period,
                                      std::make_shared<std::function<void()>>(std::move(fn))});
    }
    // The loop may be sleeping towards a later due time than the new timer's, so it has to look
    // again.
    wake_.notify_one();
    return handle;
}

void RunLoopExecutor::cancelTimer(TimerHandle handle) {
    std::lock_guard lock(mutex_);
    timers_.erase(handle);
}

void RunLoopExecutor::runInBackground(std::function<void()> fn) {
    std::lock_guard lock(poolMutex_);
    if (poolStopping_) {
        return;
    }
    backgroundTasks_.push_back(std::move(fn));
    // The queue already includes the new task. With one idle worker and two queued tasks, 1 >= 2
    // fails and a thread is added, since the idle one is taken by the first task.
    if (idleWorkers_ >= backgroundTasks_.size()) {
        poolWake_.notify_one();
    } else {
        workers_.emplace_back([this] { workerLoop(); });
    }
}

void RunLoopExecutor::workerLoop() {
    std::unique_lock lock(poolMutex_);
    for (;;) {
        ++idleWorkers_;
        poolWake_.wait(lock, [this] { return poolStopping_ || !backgroundTasks_.empty(); });
        --idleWorkers_;
        if (poolStopping_) {
            return;
        }
        std::function<void()> task = std::move(backgroundTasks_.front());
        backgroundTasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr; // release what the task captured before waiting again
        lock.lock();
    }
}

void RunLoopExecutor::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        const Clock::time_point now = Clock::now();
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The strict comparison keeps the lower handle on a tie, which is the timer started
            // first.
            if (next == timers_.end() || it->second.due < next->second.due) {
                next = it;
            }
        }
        if (next != timers_.end() && next->second.due <= now) {
            Timer& timer = next->second;
            timer.due += timer.interval;
            // Skips missed firings. With a period of 10, a due time of 100 and now at 135, 110 is
            // already past, so the next is 145.
            if (timer.due <= now) {
                timer.due = now + timer.interval;
            }
            // A copy of the pointer keeps the function alive if it cancels its own timer while
            // running.
            const std::shared_ptr<std::function<void()>> fn = timer.fn;
            lock.unlock();
            (*fn)();
            lock.lock();
            continue;
        }
        if (!posted_.empty()) {
            std::function<void()> task = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            task();
            // Releases the captures while unlocked, as their destructors may call back into this
            // executor.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (next == timers_.end()) {
            // An early wake-up is harmless, because the loop examines everything again.
            wake_.wait(lock);
        } else {
            const Clock::time_point due = next->second.due; // next may go while unlocked
            wake_.wait_until(lock, due);
        }
    }
}

void RunLoopExecutor::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the change cannot fall between the loop's test and its wait and
        // go unnoticed.
        stopped_ = true;
    }
    wake_.notify_all();
}

} // namespace driftwell::base
