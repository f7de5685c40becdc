/*
 * Runs the real executor on real threads and time: run() works through posted tasks on the calling
 * thread and returns once stop() has been called. The tests stop the loop from a posted task, from
 * a timer and from another thread. If the expected stop never came, run() would not return and the
 * test would hang instead of failing. A stop is lasting, so a later run() does no work.
 */
#include "base/run_loop_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace driftwell::base {
namespace {

using namespace std::chrono_literals;

TEST(RunLoopExecutor, RunsPostedWorkInOrderOnTheRunThreadUntilStopped) {
    RunLoopExecutor executor;
    std::vector<int> order;
    const auto runThread = std::this_thread::get_id();
    bool allOnRunThread = true;
    for (int i = 0; i < 5; ++i) {
        executor.postToMain([&, i] {
            order.push_back(i);
            allOnRunThread = allOnRunThread && std::this_thread::get_id() == runThread;
            if (i == 2) {
                // Posted while tasks 3 and 4 are already queued, so 99 comes last and the stop
                // cannot cut them off.
                executor.postToMain([&] {
                    order.push_back(99);
                    executor.stop();
                });
            }
        });
    }
    executor.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
    EXPECT_TRUE(allOnRunThread);
    executor.run(); // stopped: returns at once
}

TEST(RunLoopExecutor, BackgroundWorkRunsElsewhereAndPostsBack) {
    RunLoopExecutor executor;
    const auto runThread = std::this_thread::get_id();
    std::atomic<int> offMainThread{0};
    int results = 0;
    constexpr int kTasks = 8;
    // Blocked tasks must not keep the others from running: every task waits for all.
    std::atomic<int> started{0};
    for (int i = 0; i < kTasks; ++i) {
        executor.runInBackground([&] {
            if (std::this_thread::get_id() != runThread) {
                ++offMainThread;
            }
            started.fetch_add(1);
            started.notify_all();
            // wait(seen) blocks while the value still equals seen, so the loop reloads it after
            // each wake. No task gets past here until all eight have started, which takes eight at
            // the same time.
            for (int seen = started.load(); seen < kTasks; seen = started.load()) {
                started.wait(seen);
            }
            // results can be a plain int because it is changed only on the run thread. The eighth
            // result stops the loop.
            executor.postToMain([&] {
                if (++results == kTasks) {
                    executor.stop();
                }
            });
        });
    }
    executor.run();
    EXPECT_EQ(results, kTasks);
    EXPECT_EQ(offMainThread.load(), kTasks);
}

TEST(RunLoopExecutor, TimersRepeatUntilCancelled) {
    RunLoopExecutor executor;
    int fast = 0;
    int cancelledFirings = 0;
    TimerHandle cancelled = executor.startTimer(1ms, [&] { ++cancelledFirings; });
    EXPECT_NE(cancelled, kNoTimer);
    executor.cancelTimer(cancelled);
    executor.cancelTimer(cancelled); // unknown handles are ignored
    TimerHandle handle = kNoTimer;
    handle = executor.startTimer(1ms, [&] {
        if (++fast == 3) {
            executor.cancelTimer(handle);
            // Nothing else is pending: if the timer fired again the count would show it.
            executor.startTimer(5ms, [&] { executor.stop(); });
        }
    });
    executor.run();
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(cancelledFirings, 0);
}

TEST(RunLoopExecutor, StopFromAnotherThreadWakesTheLoop) {
    RunLoopExecutor executor;
    std::thread stopper;
    executor.postToMain([&] { stopper = std::thread([&] { executor.stop(); }); });
    executor.run(); // idle once the task has run: only the stop can end it
    // The task that assigns stopper runs on this thread, so the assignment is complete before
    // run() can return and the thread is joinable here.
    stopper.join();
    bool ranAfterStop = false;
    executor.postToMain([&] { ranAfterStop = true; });
    executor.run();
    EXPECT_FALSE(ranAfterStop);
}

} // namespace
} // namespace driftwell::base
