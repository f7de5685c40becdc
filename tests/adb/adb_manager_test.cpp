// ADBManager's own rules over one scripted transport: the order of events, late results of an
// earlier attempt, the process map timer, a manager destroyed while its work is under way. The
// main loop and the clock are the test's (ManualExecutor). What each real transport does is in
// the transport contract tests (tests/integration).

#include "adb/adb_manager.h"

#include "adb/device_names.h"
#include "adb/diagnostics.h"
#include "support/manual_executor.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;
using model::LogEntryPtr;
using Strings = std::vector<std::string>;

std::string threadtimeLine(int i, int pid = 1234) {
    return "01-02 03:04:05.678 " + std::to_string(pid) + "  5678 I Tag     : line " +
           std::to_string(i);
}

// The range is half open: linesText(0, 2000) followed by linesText(2000, 3000) gives 3000
// different lines. Each line ends in a newline, so chunks can be joined without running two lines
// together.
std::string linesText(int from, int to, int pid = 1234) {
    std::string text;
    for (int i = from; i < to; ++i) {
        text += threadtimeLine(i, pid) + "\n";
    }
    return text;
}

// Records every event as a short text, and every delivered record.
class RecordingDelegate : public ADBManagerDelegate {
public:
    void didReceiveLogEntries(ADBManager&, const std::vector<LogEntryPtr>& entries) override {
        // One "batch" per call, whatever its size, so the event lists check order and the number
        // of deliveries while `lines` checks the contents.
        events.push_back("batch");
        for (const LogEntryPtr& entry : entries) {
            lines.emplace_back(entry->rawLine());
            apps.emplace_back(entry->app());
        }
    }
    void didUpdateDevices(ADBManager&, const Strings& devices) override {
        std::string text = "devices:";
        for (const std::string& device : devices) {
            // "devices:" is 8 characters long, so a longer text already holds a name and needs a
            // separator. Two devices A and B give "devices:A|B"; an empty list leaves "devices:"
            // alone.
            text += (text.size() > 8 ? "|" : "") + device;
        }
        events.push_back(text);
    }
    void adbManagerDidConnect(ADBManager& manager) override {
        // Recorded before the callback runs, so that a disconnect made from inside it lands after
        // "connect" in the list.
        events.push_back("connect");
        if (onConnect) {
            onConnect(manager);
        }
    }
    void adbManagerDidDisconnect(ADBManager&) override { events.push_back("disconnect"); }
    void didFailWithError(ADBManager&, const std::string& message) override {
        events.push_back("error:" + message);
    }
    void didFailToConnect(ADBManager&, const std::string& reason) override {
        events.push_back("failed:" + reason);
    }
    void didFailToListDevices(ADBManager&, const std::string& message) override {
        events.push_back("list failed:" + message);
    }
    void didFailToClearLog(ADBManager&, const std::string& message) override {
        events.push_back("clear failed:" + message);
    }

    Strings events;
    Strings lines;
    // Filled together with `lines`: the same index in both belongs to the same record.
    Strings apps;
    std::function<void(ADBManager&)> onConnect;
};

// A transport the test plays: it answers from its fields and hands the test the handlers of
// every stream it opened. Background work runs on the test thread (runBackground).
class ScriptedTransport final : public DeviceTransport {
public:
    // Counts its own destruction as the close. The counter is shared, so a test can still read it
    // once the stream and the manager are gone.
    struct Stream final : LogStream {
        explicit Stream(std::shared_ptr<int> counter) : closed(std::move(counter)) {}
        ~Stream() override { ++*closed; }
        std::shared_ptr<int> closed;
    };

