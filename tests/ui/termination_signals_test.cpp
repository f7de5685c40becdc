#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>

using driftwell::app::TerminationSignals;

namespace {

// Runs the event loop until calls is at least want, for five seconds at most.
void waitForCalls(const int& calls, int want) {
    const QDeadlineTimer deadline(5000);
    while (calls < want && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

bool isDefault(int signal) {
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

// Each termination signal becomes one call on the main thread, and the process lives on to end
// in order; once the object is gone the default actions are back.
TEST(TerminationSignals, EachSignalBecomesOneCallOnTheMainThread) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int calls = 0;
        {
            const TerminationSignals termination([&] { ++calls; });
            ASSERT_TRUE(termination.installed());
            EXPECT_FALSE(isDefault(signal));
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(calls, 0) << "called from the handler, not the event loop";
            waitForCalls(calls, 1);
            EXPECT_EQ(calls, 1);
            // The next such signal would take the default action, should the orderly end hang.
            EXPECT_TRUE(isDefault(signal));
        }
        EXPECT_TRUE(isDefault(SIGTERM));
        EXPECT_TRUE(isDefault(SIGINT));
        EXPECT_TRUE(isDefault(SIGHUP));
    }
}

// One at a time: a second object takes nothing, and the first still answers.
TEST(TerminationSignals, OnlyOneTakesTheSignals) {
    int first = 0;
    int second = 0;
    const TerminationSignals termination([&] { ++first; });
    const TerminationSignals again([&] { ++second; });
    ASSERT_TRUE(termination.installed());
    EXPECT_FALSE(again.installed());
    ASSERT_EQ(::raise(SIGTERM), 0);
    waitForCalls(first, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}
