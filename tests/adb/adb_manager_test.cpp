// ADBManager over fake transports: a scripted adb server seam with real socket pairs, a fake
// USB client, and a fake adb tool run as a real child process. The main loop and the clock are
// the test's (ManualExecutor).

#include "adb/adb_manager.h"

#include "adb/device_names.h"
#include "adb/diagnostics.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;
using model::LogEntryPtr;
using Strings = std::vector<std::string>;

std::string threadtimeLine(int i, int pid = 1234) {
    return "01-02 03:04:05.678 " + std::to_string(pid) + "  5678 I Tag     : line " +
           std::to_string(i);
}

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
        events.push_back("batch");
        for (const LogEntryPtr& entry : entries) {
            lines.emplace_back(entry->rawLine());
            apps.emplace_back(entry->app());
        }
    }
    void didUpdateDevices(ADBManager&, const Strings& devices) override {
        std::string text = "devices:";
        for (const std::string& device : devices) {
            text += (text.size() > 8 ? "|" : "") + device;
        }
        events.push_back(text);
    }
    void adbManagerDidConnect(ADBManager& manager) override {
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

    Strings events;
    Strings lines;
    Strings apps;
    std::function<void(ADBManager&)> onConnect;
};

// The adb server seam: each opened stream is one end of a socket pair whose other end the test
// writes. Background work runs on the test thread (runBackground), so no locking is needed.
struct FakeServer {
    ADBManager::Services services() {
        ADBManager::Services s;
        s.startServer = [this] {
            ++startCalls;
            return serverUp;
        };
        s.listDevices = [this](std::string* error) -> std::optional<Strings> {
            if (!deviceLines && error) {
                *error = "Cannot connect to adb server at 127.0.0.1:5037";
            }
            return deviceLines;
        };
        s.openShellStream = [this](const std::string& serial, const std::string& command,
                                   std::string* error) {
            opened.push_back(serial + " " + command);
            if (!openError.empty()) {
                *error = openError;
                return -1;
            }
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
                *error = "socketpair failed";
                return -1;
            }
            peers.push_back(fds[1]);
            return fds[0];
        };
        s.runShellCommand = [this](const std::string& command, const std::string& serial,
                                   std::string* error) -> std::optional<std::string> {
            shellCommands.push_back(serial + " " + command);
            if (!shellError.empty()) {
                *error = shellError;
                return std::nullopt;
            }
            if (command == "ps -A -o PID,NAME") {
                return psOutput;
            }
            return std::string();
        };
        s.locateTool = [] { return std::optional<std::string>(); };
        return s;
    }
    ~FakeServer() {
        for (int fd : peers) {
            ::close(fd);
        }
    }

    int startCalls = 0;
    bool serverUp = true;
    std::optional<Strings> deviceLines = Strings{};
    Strings opened;
    std::string openError;
    std::vector<int> peers; // test ends of the opened streams
    Strings shellCommands;
    std::string shellError;
    std::optional<std::string> psOutput = "PID NAME\n1234 com.example.app\n";
};

void writeAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "write failed: " << errno;
        done += static_cast<std::size_t>(n);
    }
}

// True when the other end of fd has been closed (a read gives end of stream), within 5 s.
bool peerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) {
        return false;
    }
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET); // a reset when our written data was unread
}

class FakeUSBClient : public USBClientInterface {
public:
    std::uint32_t openShell(std::string_view command, ChunkHandler onChunk, ClosedHandler onClosed,
                            std::string* error) override {
        std::lock_guard lock(mutex);
        commands.emplace_back(command);
        if (streamNumber == 0) {
            *error = openError;
            return 0;
        }
        chunk = std::move(onChunk);
        closed = std::move(onClosed);
        if (onOpen) {
            onOpen();
        }
        return streamNumber;
    }
    std::optional<std::string> runShellCollect(std::string_view command,
                                               std::string* error) override {
        std::lock_guard lock(mutex);
        commands.emplace_back(command);
        if (!collectError.empty()) {
            if (error) {
                *error = collectError;
            }
            return std::nullopt;
        }
        return command == "ps -A -o PID,NAME" ? psOutput : std::string();
    }
    void disconnect() override {
        std::lock_guard lock(mutex);
        ++disconnects;
    }