    std::optional<Strings> listDevices(std::string* error) override {
        ++listings;
        // An empty optional means that the listing failed. An empty list inside it is a success
        // with no devices, which is the default here.
        if (!devices && error) {
            *error = "cannot list";
        }
        return devices;
    }
    std::unique_ptr<LogStream> openLogStream(const std::string& serial,
                                             const LogcatRequest& request,
                                             LogStreamHandlers streamHandlers,
                                             OpenFailure* failure) override {
        // Noted before the failure check, so refused attempts are listed too.
        opened.push_back(serial + " " + logcatCommandLine(request));
        // Stays in force for every later open until a test resets it.
        if (openFailure) {
            *failure = *openFailure;
            return nullptr;
        }
        // Kept before onOpen runs, so that the hook can reach the new stream through
        // handlers.back() and play a device that sends at once.
        handlers.push_back(std::move(streamHandlers));
        if (onOpen) {
            onOpen();
        }
        return std::make_unique<Stream>(closedStreams);
    }
    std::optional<std::string> runShellCommand(const std::string& serial, std::string_view command,
                                               std::string* error) override {
        shellCommands.push_back(serial + " " + std::string(command));
        // A non-empty text makes every shell command fail, the process list as well as the
        // clearing of the log.
        if (!shellError.empty()) {
            if (error) {
                *error = shellError;
            }
            return std::nullopt;
        }
        // An empty psOutput also reads as a failed command, but one that leaves the error text
        // untouched. Other commands succeed with no output.
        return command == kProcessListCommand ? psOutput : std::string();
    }
    std::string_view diagnosticPrefix() const override { return "Scripted "; }

    int listings = 0;
    std::optional<Strings> devices = Strings{};
    Strings opened;
    std::optional<OpenFailure> openFailure;
    std::vector<LogStreamHandlers> handlers;
    std::function<void()> onOpen; // runs inside openLogStream, after the handlers are kept
    std::shared_ptr<int> closedStreams = std::make_shared<int>(0);
    Strings shellCommands;
    std::string shellError;
    std::optional<std::string> psOutput = "PID NAME\n1234 com.example.app\n";
};

// Nothing moves by itself here: background work, main-thread work and time advance only when a
// test says so. Parsing is the exception, so tests wait for it with waitForParsing() before they
// look at the results.
class ADBManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture, so it has to be taken out again before the
        // fixture goes away. The lock lets a line arrive from another thread while the test reads
        // the list.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex);
            diagnostics.emplace_back(line);
        });
        make();
    }
    void TearDown() override {
        // The manager goes first, while the sink and the list behind it are still in place for
        // anything reported on the way down.
        manager.reset();
        setDiagnosticSink({});
    }

    // Every kind is the scripted transport: the manager's rules do not depend on the kind.
    ADBManager& make() {
        manager =
            ADBManager::create(executor, ADBManager::Transports{transport, transport, transport});
        manager->setDelegate(&delegate);
        manager->setTransport(TransportKind::TCP);
        return *manager;
    }
    // Runs background work and then the main-thread work it posted.
    void pump() {
        // One call covers one trip to the background and back. Background work posted by the
        // main-thread step stays queued until the next call, which is why a connect and the
        // process refresh that follows it need two.
        executor.runBackground();
        executor.runPending();
    }
    Strings takeDiagnostics() {
        std::lock_guard lock(diagnosticsMutex);
        // Leaves the list empty, so each check sees only the lines added since the one before it.
        return std::exchange(diagnostics, {});
    }
    ADBManager& connected(std::string_view name = "SER1 (M)") {
        manager->connectToDevice(name);
        pump();
        pump(); // the first process refresh
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(manager->isConnected());
        return *manager;
    }

    support::ManualExecutor executor;
    RecordingDelegate delegate;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::mutex diagnosticsMutex;
    Strings diagnostics;
    std::shared_ptr<ADBManager> manager; // last: destroyed first
};

// ---------------------------------------------------------------------------------------------
// Names, settings and commands

TEST(DeviceNames, SerialIsTheTextBeforeTheFirstBlankParenthesis) {
    EXPECT_EQ(serialFromDisplayName("R58M123ABC (Galaxy S10)"), "R58M123ABC");
    EXPECT_EQ(serialFromDisplayName("emulator-5554"), "emulator-5554");
    EXPECT_EQ(serialFromDisplayName("a (b) (c)"), "a");
    EXPECT_EQ(serialFromDisplayName(""), "");
}

