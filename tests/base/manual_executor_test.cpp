/*
 * Pins the order in which the hand-driven executor runs work. Queued work waits until the test
 * calls advance, runPending or runBackground, and time is a counter that stands still between
 * advances. That lets the tests name exact milliseconds and counts without sleeping. Timers repeat
 * at their interval until cancelled.
 */
#include "support/manual_executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driftwell::support {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, TimersFireInTimeOrderAndReArm) {
    ManualExecutor executor;
    std::vector<std::string> log;
    // Logs the executor's time as seen inside the callback, so an entry such as b@30 proves that
    // now() stands at the due time during a firing, not at the end of the advance.
    auto at = [&](const char* name) {
        return [&, name] {
            log.push_back(name + std::string("@") + std::to_string(executor.now().count()));
        };
    };
    executor.startTimer(100ms, at("a"));
    executor.startTimer(30ms, at("b"));
    executor.startTimer(100ms, at("c")); // same time as a: started later, fires later
    EXPECT_EQ(executor.advance(99ms), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"b@30", "b@60", "b@90"}));
    log.clear();
    // Time goes from 99 to 199: a and c fire at 100, b at 120, 150 and 180. The next firings, at
    // 200 and 210, lie past the end.
    EXPECT_EQ(executor.advance(100ms), 5u);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "c@100", "b@120", "b@150", "b@180"}));
    EXPECT_EQ(executor.now(), 199ms);
}

TEST(ManualExecutor, CancelStopsATimerEvenFromItsOwnFiring) {
    ManualExecutor executor;
    int firings = 0;
    base::TimerHandle handle = base::kNoTimer;
    // The callback captures handle by reference, since startTimer returns its value only after the
    // lambda is built.
    handle = executor.startTimer(10ms, [&] {
        ++firings;
        executor.cancelTimer(handle);
    });
    executor.advance(100ms);
    EXPECT_EQ(firings, 1);
    EXPECT_EQ(executor.activeTimerCount(), 0u);
}

TEST(ManualExecutor, PostedWorkRunsOnlyWhenTheTestTurnsTheLoop) {
    ManualExecutor executor;
    std::vector<int> order;
    executor.postToMain([&] {
        order.push_back(1);
        executor.postToMain([&] { order.push_back(3); });
    });
    executor.postToMain([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // The count includes work posted during the run, which joins the back of the queue.
    EXPECT_EQ(executor.runPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Work posted by a timer runs before the next firing.
    order.clear();
    executor.startTimer(10ms, [&] {
        order.push_back(10);
        executor.postToMain([&] { order.push_back(11); });
    });
    // Firings fall at 10 and 20, so a timer due exactly at the end still fires.
    executor.advance(20ms);
    EXPECT_EQ(order, (std::vector<int>{10, 11, 10, 11}));
}

TEST(ManualExecutor, BackgroundWorkQueuedOrInline) {
    ManualExecutor queued;
    int ran = 0;
    queued.runInBackground([&] {
        ++ran;
        queued.runInBackground([&] { ++ran; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(queued.backgroundCount(), 1u);
    EXPECT_EQ(queued.runBackground(), 2u);
    EXPECT_EQ(ran, 2);

    ManualExecutor inlined(ManualExecutor::Background::Inline);
    inlined.runInBackground([&] { ++ran; });
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(inlined.backgroundCount(), 0u);
}

} // namespace
} // namespace driftwell::support