    std::mutex mutex;
    std::uint32_t streamNumber = 3;
    std::string openError;
    std::string collectError;
    std::string psOutput = "PID NAME\n1234 com.usb.app\n";
    Strings commands;
    int disconnects = 0;
    ChunkHandler chunk;
    ClosedHandler closed;
    std::function<void()> onOpen; // runs inside openShell, after the handlers are set
};

class FakeUSBFactory : public USBClientFactory {
public:
    std::optional<Strings> enumerateDevices() override { return devices; }
    std::shared_ptr<USBClientInterface> connectToSerial(std::string_view serial,
                                                        std::string* error) override {
        serials.emplace_back(serial);
        if (!client && error) {
            *error = connectError;
        }
        return client;
    }

    std::optional<Strings> devices;
    std::shared_ptr<FakeUSBClient> client = std::make_shared<FakeUSBClient>();
    std::string connectError;
    Strings serials;
};

class ADBManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex);
            diagnostics.emplace_back(line);
        });
    }
    void TearDown() override {
        manager.reset();
        setDiagnosticSink({});
    }

    ADBManager& make(ADBManager::Services services, std::int64_t transport) {
        manager = ADBManager::create(executor, settings, std::move(services));
        manager->setDelegate(&delegate);
        manager->setTransport(transport);
        return *manager;
    }
    ADBManager& makeTCP() { return make(server.services(), ADBManager::kTransportTCP); }
    ADBManager& makeUSB() {
        ADBManager::Services services = server.services();
        services.usbClients = usb;
        return make(std::move(services), ADBManager::kTransportUSB);
    }

    // Runs background work and then the main-thread work it posted.
    void pump() {
        executor.runBackground();
        executor.runPending();
    }
    // Drives the main loop (and the manual clock) until done() or 10 s of real time.
    bool pumpUntil(const std::function<bool()>& done) {
        return executor.advanceUntil(done, 10ms, 10s);
    }
    Strings takeDiagnostics() {
        std::lock_guard lock(diagnosticsMutex);
        return std::exchange(diagnostics, {});
    }

    support::ManualExecutor executor;
    store::InMemorySettingsStore settings;
    RecordingDelegate delegate;
    FakeServer server;
    std::shared_ptr<FakeUSBFactory> usb = std::make_shared<FakeUSBFactory>();
    std::mutex diagnosticsMutex;
    Strings diagnostics;
    std::shared_ptr<ADBManager> manager; // last: destroyed first
};

// ---------------------------------------------------------------------------------------------
// Names and commands

TEST(DeviceNames, SerialIsTheTextBeforeTheFirstBlankParenthesis) {
    EXPECT_EQ(serialFromDisplayName("R58M123ABC (Galaxy S10)"), "R58M123ABC");
    EXPECT_EQ(serialFromDisplayName("emulator-5554"), "emulator-5554");
    EXPECT_EQ(serialFromDisplayName("a (b) (c)"), "a");
    EXPECT_EQ(serialFromDisplayName(""), "");
}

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
    EXPECT_EQ(displayNamesFromToolOutput("List of devices attached\n"
                                         "0123456789ABCDEF unauthorized usb:1-1 transport_id:2\n"
                                         "0123456789ABCDEF device\n"
                                         "  A device usb:1 \r\n"
                                         "B device model:M_1 transport_id:9\n"),
              (Strings{"A", "B (M 1)"}));
    EXPECT_TRUE(displayNamesFromToolOutput("").empty());
}

TEST_F(ADBManagerTest, StartsIdleInTailModeOverTheTool) {
    manager = ADBManager::create(executor, settings);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(manager->currentDevice());
    EXPECT_EQ(manager->logMode(), ADBManager::kLogModeTail);
    EXPECT_EQ(manager->transport(), ADBManager::kTransportSubprocess);
    EXPECT_FALSE(manager->adbPath());
    EXPECT_EQ(manager->appNameForPID("1"), nullptr);
}