// An empty expected name means that the line is not listed. Underscores in the model become
// blanks, so SERIAL1 with model:Pixel_7 reads "SERIAL1 (Pixel 7)", while a missing or empty model
// leaves the serial alone.
TEST(DeviceNames, ServerLinesListOnlyDevicesInTheDeviceState) {
    const struct {
        const char* line;
        std::optional<std::string> name;
    } cases[] = {
        {"SERIAL1\tdevice product:x model:Pixel_7 device:y transport_id:3", "SERIAL1 (Pixel 7)"},
        {"emulator-5554 device product:sdk_gphone64 model:sdk_gphone64_arm64 device:emu64a "
         "transport_id:1",
         "emulator-5554 (sdk gphone64 arm64)"},
        {"0123456789ABCDEF device", "0123456789ABCDEF"},
        {"0123456789ABCDEF unauthorized usb:1-1 transport_id:2", std::nullopt},
        {"X offline", std::nullopt},
        {"X device model:", "X"},
        {"lonely", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayNameFromServerLine(c.line), c.name) << c.line;
    }
}

TEST(DeviceNames, ToolOutputSkipsHeaderUnauthorizedAndBareLines) {
    EXPECT_EQ(displayNamesFromToolOutput(
                  "List of devices attached\nemulator-5554          device "
                  "product:sdk_gphone64_arm64 model:sdk_gphone64_arm64 device:emu64a "
                  "transport_id:1\n\n"),
              Strings{"emulator-5554 (sdk gphone64 arm64)"});
    // The bare "0123456789ABCDEF device" is skipped here, although the server line parser accepts
    // the same text. Device A has no model but does have a further field, so it is listed; its
    // leading blanks and the carriage return do no harm.
    EXPECT_EQ(displayNamesFromToolOutput("List of devices attached\n"
                                         "0123456789ABCDEF unauthorized usb:1-1 transport_id:2\n"
                                         "0123456789ABCDEF device\n"
                                         "  A device usb:1 \r\n"
                                         "B device model:M_1 transport_id:9\n"),
              (Strings{"A", "B (M 1)"}));
    EXPECT_TRUE(displayNamesFromToolOutput("").empty());
}

TEST(TransportSettings, StoredValuesMapToKinds) {
    // Values outside the known range, such as 5 and -1, fall back to TCP.
    const std::pair<std::int64_t, TransportKind> transports[] = {
        {0, TransportKind::Subprocess}, {1, TransportKind::TCP},  {2, TransportKind::USB},
        {5, TransportKind::TCP},        {-1, TransportKind::TCP},
    };
    for (const auto& [stored, kind] : transports) {
        EXPECT_EQ(transportFromSetting(stored), kind) << stored;
    }
    EXPECT_EQ(logModeFromSetting(0), LogMode::All);
    EXPECT_EQ(logModeFromSetting(1), LogMode::Tail);
}

TEST(TransportSettings, LogcatCommandFollowsModeAndTailLines) {
    EXPECT_EQ(logcatCommandLine({LogMode::Tail, 500}), "logcat -v threadtime -T 500");
    // The line count is ignored in this mode: 500 does not show up in the command.
    EXPECT_EQ(logcatCommandLine({LogMode::All, 500}), "logcat -v threadtime");
    EXPECT_EQ(logcatArguments({LogMode::Tail, 200}),
              (Strings{"logcat", "-v", "threadtime", "-T", "200"}));
    EXPECT_EQ(logcatArguments({LogMode::All, 200}), (Strings{"logcat", "-v", "threadtime"}));
}

