#pragma once
// A deterministic Executor for tests: the test runs the main loop, moves a manual clock and
// decides when background work runs, so timing behaviour is tested without sleeping.

#include "base/executor.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace driftwell::support {

class ManualExecutor final : public base::Executor {
public:
    // Threads: each task on a thread of its own, joined when the executor goes (for work that
    // may block on a peer that stopped answering).
    enum class Background { Queued, Inline, Threads };

    explicit ManualExecutor(Background background = Background::Queued) : background_(background) {}
    // joinBackground().
    ~ManualExecutor() override;
    // Threads: waits for every thread started so far.
    void joinBackground();

    // Thread-safe, like the interface requires.
    void postToMain(std::function<void()> fn) override;
    base::TimerHandle startTimer(std::chrono::milliseconds interval,
                                 std::function<void()> fn) override;
    void cancelTimer(base::TimerHandle handle) override;
    // Queued: kept until runBackground(). Inline: run at once on the calling thread. Threads: on
    // a new thread.
    void runInBackground(std::function<void()> fn) override;

    // The calling thread is the main thread while these run.
    // Runs posted work, including work posted meanwhile, until none is left; gives the count.
    std::size_t runPending();
    // Moves the clock forward by delta: runs posted work, then fires each timer that falls due,
    // in time order (ties in the order started), re-arming it and running posted work after
    // each firing. Gives the number of timer firings.
    std::size_t advance(std::chrono::milliseconds delta);
    // Runs queued background work, including work queued meanwhile; gives the count.
    std::size_t runBackground();
    // For tests whose work also runs on real threads: turn after turn, runs queued background
    // work and moves the clock forward by step, pausing a millisecond of real time, until done()
    // holds or limit of real time has passed. False on time-out.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step,
                      std::chrono::milliseconds limit);

    std::chrono::milliseconds now() const;
    std::size_t pendingCount() const;
    std::size_t backgroundCount() const;
    std::size_t activeTimerCount() const;

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        std::shared_ptr<std::function<void()>> fn;
    };

    const Background background_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void()>> backgroundTasks_;
    std::map<base::TimerHandle, Timer> timers_;
    base::TimerHandle nextHandle_ = 1;
    std::vector<std::thread> threads_;
};

} // namespace driftwell::support