TEST_F(ADBManagerTest, LogcatCommandFollowsModeAndTailSetting) {
    ADBManager& m = makeTCP();
    EXPECT_EQ(m.logcatCommandLine(), "logcat -v threadtime -T 10"); // setting absent
    settings.setInteger(store::kFromNowTailLinesKey, 500);
    EXPECT_EQ(m.logcatCommandLine(), "logcat -v threadtime -T 500");
    settings.setInteger(store::kFromNowTailLinesKey, 200);
    EXPECT_EQ(m.logcatToolArguments("SER"),
              (Strings{"-s", "SER", "logcat", "-v", "threadtime", "-T", "200"}));
    settings.setInteger(store::kFromNowTailLinesKey, 2000000);
    EXPECT_EQ(m.resolvedTailLines(), 100000);
    m.setLogMode(ADBManager::kLogModeAll);
    EXPECT_EQ(m.logcatCommandLine(), "logcat -v threadtime");
    EXPECT_EQ(m.logcatToolArguments("SER"), (Strings{"-s", "SER", "logcat", "-v", "threadtime"}));
}

// ---------------------------------------------------------------------------------------------
// TCP

TEST_F(ADBManagerTest, TCPRefreshListsDisplayNamesAfterStartingTheServer) {
    server.deviceLines =
        Strings{"SERIAL1\tdevice product:x model:Pixel_7 device:y",
                "0123456789ABCDEF unauthorized usb:1-1 transport_id:2", "emulator-5554 device"};
    makeTCP().refreshDevices();
    EXPECT_TRUE(delegate.events.empty()) << "the listing runs in the background";
    pump();
    EXPECT_EQ(server.startCalls, 1);
    EXPECT_EQ(delegate.events, Strings{"devices:SERIAL1 (Pixel 7)|emulator-5554"});
}

TEST_F(ADBManagerTest, TCPRefreshWithoutServerGivesAnEmptyListAndNoError) {
    server.serverUp = false;
    server.deviceLines.reset();
    makeTCP().refreshDevices();
    pump();
    EXPECT_EQ(delegate.events, Strings{"devices:"});
}

TEST_F(ADBManagerTest, AnyOtherTransportValueBehavesAsTCP) {
    server.deviceLines = Strings{"S device"};
    make(server.services(), 5).refreshDevices();
    pump();
    EXPECT_EQ(server.startCalls, 1);
    EXPECT_EQ(delegate.events, Strings{"devices:S"});
}

TEST_F(ADBManagerTest, TCPStreamDeliversEveryLineInOrderAndEndsWithDisconnect) {
    settings.setInteger(store::kFromNowTailLinesKey, 250);
    ADBManager& m = makeTCP();
    m.connectToDevice("SER1 (Pixel 7)");
    EXPECT_EQ(m.currentDevice(), "SER1 (Pixel 7)");
    EXPECT_FALSE(m.isConnected());
    pump();
    ASSERT_EQ(server.opened, Strings{"SER1 logcat -v threadtime -T 250"});
    ASSERT_TRUE(m.isConnected());
    EXPECT_EQ(delegate.events, Strings{"connect"});
    // The first process refresh ran with the connect; names reach records parsed after it.
    pump();
    EXPECT_EQ(server.shellCommands, Strings{"SER1 ps -A -o PID,NAME"});
    EXPECT_EQ(*m.appNameForPID("1234"), "com.example.app");

    const int peer = server.peers.at(0);
    writeAllTo(peer, "--------- beginning of main\n" + linesText(0, 3000, 1234) + "partial");
    ASSERT_TRUE(pumpUntil([&] { return delegate.lines.size() >= 1000; }));
    ::shutdown(peer, SHUT_WR); // end of stream right after the last chunk
    ASSERT_TRUE(pumpUntil([&] { return !m.isConnected(); }));

    ASSERT_EQ(delegate.lines.size(), 3000u) << "the last chunk before the end is delivered too";
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(delegate.lines[static_cast<std::size_t>(i)], threadtimeLine(i, 1234));
    }
    EXPECT_EQ(delegate.apps.back(), "com.example.app");
    EXPECT_EQ(delegate.events.back(), "disconnect");
    EXPECT_EQ(delegate.events[delegate.events.size() - 2], "batch");
    EXPECT_FALSE(m.currentDevice());
    EXPECT_EQ(executor.activeTimerCount(), 0u);
    EXPECT_TRUE(peerClosed(peer)) << "the manager closed its end of the stream";
}

