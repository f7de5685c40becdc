/*
 * Exercises an executor that queues calls for the main thread, runs tasks on background threads
 * and repeats timers. The tests run on the thread that drives the Qt event loop, and posted calls
 * and timer ticks arrive only while that loop runs. A test therefore schedules work, pumps the
 * loop with spinUntil or spinFor, and then compares counters. Counters touched by background
 * threads are atomic, while plain variables are changed by calls delivered on the main thread.
 * Tests with background tasks declare the captured state before the executor, so that it outlives
 * the executor's destructor, which waits for running work.
 */
#include "ui/qt_executor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace driftwell::ui {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds (true) or a generous deadline passes (false).
template <typename Condition> bool spinUntil(Condition condition) {
    // The condition is evaluated on the calling thread between rounds of events, so it may read
    // plain variables that posted calls change.
    return QTest::qWaitFor(condition, 10000);
}

// Runs the event loop for a while, for checks that something does not happen.
void spinFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        // Handles what is pending, for about 5 ms at most; the short sleep after it keeps the loop
        // from using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

TEST(QtExecutor, PostedCallsRunLaterInOrder) {
    QtExecutor executor;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        // The index is copied because the call runs after the loop has ended.
        executor.postToMain([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(order.empty()); // never inline
    // Stops the test if calls are missing, since the loop below indexes all 100 entries.
    ASSERT_TRUE(spinUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(QtExecutor, BackgroundWorkRunsOffMainAndPostsBack) {
    QThread* const mainThread = QThread::currentThread();
    constexpr int kTasks = 40;
    std::atomic<int> ranOffMain{0};
    std::vector<int> results;
    std::vector<int> sequence;
    bool allOnMain = true;
    QtExecutor executor; // after the state its tasks use, so it goes first
    for (int i = 0; i < kTasks; ++i) {
        executor.runInBackground([&, i] {
            if (QThread::currentThread() != mainThread) {
                ++ranOffMain;
            }
            const int square = i * i;
            // The square is copied because the task's local variable may be gone when the main
            // thread gets to this call.
            executor.postToMain([&, square] {
                allOnMain = allOnMain && QThread::currentThread() == mainThread;
                results.push_back(square);
            });
        });
    }
    // Tasks may finish in any order, so only the number of results is checked, not their sequence.
    ASSERT_TRUE(spinUntil([&] { return results.size() == kTasks; }));
    // Each task counts itself before it posts back, so the count is final once all 40 results have
    // arrived.
    EXPECT_EQ(ranOffMain.load(), kTasks);
    EXPECT_TRUE(allOnMain);
    // Calls posted from one thread keep their order.
    executor.runInBackground([&] {
        for (int i = 0; i < 50; ++i) {
            executor.postToMain([&sequence, i] { sequence.push_back(i); });
        }
    });
    ASSERT_TRUE(spinUntil([&] { return sequence.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(sequence[static_cast<std::size_t>(i)], i);
    }
}

TEST(QtExecutor, BlockingTasksDoNotStarveEachOther) {
    // Eight tasks that each wait for all eight to have started: only a pool that runs them
    // side by side lets every one see the others.
    constexpr int kTasks = 8;
    std::atomic<int> started{0};
    std::atomic<int> sawAll{0};
    std::atomic<int> finished{0};
    QtExecutor executor;
    // With fewer threads than tasks the wait below could not succeed, so this fails early instead
    // of after the deadline.
    ASSERT_GE(executor.backgroundThreadCount(), kTasks);
    for (int i = 0; i < kTasks; ++i) {
        executor.runInBackground([&] {
            ++started;
            // Bounds the wait: if some tasks do not start, the others still end and the executor
            // can be destroyed.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (started.load() < kTasks && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            if (started.load() == kTasks) {
                ++sawAll;
            }
            // Raised last, so that sawAll is complete once the main thread sees eight finished
            // tasks.
            ++finished;
        });
    }
    ASSERT_TRUE(spinUntil([&] { return finished.load() == kTasks; }));
    EXPECT_EQ(sawAll.load(), kTasks);
}

TEST(QtExecutor, TimersRepeatUntilCancelled) {
    QtExecutor executor;
    int ticks = 0;
    const auto handle = executor.startTimer(2ms, [&] { ++ticks; });
    EXPECT_NE(handle, base::kNoTimer);
    EXPECT_EQ(ticks, 0); // the first firing is one interval away
    ASSERT_TRUE(spinUntil([&] { return ticks >= 3; }));
    executor.cancelTimer(handle);
    // No events are handled between the cancel and this copy, so a later increase can only come
    // from a tick delivered after cancelling. The 40 ms below span about twenty intervals of 2 ms.
    const int atCancel = ticks;
    spinFor(40);
    EXPECT_EQ(ticks, atCancel);

    // Cancelling again, unknown handles and kNoTimer are ignored; handles are not reused.
    executor.cancelTimer(handle);
    executor.cancelTimer(base::kNoTimer);
    executor.cancelTimer(987654);
    const auto next = executor.startTimer(1ms, [] {});
    EXPECT_NE(next, handle);
    EXPECT_NE(next, base::kNoTimer);
    executor.cancelTimer(next);
}

TEST(QtExecutor, TimerCancelledFromInsideItsCallbackStops) {
    QtExecutor executor;
    int ticks = 0;
    int otherTicks = 0;
    // The callback captures the handles by reference, because their values are known only once
    // startTimer has returned. That works since the first firing has to wait for the event loop.
    base::TimerHandle self = base::kNoTimer;
    base::TimerHandle other = base::kNoTimer;
    other = executor.startTimer(1ms, [&] { ++otherTicks; });
    self = executor.startTimer(1ms, [&] {
        ++ticks;
        if (ticks == 2) {
            executor.cancelTimer(self);
            executor.cancelTimer(other);
        }
    });
    ASSERT_TRUE(spinUntil([&] { return ticks >= 2; }));
    // How often the other timer fired before the second tick depends on timing, so its count is
    // compared with a copy and not with a fixed number.
    const int otherAtCancel = otherTicks;
    spinFor(40);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(otherTicks, otherAtCancel);
}

TEST(QtExecutor, TimersStartedAndCancelledFromBackgroundThreads) {
    QThread* const mainThread = QThread::currentThread();
    std::atomic<base::TimerHandle> handle{base::kNoTimer};
    std::atomic<int> ticks{0};
    std::atomic<bool> offMainTick{false};
    std::atomic<bool> cancelled{false};
    std::atomic<int> neverTicks{0};
    std::atomic<bool> done{false};
    QtExecutor executor;
    executor.runInBackground([&] {
        handle = executor.startTimer(1ms, [&] {
            if (QThread::currentThread() != mainThread) {
                offMainTick = true;
            }
            ++ticks;
        });
    });
    ASSERT_TRUE(spinUntil([&] { return ticks.load() >= 2; }));
    EXPECT_FALSE(offMainTick.load());

    executor.runInBackground([&] {
        executor.cancelTimer(handle.load());
        cancelled = true;
    });
    ASSERT_TRUE(spinUntil([&] { return cancelled.load(); }));
    // Ticks are made on this thread, so none can slip in between seeing the flag and taking this
    // copy.
    const int atCancel = ticks.load();
    spinFor(40);
    EXPECT_EQ(ticks.load(), atCancel);

    // Started and cancelled off the main thread before the loop could set it up: never fires.
    executor.runInBackground([&] {
        const auto h = executor.startTimer(1ms, [&] { ++neverTicks; });
        executor.cancelTimer(h);
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    spinFor(40);
    EXPECT_EQ(neverTicks.load(), 0);
}

TEST(QtExecutor, DestructorWaitsForWorkAndStopsTimersAndPostedCalls) {
    std::atomic<bool> backgroundDone{false};
    int ticks = 0;
    bool postedRan = false;
    {
        // The scope closes without running the event loop, so the destructor meets a live timer,
        // an unfinished task and a queued call all at once.
        QtExecutor executor;
        executor.startTimer(1ms, [&] { ++ticks; });
        executor.runInBackground([&] {
            std::this_thread::sleep_for(30ms);
            backgroundDone = true;
        });
        executor.postToMain([&] { postedRan = true; });
    }
    EXPECT_TRUE(backgroundDone.load());
    // Gives a leftover timer or queued call the chance to show itself. The variables it would
    // change live outside the inner scope, so it would alter a count and not touch dead memory.
    spinFor(40);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(postedRan);
}

} // namespace
} // namespace driftwell::ui
