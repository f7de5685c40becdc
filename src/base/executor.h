#pragma once
// The threading seams of the core: a main loop, repeating main-thread timers and a
// background pool. The desktop program implements it over its event loop, tests drive a
// deterministic one by hand, and the command-line tool runs a plain loop.

#include <chrono>
#include <cstdint>
#include <functional>

namespace driftwell::base {

using TimerHandle = std::uint64_t;
inline constexpr TimerHandle kNoTimer = 0;

class Executor {
public:
    virtual ~Executor() = default;

    // Queues fn to run on the main thread on a later turn of its loop (never inline).
    virtual void postToMain(std::function<void()> fn) = 0;

    // A repeating main-thread timer: first fires one interval after it is started, then
    // every interval until cancelled. Never returns kNoTimer.
    virtual TimerHandle startTimer(std::chrono::milliseconds interval, std::function<void()> fn) = 0;

    // Cancels a timer; unknown or already-cancelled handles are ignored. After it returns
    // on the main thread the timer's function is not called again.
    virtual void cancelTimer(TimerHandle handle) = 0;

    // Runs fn on some background thread.
    virtual void runInBackground(std::function<void()> fn) = 0;
};

} // namespace driftwell::base