TEST_F(ADBManagerTest, StartsIdleInTailModeOverTheTool) {
    // Replaces the fixture's manager with one that was given neither transports nor settings, so
    // these are the real defaults. The 10 tail lines explain the "-T 10" in later tests.
    manager = ADBManager::create(executor);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(manager->currentDevice());
    EXPECT_EQ(manager->logMode(), LogMode::Tail);
    EXPECT_EQ(manager->tailLines(), 10);
    EXPECT_EQ(manager->transport(), TransportKind::Subprocess);
    EXPECT_EQ(manager->appNameForPID("1"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Listing

TEST_F(ADBManagerTest, AFailedListingIsReportedAndEndsInAnEmptyList) {
    transport->devices = Strings{"SERIAL1 (Pixel 7)", "emulator-5554"};
    manager->refreshDevices();
    EXPECT_TRUE(delegate.events.empty()) << "the listing runs in the background";
    pump();
    // From here on the listing fails, since the optional itself is now empty.
    transport->devices.reset();
    manager->refreshDevices();
    pump();
    // The failure makes two events: the reason, then an empty list that replaces the two devices
    // shown before.
    EXPECT_EQ(delegate.events, (Strings{"devices:SERIAL1 (Pixel 7)|emulator-5554",
                                        "list failed:cannot list", "devices:"}));
    EXPECT_EQ(takeDiagnostics(), Strings{"Device list: cannot list"});
}

// ---------------------------------------------------------------------------------------------
// Connecting and streaming

TEST_F(ADBManagerTest, StreamDeliversEveryLineInOrderAndEndsWithDisconnect) {
    // Set before the connect, because the count becomes part of the command that opens the stream.
    manager->setTailLines(250);
    manager->connectToDevice("SER1 (Pixel 7)");
    // The device is known as soon as the connect is asked for; the connected state follows only
    // when the result reaches the main thread.
    EXPECT_EQ(manager->currentDevice(), "SER1 (Pixel 7)");
    EXPECT_FALSE(manager->isConnected());
    pump();
    // The transport gets the serial alone, cut from the display name "SER1 (Pixel 7)".
    ASSERT_EQ(transport->opened, Strings{"SER1 logcat -v threadtime -T 250"});
    ASSERT_TRUE(manager->isConnected());
    EXPECT_EQ(delegate.events, Strings{"connect"});
    // The first process refresh ran with the connect; names reach records parsed after it.
    pump();
    EXPECT_EQ(transport->shellCommands, Strings{"SER1 ps -A -o PID,NAME"});
    EXPECT_EQ(*manager->appNameForPID("1234"), "com.example.app");

    // A reference into a vector: it holds only as long as no further stream is opened, since that
    // may move the elements.
    const LogStreamHandlers& stream = transport->handlers.at(0);
    // The "beginning of main" divider makes no record, and neither does the unfinished "partial"
    // below: 2000 + 1000 lines give exactly 3000 records.
    stream.onChunk("--------- beginning of main\n" + linesText(0, 2000));
    stream.onChunk(linesText(2000, 3000) + "partial");
    stream.onEnd();
    manager->ingestion().waitForParsing(); // the end is reported after the chunks before it
    executor.runPending();

    // Fatal, so that the loop below cannot index past the end of a short list.
    ASSERT_EQ(delegate.lines.size(), 3000u) << "the last chunk before the end is delivered too";
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(delegate.lines[static_cast<std::size_t>(i)], threadtimeLine(i));
    }
    EXPECT_EQ(delegate.apps.back(), "com.example.app");
    // Both chunks arrive in a single batch, because no main-thread work ran between them.
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
    EXPECT_FALSE(manager->currentDevice());
    EXPECT_EQ(executor.activeTimerCount(), 0u);
    EXPECT_EQ(*transport->closedStreams, 1);
}

TEST_F(ADBManagerTest, DisconnectDeliversWhatWasParsedAndSkipsChunksNotParsedYet) {
    connected("A");
    const LogStreamHandlers& stream = transport->handlers.at(0);
    // These 100 lines are parsed but not yet delivered, as the main thread has not run since. The
    // disconnect has to hand them over before it reports itself.
    stream.onChunk(linesText(0, 100));
    manager->ingestion().waitForParsing();
    // The parse queue is held while a backlog of a fast device waits behind it.
    std::promise<void> release;
    // A shared future can be copied into the queued task. Should the assertion below leave the
    // test early, destroying the promise also ends the wait, so the parse queue is not left
    // blocked.
    std::shared_future<void> released = release.get_future().share();
    manager->ingestion().parseQueue().async([released] { released.wait(); });
    // 49 chunks of 100 lines, numbered 100 to 4999, pile up behind the held task.
    for (int i = 1; i < 50; ++i) {
        stream.onChunk(linesText(i * 100, i * 100 + 100));
    }
    ASSERT_GT(manager->streamBacklogBytes(), 0u);
    // Must come before the release: once the queue is free, the waiting chunks would be parsed as
    // part of a live connection.
    manager->disconnect();
    release.set_value();
    manager->ingestion().waitForParsing();
    executor.runPending();

    EXPECT_EQ(delegate.lines.size(), 100u);
    EXPECT_EQ(manager->streamBacklogBytes(), 0u) << "the skipped chunks were parsed into records";
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
}

TEST_F(ADBManagerTest, FailedConnectsReportByTheirKind) {
    // The failure's two members side by side: GCC 12 at -O3 misreads a nested aggregate here.
    const struct {
        const char* message;
        bool forUser;
        Strings events;
        Strings diagnostics;
    } cases[] = {
        {"adb server is not available",
         false,
         {"failed:adb server is not available"},
         {"adb server is not available"}},
        {"Device not authorized",
         true,
         {"error:Device not authorized", "failed:Device not authorized"},
         {}},
    };
    for (const auto& c : cases) {
        // Both rounds share one fixture, so the events of the first must not count in the second.
        delegate.events.clear();
        transport->openFailure = OpenFailure{c.message, c.forUser};
        manager->connectToDevice("SER1 (M)");
        pump();
        EXPECT_EQ(delegate.events, c.events);
        EXPECT_EQ(takeDiagnostics(), c.diagnostics);
        EXPECT_FALSE(manager->isConnected());
        EXPECT_EQ(manager->currentDevice(), "SER1 (M)") << "a failed connect keeps the device";
    }
}

TEST_F(ADBManagerTest, DisconnectWhenIdleSendsNothing) {
    manager->disconnect();
    manager->disconnect();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_FALSE(manager->currentDevice());
}

TEST_F(ADBManagerTest, OnlyTheLatestConnectAttemptTakesEffect) {
    manager->connectToDevice("A");
    manager->connectToDevice("B");
    pump();
    // Both background steps run before either result is handled on the main thread, so the stale
    // attempt does open a stream that then has to be closed.
    ASSERT_EQ(transport->opened,
              (Strings{"A logcat -v threadtime -T 10", "B logcat -v threadtime -T 10"}));
    EXPECT_EQ(delegate.events, Strings{"connect"});
    EXPECT_EQ(manager->currentDevice(), "B");
    EXPECT_EQ(*transport->closedStreams, 1) << "the stale attempt's stream is closed";
    // Late output of the stale stream is not taken into the current one.
    transport->handlers[0].onChunk(linesText(100, 101));
    transport->handlers[0].onEnd();
    manager->ingestion().waitForParsing();
    // Gives a delayed delivery time to happen, so that an empty list means the line was dropped
    // and not merely still waiting.
    executor.advance(100ms);
    EXPECT_TRUE(delegate.lines.empty());
    EXPECT_TRUE(manager->isConnected());

    // A disconnect while a connect is under way cancels it.
    manager->disconnect();
    manager->connectToDevice("C");
    manager->disconnect();
    pump();
    EXPECT_FALSE(manager->isConnected());
    // One stream each for A (stale), B (disconnected) and C (cancelled, yet opened by its
    // background step). The two events below are both B's; C causes none.
    EXPECT_EQ(*transport->closedStreams, 3);
    EXPECT_EQ(delegate.events, (Strings{"connect", "disconnect"}));
}

TEST_F(ADBManagerTest, ADelegateMayDisconnectFromInsideTheConnectEvent) {
    // Runs in the middle of the manager's own connect step, so the connection is already gone when
    // the callback returns there.
    delegate.onConnect = [](ADBManager& sender) { sender.disconnect(); };
    manager->connectToDevice("A");
    pump();
    EXPECT_EQ(delegate.events, (Strings{"connect", "disconnect"}));
    EXPECT_TRUE(transport->shellCommands.empty())
        << "no process refresh for a connection that is gone";
    EXPECT_EQ(executor.activeTimerCount(), 0u);
}

TEST_F(ADBManagerTest, AStreamThatEndsBeforeTheConnectFinishesStillEnds) {
    // The device sends a line and closes the stream while the connect is still on its way to the
    // main thread.
    transport->onOpen = [&] {
        transport->handlers.back().onChunk(linesText(0, 1));
        transport->handlers.back().onEnd();
        manager->ingestion().waitForParsing();
    };
    manager->connectToDevice("SER");
    pump();
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
    EXPECT_EQ(delegate.lines, Strings{threadtimeLine(0)});
    EXPECT_FALSE(manager->isConnected());
}

TEST_F(ADBManagerTest, ReconnectKeepsTheEventOrder) {
    connected("A");
    transport->handlers[0].onChunk(linesText(0, 2));
    manager->ingestion().waitForParsing();
    // The old connection is wound up inside this call: pending records, the disconnect and the
    // closing of its stream all happen before any queued work runs.
    manager->connectToDevice("B");
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
    EXPECT_EQ(*transport->closedStreams, 1);
    pump();
    EXPECT_EQ(delegate.events.back(), "connect");
}

// ---------------------------------------------------------------------------------------------
// Process names and clearing the log

TEST_F(ADBManagerTest, ProcessMapRefreshesEveryTenSecondsAndKeepsItsContentsOnFailure) {
    connected("SER1");
    ASSERT_EQ(transport->shellCommands.size(), 1u);

    // Covers the row shapes: blanks around the fields are dropped, a name with blanks keeps its
    // last word ("name with blanks" gives "blanks"), and 999 is left out for want of a name.
    transport->psOutput = "PID NAME\n  567   system_server  \n890 name with blanks\n999\n";
    // One millisecond short of the period; the 1 ms step below completes the 10 s.
    executor.advance(9999ms);
    pump();
    EXPECT_EQ(transport->shellCommands.size(), 1u);
    executor.advance(1ms);
    pump();
    ASSERT_EQ(transport->shellCommands.size(), 2u);
    EXPECT_EQ(manager->appNameForPID("1234"), nullptr) << "each refresh replaces the whole map";
    EXPECT_EQ(*manager->appNameForPID("567"), "system_server");
    EXPECT_EQ(*manager->appNameForPID("890"), "blanks");
    EXPECT_EQ(manager->appNameForPID("999"), nullptr);

    // The byte 0xFF never occurs in valid UTF-8. The command itself succeeds, but its output is
    // refused as a whole and the old map stays.
    transport->psOutput = std::string("PID NAME\n1 bad\xFF\n");
    executor.advance(10s);
    pump();
    // The second kind of failure: the command gives no output at all. Both attempts were made,
    // which is why the count below rises from 2 to 4.
    transport->psOutput.reset();
    executor.advance(10s);
    pump();
    EXPECT_EQ(transport->shellCommands.size(), 4u);
    EXPECT_EQ(*manager->appNameForPID("567"), "system_server")
        << "failed refreshes keep the old map";

    manager->disconnect();
    executor.advance(30s);
    pump();
    EXPECT_EQ(transport->shellCommands.size(), 4u) << "the timer stops with the connection";
    EXPECT_EQ(*manager->appNameForPID("567"), "system_server") << "the map outlives the connection";
}

TEST_F(ADBManagerTest, AProcessRefreshIsSkippedWhileTheLastOneIsUnderWay) {
    manager->connectToDevice("SER1");
    pump(); // connected; the first refresh is queued, as if blocked on a stalled device
    ASSERT_EQ(executor.backgroundCount(), 1u);
    // Six ticks of 10 s. Advancing the clock fires the timer but does not run background work, so
    // the first refresh remains unfinished throughout.
    for (int i = 0; i < 6; ++i) {
        executor.advance(10s);
    }
    EXPECT_EQ(executor.backgroundCount(), 1u) << "a minute of ticks adds no request";
    pump();
    EXPECT_EQ(transport->shellCommands.size(), 1u);
    executor.advance(10s);
    EXPECT_EQ(executor.backgroundCount(), 1u) << "the next tick after it ended refreshes again";

    // A new connection does not wait for a refresh of the last one.
    manager->connectToDevice("SER2");
    pump();
    EXPECT_EQ(executor.backgroundCount(), 1u);
}

TEST_F(ADBManagerTest, ClearLogRunsLogcatDashCAndReportsAFailureAsADiagnostic) {
    manager->clearLog(); // no device: nothing
    pump();
    EXPECT_TRUE(transport->shellCommands.empty());

    connected("SER1 (M)");
    // Drops the process list command that connecting ran.
    transport->shellCommands.clear();
    manager->clearLog();
    pump();
    EXPECT_EQ(transport->shellCommands, Strings{"SER1 logcat -c"});
    transport->shellError = "device offline";
    manager->clearLog();
    pump();
    // The text is the transport's diagnosticPrefix(), the name of the operation and the error.
    EXPECT_EQ(takeDiagnostics(), Strings{"Scripted clearLog: device offline"});
    EXPECT_EQ(delegate.events, Strings{"connect"}) << "an ordinary failure is only a diagnostic";

    // Only the error text differs from the case above, and that is enough for the delegate to be
    // told as well.
    transport->shellError = "adb server did not answer within 10 s";
    manager->clearLog();
    pump();
    EXPECT_EQ(delegate.events.back(), "clear failed:adb server did not answer within 10 s");
}

// ---------------------------------------------------------------------------------------------
// A manager destroyed while its work is under way

TEST_F(ADBManagerTest, DestroyedBeforeBackgroundWorkRunsDoesNothing) {
    manager->refreshDevices();
    manager->connectToDevice("A");
    // Both requests are still queued at this point. Running them afterwards must neither reach the
    // transport nor touch the manager.
    manager.reset();
    pump();
    EXPECT_EQ(transport->listings, 0);
    EXPECT_TRUE(transport->opened.empty());
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(ADBManagerTest, DestroyedBetweenBackgroundAndMainStepsClosesWhatWasOpened) {
    manager->connectToDevice("A");
    manager->refreshDevices();
    executor.runBackground();
    ASSERT_EQ(transport->opened.size(), 1u);
    // The opened stream now belongs to a result waiting for the main thread. With no manager to
    // take it, handling that result has to destroy the stream, which the count of 1 confirms.
    manager.reset();
    executor.runPending();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(*transport->closedStreams, 1);
}

TEST_F(ADBManagerTest, DestroyingAConnectedManagerClosesTheStreamWithoutEvents) {
    connected("A");
    transport->handlers[0].onChunk(linesText(0, 10));
    // Forgets the "connect" from the setup, so that anything found below came from the destruction
    // or later.
    delegate.events.clear();
    manager.reset();
    // Two refresh periods, enough for a timer left running to show itself. Unlike a disconnect,
    // destruction drops the pending records and reports nothing.
    executor.advance(20s);
    pump();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(*transport->closedStreams, 1);
    EXPECT_EQ(executor.activeTimerCount(), 0u);
}

} // namespace
} // namespace driftwell::adb
