// The adb tool transport over a fake adb tool (a shell script run as a real child process):
// the arguments it passes, a tool that is missing or cannot be started, and the ways a logcat
// child ends. The contract it shares with the other transports runs against the real adb tool
// in tests/integration.

#include "adb/adb_tool_transport.h"

#include "adb/adb_manager.h"
#include "adb/diagnostics.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>
#include <sstream>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

std::string threadtimeLine(int i, int pid) {
    return "01-02 03:04:05.678 " + std::to_string(pid) + "  5678 I Tag     : line " +
           std::to_string(i);
}

std::string linesText(int from, int to, int pid) {
    std::string text;
    for (int i = from; i < to; ++i) {
        text += threadtimeLine(i, pid) + "\n";
    }
    return text;
}

// Keeps connection and device events apart from log lines, so a test can compare the exact event
// sequence however the log entries are batched. Nothing is locked, so the callbacks must arrive on
// the thread that pumps the executor.
class Recorder : public ADBManagerDelegate {
public:
    void didReceiveLogEntries(ADBManager&,
                              const std::vector<model::LogEntryPtr>& entries) override {
        for (const auto& entry : entries) {
            lines.emplace_back(entry->rawLine());
        }
    }
    void didUpdateDevices(ADBManager&, const Strings& devices) override {
        std::string text = "devices:";
        for (const std::string& device : devices) {
            // "devices:" has 8 characters, so a longer text means a device is already there and a
            // separator is due: A and B give "devices:A|B", and an empty list stays "devices:".
            text += (text.size() > 8 ? "|" : "") + device;
        }
        events.push_back(text);
    }
    void adbManagerDidConnect(ADBManager&) override { events.push_back("connect"); }
    void adbManagerDidDisconnect(ADBManager&) override { events.push_back("disconnect"); }
    void didFailToConnect(ADBManager&, const std::string& reason) override {
        events.push_back("failed:" + reason);
    }

    Strings events;
    Strings lines;
};

class ADBToolTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink takes a lock because diagnostics may come from a thread other than the test's.
        // It captures this, so TearDown has to remove it.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex);
            diagnostics.emplace_back(line);
        });
        tool = dir.filePath("adb");
        const std::string d = dir.path();
        // Every run first logs its arguments to calls. After "-s" and the serial are shifted away,
        // "logcat -c" exits at once, while a streaming logcat saves its pid, prints logcat.txt and
        // ends. If hold exists, exec turns the shell into a sleep under the same pid, so
        // logcat.pid still names the direct child. If orphan exists, a background sleep inherits
        // standard output while the script itself ends.
        dir.writeFile("adb", "#!/bin/sh\n"
                             "echo \"$*\" >> '" +
                                 d +
                                 "/calls'\n"
                                 "case \"$1\" in\n"
                                 "devices) cat '" +
                                 d +
                                 "/devices.txt' ;;\n"
                                 "-s) shift 2\n"
                                 "  case \"$1\" in\n"
                                 "  logcat) [ \"$2\" = -c ] && exit 0\n"
                                 "    echo $$ > '" +
                                 d +
                                 "/logcat.pid'\n"
                                 "    cat '" +
                                 d +
                                 "/logcat.txt'\n"
                                 "    [ -f '" +
                                 d +
                                 "/hold' ] && exec sleep 600\n"
                                 "    if [ -f '" +
                                 d + "/orphan' ]; then sleep 600 & echo $! > '" + d +
                                 "/orphan.pid'; fi ;;\n"
                                 "  shell) printf 'PID NAME\\n77 com.sub.app\\n' ;;\n"
                                 "  esac ;;\n"
                                 "esac\n");
        ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
        // The tests expect this entry as "SER1 (Pixel 7)": serial first, then the model with its
        // underscore turned into a space.
        dir.writeFile("devices.txt", "List of devices attached\n"
                                     "SER1                   device usb:1-1 model:Pixel_7\n\n");
        dir.writeFile("logcat.txt", "");
    }
    void TearDown() override {
        // The manager goes first, so that anything it reports while shutting down still finds the
        // sink and the recorder in place.
        manager.reset();
        setDiagnosticSink({});
        const std::string pid = dir.readFile("orphan.pid");
        // The orphaned sleep is a grandchild that the manager does not end; left alone it would
        // live for up to 600 seconds.
        if (!pid.empty()) {
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
    // Builds a manager on the subprocess transport whose tool search always gives path, with
    // nullopt meaning that no tool was found. The lambda holds its own copy of path but counts
    // searches in the fixture, so it must not be called after the fixture is gone.
    ADBManager& make(std::optional<std::string> path) {
        ADBManager::Services services;
        services.locateTool = [this, path] {
            ++locateCalls;
            return path;
        };
        manager = ADBManager::create(executor, std::move(services));
        manager->setDelegate(&recorder);
        manager->setTransport(TransportKind::Subprocess);
        return *manager;
    }
    // Background work runs first, so that results it posts back are delivered in the same call.
    // Work started by those deliveries needs another pump.
    void pump() {
        executor.runBackground();
        executor.runPending();
    }
    // For conditions that depend on a real child making progress, where no fixed number of pumps
    // would do. It moves the executor on in 10 ms steps with a limit of 10 seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        return executor.advanceUntil(done, 10ms, 10s);
    }
    // The children write the file concurrently, so their order is not fixed.
    Strings sortedCalls() {
        Strings lines;
        std::istringstream in(dir.readFile("calls"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    Strings takeDiagnostics() {
        std::lock_guard lock(diagnosticsMutex);
        // Empties the list as it returns it, so each call gives only the lines reported since the
        // last one.
        return std::exchange(diagnostics, {});
    }

    support::TempDir dir;
    std::string tool;
    int locateCalls = 0;
    support::ManualExecutor executor;
    Recorder recorder;
    std::mutex diagnosticsMutex;
    Strings diagnostics;
    // Declared last and therefore destroyed first, ahead of the executor and recorder it was set
    // up with.
    std::shared_ptr<ADBManager> manager;
};

TEST_F(ADBToolTransportTest, ListsDevicesAndRemembersTheToolsPath) {
    ADBManager& m = make(tool);
    m.refreshDevices();
    pump();
    m.refreshDevices();
    pump();
    EXPECT_EQ(recorder.events, (Strings{"devices:SER1 (Pixel 7)", "devices:SER1 (Pixel 7)"}));
    EXPECT_EQ(sortedCalls(), (Strings{"devices -l", "devices -l"}));
    EXPECT_EQ(locateCalls, 1) << "the path is remembered";
}

TEST_F(ADBToolTransportTest, WithoutTheToolListsNothingAndDoesNotConnect) {
    ADBManager& m = make(std::nullopt);
    m.refreshDevices();
    pump();
    m.connectToDevice("SER1");
    m.clearLog();
    pump();
    // The failed clearLog reaches the diagnostics but not the delegate, so three operations leave
    // only two events.
    EXPECT_EQ(recorder.events, (Strings{"devices:", "failed:adb binary not found"}));
    EXPECT_EQ(takeDiagnostics(),
              (Strings{"adb binary not found", "clearLog: adb binary not found"}));
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(locateCalls, 3) << "a failed search is tried again next time";
}

TEST_F(ADBToolTransportTest, AToolThatCannotBeStartedGivesFailedToLaunchLogcat) {
    // Here the search succeeds with a path that does not exist, so the failure comes from
    // launching the child and not from locating the tool.
    ADBManager& m = make(dir.filePath("missing-adb"));
    m.connectToDevice("SER1");
    pump();
    const Strings lines = takeDiagnostics();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Failed to launch logcat: ")) << lines[0];
    EXPECT_EQ(recorder.events, Strings{"failed:" + lines[0]});
    EXPECT_FALSE(m.isConnected());
}

TEST_F(ADBToolTransportTest, StreamsTheChildOutputToTheEnd) {
    // This is about 1 MB of text, far more than a pipe normally holds, so the child can finish
    // only if its output is read while it runs. Without a hold file it then exits by itself.
    dir.writeFile("logcat.txt", linesText(0, 20000, 77));
    ADBManager& m = make(tool);
    m.setTailLines(200);
    m.connectToDevice("SER1 (Pixel 7)");
    // isConnected is also false before the connection is made, so the wait needs an event as well
    // to tell the end from the beginning.
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty() && !m.isConnected(); }));
    EXPECT_EQ(recorder.events, (Strings{"connect", "disconnect"}));
    ASSERT_EQ(recorder.lines.size(), 20000u);
    // Comparing by position catches lost, repeated and reordered lines, which the count alone
    // would not.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(recorder.lines[static_cast<std::size_t>(i)], threadtimeLine(i, 77));
    }
    // The display name passed to connectToDevice has been cut down to the serial, and the tail
    // setting appears as "-T 200".
    EXPECT_EQ(sortedCalls(),
              (Strings{"-s SER1 logcat -v threadtime -T 200", "-s SER1 shell ps -A -o PID,NAME"}));
}

