/*
 * Runs ChildProcess against real system programs and checks what is left behind in the operating
 * system as well as what is returned. The tests cover two ways of use: run, which collects
 * standard output and waits for the exit, and start, which gives an object with a pipe, an exit
 * status and a termination handler. An exit status is the program's own code, or 128 plus the
 * signal number when a signal ended it. Reaping and descriptor leaks are checked through kill,
 * waitid and /proc.
 */
#include "adb/child_process.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

// An upper bound on waiting for a handler, not a delay. It is shorter than the 30 seconds the
// sleeping children ask for, so a child that merely ran its course would be too late.
constexpr auto kPatience = std::chrono::seconds(20);

// The count includes the "." and ".." entries and the descriptor opened for the listing itself.
// That surplus is the same in every call, so only the difference between two counts means
// anything.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// True when this process has no child that has ended without being reaped.
bool noZombieChildren() {
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so the check does not reap the very zombie it looks
    // for. WNOHANG makes the call return at once with si_pid 0 when children exist but none has
    // ended.
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD;
    }
    return info.si_pid == 0;
}

// Reads fd until text has been seen (or end of stream); gives what was read.
std::string readUntil(int fd, std::string_view text) {
    std::string seen;
    char c;
    // Reads a byte at a time so that nothing after the text is taken from the pipe. Each read
    // blocks until data or end of file comes.
    while (seen.find(text) == std::string::npos && ::read(fd, &c, 1) == 1) {
        seen.push_back(c);
    }
    return seen;
}

bool processIsGone(pid_t pid) {
    // Signal 0 is not delivered; it only asks whether the process exists. A zombie still exists,
    // so ESRCH means the child has been reaped and not merely that it has ended.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ChildProcessTest, RunCollectsOutputLargerThanAPipeWhileStandardErrorOverflowsToo) {
    // Standard error is filled first: unless it is drained the child never gets to stdout.
    std::string output;
    int status = -1;
    std::string error;
    // Each burst of 400000 bytes exceeds the usual 64 KiB pipe buffer, and the bursts alternate
    // between the two streams. Reading one stream to its end before the other would leave the
    // child blocked for good.
    ASSERT_TRUE(ChildProcess::run("/bin/sh",
                                  {"-c", "yes err | head -c 400000 >&2; yes out | head -c 400000;"
                                         "yes err | head -c 400000 >&2"},
                                  output, &status, &error))
        << error;
    EXPECT_EQ(status, 0);
    ASSERT_EQ(output.size(), 400000u);
    // The search finds any character other than o, u, t or a newline, so a single "err" mixed into
    // the output would be noticed.
    EXPECT_EQ(output.find_first_not_of("out\n"), std::string::npos);
}

TEST(ChildProcessTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    std::string output;
    // printf repeats its format for each remaining argument, so the brackets mark where every
    // argument starts and ends, and an empty one shows as []. A shell would have expanded $HOME
    // and * and split at the semicolon.
    ASSERT_TRUE(ChildProcess::run("/usr/bin/printf",
                                  {"[%s]", "a b", "$HOME", "'q'", "", "*", "x;y", "\xc3\xa9"},
                                  output, nullptr, nullptr));
    EXPECT_EQ(output, "[a b][$HOME]['q'][][*][x;y][\xc3\xa9]");
}

TEST(ChildProcessTest, RunReportsTheExitStatus) {
    // The last two scripts kill their own shell: SIGKILL is 9 and gives 137, SIGTERM is 15 and
    // gives 143.
    const struct {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0},
                 {"exit 3", 3},
                 {"kill -9 $$", 128 + SIGKILL},
                 {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& c : cases) {
        std::string output;
        int status = -100;
        ASSERT_TRUE(ChildProcess::run("/bin/sh", {"-c", c.script}, output, &status, nullptr));
        EXPECT_EQ(status, c.status) << c.script;
    }
}

TEST(ChildProcessTest, StandardInputIsEmpty) {
    // cat copies standard input: it ends at once on /dev/null instead of waiting on ours.
    std::string output = "stale";
    // The output starts as "stale", so the empty result also shows that run replaces old contents
    // instead of adding to them.
    ASSERT_TRUE(ChildProcess::run("/bin/cat", {}, output, nullptr, nullptr));
    EXPECT_EQ(output, "");
}