TEST_F(ADBManagerTest, ProcessMapRefreshesEveryTenSecondsAndKeepsItsContentsOnFailure) {
    ADBManager& m = makeTCP();
    m.connectToDevice("SER1");
    pump();
    pump();
    ASSERT_EQ(server.shellCommands.size(), 1u);

    server.psOutput = "PID NAME\n  567   system_server  \n890 name with blanks\n999\n";
    executor.advance(9999ms);
    pump();
    EXPECT_EQ(server.shellCommands.size(), 1u);
    executor.advance(1ms);
    pump();
    ASSERT_EQ(server.shellCommands.size(), 2u);
    EXPECT_EQ(m.appNameForPID("1234"), nullptr) << "each refresh replaces the whole map";
    EXPECT_EQ(*m.appNameForPID("567"), "system_server");
    EXPECT_EQ(*m.appNameForPID("890"), "blanks");
    EXPECT_EQ(m.appNameForPID("999"), nullptr);

    server.psOutput = std::string("PID NAME\n1 bad\xFF\n");
    executor.advance(10s);
    pump();
    server.psOutput.reset();
    executor.advance(10s);
    pump();
    EXPECT_EQ(server.shellCommands.size(), 4u);
    EXPECT_EQ(*m.appNameForPID("567"), "system_server") << "failed refreshes keep the old map";

    m.disconnect();
    executor.advance(30s);
    pump();
    EXPECT_EQ(server.shellCommands.size(), 4u) << "the timer stops with the connection";
    EXPECT_EQ(*m.appNameForPID("567"), "system_server") << "the map outlives the connection";
}

TEST_F(ADBManagerTest, TCPConnectFailuresLeaveOnlyADiagnostic) {
    server.serverUp = false;
    ADBManager& m = makeTCP();
    m.connectToDevice("SER1 (M)");
    pump();
    EXPECT_EQ(takeDiagnostics(), Strings{"adb server is not available"});
    EXPECT_TRUE(server.opened.empty());

    server.serverUp = true;
    server.openError = "device 'SER1' not found";
    m.connectToDevice("SER1 (M)");
    pump();
    EXPECT_EQ(takeDiagnostics(), Strings{"Failed to open logcat stream: device 'SER1' not found"});
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(m.currentDevice(), "SER1 (M)") << "a failed connect keeps the device";
    // Only the event for callers that wait on a connect; none of the four protocol events.
    EXPECT_EQ(delegate.events,
              (Strings{"failed:adb server is not available",
                       "failed:Failed to open logcat stream: device 'SER1' not found"}));
}

TEST_F(ADBManagerTest, DisconnectWhenIdleSendsNothing) {
    ADBManager& m = makeTCP();
    m.disconnect();
    m.disconnect();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_FALSE(m.currentDevice());
}

TEST_F(ADBManagerTest, OnlyTheLatestConnectAttemptTakesEffect) {
    ADBManager& m = makeTCP();
    m.connectToDevice("A");
    m.connectToDevice("B");
    pump();
    ASSERT_EQ(server.opened,
              (Strings{"A logcat -v threadtime -T 10", "B logcat -v threadtime -T 10"}));
    EXPECT_EQ(delegate.events, Strings{"connect"});
    EXPECT_EQ(m.currentDevice(), "B");
    EXPECT_TRUE(peerClosed(server.peers[0])) << "the stale attempt's socket is closed";

    // A disconnect while a connect is under way cancels it.
    m.disconnect();
    m.connectToDevice("C");
    m.disconnect();
    pump();
    EXPECT_FALSE(m.isConnected());
    EXPECT_TRUE(peerClosed(server.peers.at(2)));
    EXPECT_EQ(delegate.events, (Strings{"connect", "disconnect"}));
}

TEST_F(ADBManagerTest, ADelegateMayDisconnectFromInsideTheConnectEvent) {
    ADBManager& m = makeTCP();
    delegate.onConnect = [](ADBManager& sender) { sender.disconnect(); };
    m.connectToDevice("A");
    pump();
    EXPECT_EQ(delegate.events, (Strings{"connect", "disconnect"}));
    EXPECT_TRUE(server.shellCommands.empty()) << "no process refresh for a connection that is gone";
    EXPECT_EQ(executor.activeTimerCount(), 0u);
}