TEST_F(ADBToolTransportTest, ProcessMapAndClearLogRunTheTool) {
    // Keeps the logcat child alive, so the log is cleared while a stream is still open.
    dir.writeFile("hold", "");
    ADBManager& m = make(tool);
    m.setLogMode(LogMode::All);
    m.connectToDevice("SER1 (Pixel 7)");
    pump();
    pump();
    EXPECT_EQ(*m.appNameForPID("77"), "com.sub.app");
    m.clearLog();
    pump();
    // With LogMode::All the logcat call carries no -T argument.
    EXPECT_EQ(sortedCalls(), (Strings{"-s SER1 logcat -c", "-s SER1 logcat -v threadtime",
                                      "-s SER1 shell ps -A -o PID,NAME"}));
}

TEST_F(ADBToolTransportTest, DisconnectTerminatesAndReapsTheChild) {
    dir.writeFile("hold", "");
    ADBManager& m = make(tool);
    m.connectToDevice("SER1");
    pump();
    ASSERT_TRUE(m.isConnected());
    m.disconnect();
    // Checked before any further pump: disconnect has to notify the delegate before it returns.
    EXPECT_EQ(recorder.events, (Strings{"connect", "disconnect"}));
    // Every child of this process has been reaped: nothing is left to wait for.
    pump();
    // waitpid gives -1 with ECHILD only when no child exists at all. A child still running would
    // give 0, and an unreaped one its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ADBToolTransportTest, ChildKilledFromOutsideDisconnects) {
    dir.writeFile("hold", "");
    dir.writeFile("logcat.txt", linesText(0, 5, 77));
    ADBManager& m = make(tool);
    m.connectToDevice("SER1");
    ASSERT_TRUE(pumpUntil([&] { return recorder.lines.size() == 5; }));
    // The script writes its pid before it prints the log, so once five lines have arrived the pid
    // file is complete.
    const std::string pid = dir.readFile("logcat.pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(pumpUntil([&] { return !m.isConnected(); }));
    EXPECT_EQ(recorder.events.back(), "disconnect");
}

TEST_F(ADBToolTransportTest, ChildThatEndsWhileADescendantHoldsItsOutputStillDisconnects) {
    // The background sleep keeps the write end of the pipe open, so end of file does not come; the
    // disconnect has to follow from the child's own exit.
    dir.writeFile("orphan", "");
    dir.writeFile("logcat.txt", linesText(0, 3, 77));
    ADBManager& m = make(tool);
    m.connectToDevice("SER1");
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty() && !m.isConnected(); }));
    EXPECT_EQ(recorder.lines.size(), 3u);
    EXPECT_EQ(recorder.events.back(), "disconnect");
    // The executor's clock must have passed the grace period, which shows that late output was
    // given time before the stream was dropped.
    EXPECT_GE(executor.now(), ADBToolTransport::kChildOutputGrace);
}

} // namespace
} // namespace driftwell::adb