TEST(ChildProcessTest, ProgramsThatCannotStartGiveAReason) {
    support::TempDir dir;
    const std::string plain = dir.writeFile("adb", "#!/bin/sh\necho hi\n"); // not executable
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{dir.filePath("missing/adb"), "No such file or directory"},
                 {plain, "Permission denied"},
                 {dir.path(), "Permission denied"}};
    for (const auto& c : cases) {
        std::string error;
        // A program that cannot be executed has to show up as a null result with a reason, not as
        // a child that starts and then exits with an error code.
        EXPECT_EQ(ChildProcess::start(c.path, {}, &error), nullptr);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        std::string output = "stale";
        error.clear();
        EXPECT_FALSE(ChildProcess::run(c.path, {"x"}, output, nullptr, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The error pointer is optional, even when the start fails.
    EXPECT_EQ(ChildProcess::start("/nonexistent/adb", {}, nullptr), nullptr);
}

TEST(ChildProcessTest, StdoutPipeCarriesTheOutputUntilEndOfFile) {
    std::string error;
    auto child =
        ChildProcess::start("/bin/sh", {"-c", "echo one; echo two >&2; echo three"}, &error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_GT(child->pid(), 0);
    // "never" does not occur in the output, so this reads on to end of file. The missing "two"
    // shows that standard error stays out of the pipe.
    EXPECT_EQ(readUntil(child->stdoutFd(), "never"), "one\nthree\n");
    EXPECT_EQ(child->waitForExit(), 0);
    EXPECT_FALSE(child->isRunning());
}

TEST(ChildProcessTest, TerminationHandlerRunsOnceOnAnotherThreadAfterReaping) {
    std::promise<void> done;
    std::atomic<int> calls{0};
    // These plain variables are written by the handler before set_value and read only after the
    // future is ready, which orders the accesses between the two threads.
    int status = -100;
    bool reapedWhenCalled = false;
    std::thread::id handlerThread;
    pid_t pid = -1;
    std::atomic<bool> pidKnown{false};
    auto child = ChildProcess::start("/bin/sh", {"-c", "read -r line; exit 7"}, nullptr,
                                     [&](int exitStatus) {
                                         // The handler can run before start has even returned, so
                                         // it waits until the pid is stored. The atomic flag also
                                         // makes the plain write to pid visible here.
                                         while (!pidKnown.load()) {
                                         }
                                         status = exitStatus;
                                         handlerThread = std::this_thread::get_id();
                                         reapedWhenCalled = processIsGone(pid);
                                         ++calls;
                                         done.set_value();
                                     });
    ASSERT_NE(child, nullptr);
    pid = child->pid();
    pidKnown = true;
    // read on /dev/null meets end of file, so the child exits by itself.
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(status, 7);
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(reapedWhenCalled);
    child->setTerminationHandler([&](int) { ++calls; }); // already ran: not replaced
    child->terminate();
    child.reset();
    // Neither terminate nor the destructor runs a handler again once the child has ended.
    EXPECT_EQ(calls.load(), 1);
}

TEST(ChildProcessTest, HandlerSetAfterTheChildWasReapedRunsAtOnce) {
    auto child = ChildProcess::start("/bin/true", {}, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->waitForExit(), 0);
    int status = -100;
    child->setTerminationHandler([&](int exitStatus) { status = exitStatus; });
    // Read without any waiting, so the handler must have run inside setTerminationHandler itself.
    EXPECT_EQ(status, 0);
}

TEST(ChildProcessTest, TerminateEndsASleepingChild) {
    auto child = ChildProcess::start("/bin/sleep", {"30"}, nullptr);
    ASSERT_NE(child, nullptr);
    std::promise<int> ended;
    child->setTerminationHandler([&](int status) { ended.set_value(status); });
    EXPECT_TRUE(child->isRunning());
    child->terminate();
    // terminate returns only after the child has ended and been reaped, so this and the next check
    // need no wait.
    EXPECT_FALSE(child->isRunning());
    EXPECT_TRUE(processIsGone(child->pid()));
    EXPECT_EQ(child->waitForExit(), 128 + SIGTERM);
    auto status = ended.get_future();
    // The handler may run on another thread after terminate has returned, hence the bounded wait.
    ASSERT_EQ(status.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(status.get(), 128 + SIGTERM);
    child->terminate(); // idempotent
    EXPECT_EQ(child->waitForExit(), 128 + SIGTERM);
}

TEST(ChildProcessTest, TerminateKillsAChildThatIgnoresSIGTERM) {
    // A signal set to be ignored stays ignored across exec, so the sleep that replaces the shell
    // ignores SIGTERM as well.
    auto child =
        ChildProcess::start("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"}, nullptr);
    ASSERT_NE(child, nullptr);
    // Waiting for "ready" makes sure the trap is in place. A SIGTERM sent earlier would end the
    // shell and give 143 instead of 137.
    ASSERT_EQ(readUntil(child->stdoutFd(), "ready\n"), "ready\n");
    child->terminate();
    EXPECT_EQ(child->waitForExit(), 128 + SIGKILL);
    EXPECT_TRUE(processIsGone(child->pid()));
}

TEST(ChildProcessTest, RunDoesNotWaitForADescendantThatKeepsTheOutputOpen) {
    // Like "adb start-server", whose server lives on after the tool has exited.
    std::string output;
    int status = -100;
    // The background sleep inherits standard output, so waiting for end of file would take 30
    // seconds; run has to finish on the exit of the shell.
    ASSERT_TRUE(
        ChildProcess::run("/bin/sh", {"-c", "sleep 30 & echo $!"}, output, &status, nullptr));
    EXPECT_EQ(status, 0);
    const pid_t daemon = static_cast<pid_t>(std::stol(output));
    // Success here shows that the sleep was still there when run returned, and it also cleans the
    // process up.
    EXPECT_EQ(::kill(daemon, SIGKILL), 0);
}

TEST(ChildProcessTest, ManyStartsLeaveNoZombiesAndNoDescriptors) {
    const std::size_t descriptorsBefore = openDescriptorCount();
    pid_t last = -1;
    for (int i = 0; i < 200; ++i) {
        std::string error;
        auto child = ChildProcess::start("/bin/sleep", {"30"}, &error);
        ASSERT_NE(child, nullptr) << error;
        child->setTerminationHandler([](int) {});
        last = child->pid();
        if (i % 2 == 0) {
            child->terminate();
        }
        child.reset(); // the odd ones are ended by the destructor alone
        // Checked right after the reset, so the destructor too must not return before the child is
        // reaped.
        ASSERT_TRUE(processIsGone(last)) << i;
    }
    EXPECT_TRUE(noZombieChildren());
    // With 200 starts, a single descriptor lost per child would raise the count by 200.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

} // namespace
} // namespace driftwell::adb