TEST_F(ADBManagerTest, ClearLogOverTCP) {
    ADBManager& m = makeTCP();
    m.clearLog(); // no device: nothing
    pump();
    EXPECT_TRUE(server.shellCommands.empty());

    m.connectToDevice("SER1 (M)");
    pump();
    pump(); // the first process refresh
    server.shellCommands.clear();
    m.clearLog();
    pump();
    EXPECT_EQ(server.shellCommands, Strings{"SER1 logcat -c"});
    server.shellError = "device offline";
    m.clearLog();
    pump();
    EXPECT_EQ(takeDiagnostics(), Strings{"clearLog: device offline"});
    EXPECT_EQ(delegate.events, Strings{"connect"});
}

// ---------------------------------------------------------------------------------------------
// A manager destroyed while its work is under way

TEST_F(ADBManagerTest, DestroyedBeforeBackgroundWorkRunsDoesNothing) {
    makeTCP().refreshDevices();
    manager->connectToDevice("A");
    manager.reset();
    pump();
    EXPECT_EQ(server.startCalls, 0);
    EXPECT_TRUE(server.opened.empty());
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(ADBManagerTest, DestroyedBetweenBackgroundAndMainStepsClosesWhatWasOpened) {
    makeTCP().connectToDevice("A");
    manager->refreshDevices();
    executor.runBackground();
    ASSERT_EQ(server.opened.size(), 1u);
    manager.reset();
    executor.runPending();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_TRUE(peerClosed(server.peers[0]));

    usb->devices = Strings{"U"};
    makeUSB().connectToDevice("U");
    executor.runBackground();
    manager.reset();
    executor.runPending();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(usb->client->disconnects, 1);
}

TEST_F(ADBManagerTest, DestroyingAConnectedManagerClosesTheStreamWithoutEvents) {
    makeTCP().connectToDevice("A");
    pump();
    ASSERT_TRUE(manager->isConnected());
    writeAllTo(server.peers[0], linesText(0, 10));
    delegate.events.clear();
    manager.reset();
    executor.advance(20s);
    pump();
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_TRUE(peerClosed(server.peers[0]));
    EXPECT_EQ(executor.activeTimerCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// USB

TEST_F(ADBManagerTest, USBRefreshUsesTheFactoryList) {
    makeUSB().refreshDevices();
    pump();
    usb->devices = Strings{"SER (Pixel)"};
    manager->refreshDevices();
    pump();
    EXPECT_EQ(delegate.events, (Strings{"devices:", "devices:SER (Pixel)"}));

    make(server.services(), ADBManager::kTransportUSB).refreshDevices(); // no USB support
    pump();
    EXPECT_EQ(delegate.events.back(), "devices:");
}

TEST_F(ADBManagerTest, USBConnectWithoutSerialFailsAtOnce) {
    makeUSB().connectToDevice("");
    EXPECT_EQ(delegate.events, (Strings{"error:No device selected. Click Refresh first.",
                                        "failed:No device selected. Click Refresh first."}));
    EXPECT_EQ(executor.backgroundCount(), 0u);
}

TEST_F(ADBManagerTest, USBConnectFailuresReportTheirMessages) {
    const struct {
        bool noClient;
        std::string connectError;
        std::uint32_t stream;
        std::string openError;
        std::string message;
    } cases[] = {
        {true, "", 3, "", "Unknown USB connect failure"},
        {true, "Device not authorized", 3, "", "Device not authorized"},
        {false, "", 0, "", "Authenticated, but logcat stream failed to open: unknown"},
        {false, "", 0, "closed by device",
         "Authenticated, but logcat stream failed to open: closed by device"},
    };
    for (const auto& c : cases) {
        delegate.events.clear();
        usb->client = c.noClient ? nullptr : std::make_shared<FakeUSBClient>();
        usb->connectError = c.connectError;
        if (usb->client) {
            usb->client->streamNumber = c.stream;
            usb->client->openError = c.openError;
        }
        makeUSB().connectToDevice("SER (Pixel)");
        pump();
        EXPECT_EQ(delegate.events, (Strings{"error:" + c.message, "failed:" + c.message}));
        EXPECT_FALSE(manager->isConnected());
        if (usb->client) {
            EXPECT_EQ(usb->client->disconnects, 1) << "a client whose stream failed is closed";
        }
    }
    EXPECT_EQ(usb->serials.back(), "SER");
}

TEST_F(ADBManagerTest, USBStreamReconnectKeepsTheEventOrder) {
    ADBManager& m = makeUSB();
    m.connectToDevice("SER (Pixel)");
    pump();
    ASSERT_TRUE(m.isConnected());
    auto first = usb->client;
    pump();
    EXPECT_EQ(first->commands, (Strings{"logcat -v threadtime -T 10", "ps -A -o PID,NAME"}));
    EXPECT_EQ(*m.appNameForPID("1234"), "com.usb.app");

    first->chunk(linesText(0, 2) + threadtimeLine(2));
    first->chunk("\n");
    m.ingestion().waitForParsing();
    usb->client = std::make_shared<FakeUSBClient>();
    m.connectToDevice("OTHER");
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
    EXPECT_EQ(first->disconnects, 1);
    // Late output of the old stream is not taken into the new one.
    first->chunk(linesText(100, 101));
    pump();
    EXPECT_EQ(delegate.events.back(), "connect");
    usb->client->chunk(linesText(3, 5));
    m.ingestion().waitForParsing();
    executor.advance(100ms);
    EXPECT_EQ(delegate.lines, (Strings{threadtimeLine(0), threadtimeLine(1), threadtimeLine(2),
                                       threadtimeLine(3), threadtimeLine(4)}));
    EXPECT_EQ(delegate.apps[0], "com.usb.app");

    usb->client->closed();
    m.ingestion().waitForParsing(); // the end is reported after the chunks before it
    pump();
    EXPECT_EQ(delegate.events.back(), "disconnect");
    EXPECT_FALSE(m.isConnected());
}

TEST_F(ADBManagerTest, USBStreamThatClosesBeforeTheConnectFinishesStillEnds) {
    ADBManager& m = makeUSB();
    FakeUSBClient& client = *usb->client;
    // The device sends a line and closes the stream while the connect is still on its way to the
    // main thread.
    client.onOpen = [&] {
        client.chunk(linesText(0, 1));
        client.closed();
        m.ingestion().waitForParsing();
    };
    m.connectToDevice("SER");
    pump();
    EXPECT_EQ(delegate.events, (Strings{"connect", "batch", "disconnect"}));
    EXPECT_EQ(delegate.lines, Strings{threadtimeLine(0)});
    EXPECT_FALSE(m.isConnected());
}

TEST_F(ADBManagerTest, ClearLogOverUSB) {
    ADBManager& m = makeUSB();
    m.connectToDevice("SER");
    pump();
    m.clearLog();
    pump();
    EXPECT_EQ(usb->client->commands.back(), "logcat -c");
    usb->client->collectError = "stream refused";
    m.clearLog();
    pump();
    EXPECT_EQ(takeDiagnostics(), Strings{"USB clearLog: stream refused"});
}

// ---------------------------------------------------------------------------------------------
// Subprocess: a fake adb tool run as a real child process

class SubprocessTest : public ADBManagerTest {
protected:
    void SetUp() override {
        ADBManagerTest::SetUp();
        tool = dir.filePath("adb");
        const std::string d = dir.path();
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
        dir.writeFile("devices.txt", "List of devices attached\n"
                                     "SER1                   device usb:1-1 model:Pixel_7\n\n");
        dir.writeFile("logcat.txt", "");
    }
    void TearDown() override {
        ADBManagerTest::TearDown();
        const std::string pid = dir.readFile("orphan.pid");
        if (!pid.empty()) {
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
    ADBManager& makeSubprocess(bool withTool = true) {
        ADBManager::Services services = server.services();
        services.locateTool = [this, withTool] {
            ++locateCalls;
            return withTool ? std::optional<std::string>(tool) : std::nullopt;
        };
        return make(std::move(services), ADBManager::kTransportSubprocess);
    }
    Strings calls() {
        Strings lines;
        std::istringstream in(dir.readFile("calls"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The children write the file concurrently, so their order is not fixed.
    Strings sortedCalls() {
        Strings lines = calls();
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    support::TempDir dir;
    std::string tool;
    int locateCalls = 0;
};

TEST_F(SubprocessTest, ListsDevicesWithTheTool) {
    ADBManager& m = makeSubprocess();
    m.refreshDevices();
    pump();
    EXPECT_EQ(delegate.events, Strings{"devices:SER1 (Pixel 7)"});
    EXPECT_EQ(calls(), Strings{"devices -l"});
    EXPECT_EQ(m.adbPath(), tool);
    m.refreshDevices();
    pump();
    EXPECT_EQ(locateCalls, 1) << "the path is remembered";
}

TEST_F(SubprocessTest, WithoutTheToolListsNothingAndDoesNotConnect) {
    ADBManager& m = makeSubprocess(false);
    m.refreshDevices();
    EXPECT_EQ(executor.backgroundCount(), 0u);
    executor.runPending();
    m.connectToDevice("SER1");
    m.clearLog();
    pump();
    EXPECT_EQ(delegate.events, (Strings{"devices:", "failed:adb binary not found"}));
    EXPECT_EQ(takeDiagnostics(), Strings{"adb binary not found"});
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(locateCalls, 3) << "a failed search is tried again next time";
}

TEST_F(SubprocessTest, StreamsTheChildOutputToTheEnd) {
    dir.writeFile("logcat.txt", linesText(0, 20000, 77));
    settings.setInteger(store::kFromNowTailLinesKey, 200);
    ADBManager& m = makeSubprocess();
    m.connectToDevice("SER1 (Pixel 7)");
    ASSERT_TRUE(m.isConnected()) << "the child starts on the main thread";
    EXPECT_EQ(delegate.events, Strings{"connect"});
    ASSERT_TRUE(pumpUntil([&] { return !m.isConnected(); }));
    EXPECT_EQ(delegate.events.back(), "disconnect");
    ASSERT_EQ(delegate.lines.size(), 20000u);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(delegate.lines[static_cast<std::size_t>(i)], threadtimeLine(i, 77));
    }
    EXPECT_EQ(sortedCalls(),
              (Strings{"-s SER1 logcat -v threadtime -T 200", "-s SER1 shell ps -A -o PID,NAME"}));
}

TEST_F(SubprocessTest, ProcessMapAndClearLogRunTheTool) {
    dir.writeFile("hold", "");
    ADBManager& m = makeSubprocess();
    m.setLogMode(ADBManager::kLogModeAll);
    m.connectToDevice("SER1 (Pixel 7)");
    pump();
    EXPECT_EQ(*m.appNameForPID("77"), "com.sub.app");
    m.clearLog();
    pump();
    EXPECT_EQ(sortedCalls(), (Strings{"-s SER1 logcat -c", "-s SER1 logcat -v threadtime",
                                      "-s SER1 shell ps -A -o PID,NAME"}));
}

TEST_F(SubprocessTest, DisconnectTerminatesAndReapsTheChild) {
    dir.writeFile("hold", "");
    ADBManager& m = makeSubprocess();
    m.connectToDevice("SER1");
    ASSERT_TRUE(m.isConnected());
    m.disconnect();
    EXPECT_EQ(delegate.events, (Strings{"connect", "disconnect"}));
    // Every child of this process has been reaped: nothing is left to wait for.
    pump();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(SubprocessTest, ChildKilledFromOutsideDisconnects) {
    dir.writeFile("hold", "");
    dir.writeFile("logcat.txt", linesText(0, 5, 77));
    ADBManager& m = makeSubprocess();
    m.connectToDevice("SER1");
    ASSERT_TRUE(pumpUntil([&] { return delegate.lines.size() == 5; }));
    const std::string pid = dir.readFile("logcat.pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(pumpUntil([&] { return !m.isConnected(); }));
    EXPECT_EQ(delegate.events.back(), "disconnect");
}

TEST_F(SubprocessTest, ChildThatEndsWhileADescendantHoldsItsOutputStillDisconnects) {
    dir.writeFile("orphan", "");
    dir.writeFile("logcat.txt", linesText(0, 3, 77));
    ADBManager& m = makeSubprocess();
    m.connectToDevice("SER1");
    ASSERT_TRUE(pumpUntil([&] { return !m.isConnected(); }));
    EXPECT_EQ(delegate.lines.size(), 3u);
    EXPECT_EQ(delegate.events.back(), "disconnect");
    EXPECT_GE(executor.now(), ADBManager::kChildOutputGrace);
}

} // namespace
} // namespace driftwell::adb
