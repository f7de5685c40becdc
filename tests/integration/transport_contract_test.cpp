// The contract every transport keeps, run for each one against its real peer: the adb tool and
// the adb server (a private real server on a free port) with driftwell-simdevice connected to
// it, and direct USB through the in-memory bus serving the same simulated device. ADBManager
// drives them into delivered batches.

#include "adb/adb_manager.h"

#include "adb/adb_tool_locator.h"
#include "adb/diagnostics.h"
#include "adb/log_stream_ingestion.h"
#include "adb/process_name_map.h"
#include "device_options.h"
#include "log_generator.h"
#include "simulated_device.h"
#include "support/manual_executor.h"
#include "support/manual_usb_clock.h"
#include "support/memory_usb_backend.h"
#include "support/private_adb_server.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "usb/usb_client_factory.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The "seq=N" number the simulated device puts in each message; 0 when there is none.
std::uint64_t sequenceOf(std::string_view line) {
    return simdevice::LogGenerator::sequenceOf(line).value_or(0);
}

class Recorder : public ADBManagerDelegate {
public:
    void didReceiveLogEntries(ADBManager&,
                              const std::vector<model::LogEntryPtr>& entries) override {
        events.push_back("batch");
        for (const auto& entry : entries) {
            sequences.push_back(sequenceOf(entry->rawLine()));
            pids.emplace_back(entry->pid());
            apps.emplace_back(entry->app());
        }
    }
    void didUpdateDevices(ADBManager&, const Strings& list) override {
        events.push_back("devices");
        devices = list;
        ++deviceLists;
    }
    void adbManagerDidConnect(ADBManager&) override { events.push_back("connect"); }
    void adbManagerDidDisconnect(ADBManager&) override { events.push_back("disconnect"); }
    void didFailWithError(ADBManager&, const std::string& message) override {
        events.push_back("error:" + message);
    }
    void didFailToConnect(ADBManager&, const std::string& reason) override {
        events.push_back("failed:" + reason);
    }

    void clearRecords() {
        sequences.clear();
        pids.clear();
        apps.clear();
    }

    Strings events;
    Strings devices;
    int deviceLists = 0;
    std::vector<std::uint64_t> sequences;
    Strings pids;
    Strings apps;
};

// The far side of one transport: where a simulated device is started and how it goes away.
class Peer {
public:
    virtual ~Peer() = default;
    // Starts a device with driftwell-simdevice's options; its display name, or none (with a
    // test failure).
    virtual std::optional<std::string> startDevice(const Strings& options) = 0;
    // The device leaves the list of devices (and its stream ends).
    virtual void removeDevice() = 0;
    // The device dies mid-stream.
    virtual void killDevice() = 0;
    // The device's own process table.
    virtual ProcessNameMap processTable() = 0;
    virtual ADBManager::Services services() = 0;
};

// A simulated device process connected to a private real adb server, for the adb tool and the
// adb server transports.
class ServerPeer final : public Peer {
public:
    explicit ServerPeer(std::string* error) { started_ = server_.start(error); }
    bool started() const { return started_; }

    std::optional<std::string> startDevice(const Strings& options) override {
        device_ = devices_.start(options);
        if (!device_) {
            return std::nullopt;
        }
        const auto model = simdevice::parseDeviceOptions(options);
        std::string name = model ? model->config.model : "Driftwell_Sim";
        std::replace(name.begin(), name.end(), '_', ' ');
        return device_->serial() + " (" + name + ")";
    }
    void removeDevice() override {
        ASSERT_EQ(server_.adb({"disconnect", device_->serial()}).exitCode, 0);
        ASSERT_TRUE(server_.waitForState(device_->serial(), ""));
    }
    void killDevice() override { device_->kill(); }
    ProcessNameMap processTable() override {
        return parseProcessList(
            server_.adb({"-s", device_->serial(), "shell", "ps", "-A", "-o", "PID,NAME"}).out);
    }
    ADBManager::Services services() override { return {}; }
    support::PrivateADBServer& server() { return server_; }

private:
    support::PrivateADBServer server_; // destroyed last
    bool started_ = false;
    support::ConnectedDevices devices_{server_};
    support::SimDeviceProcess* device_ = nullptr;
};

// The simulated device served over the in-memory USB bus.
class USBPeer final : public Peer {
public:
    std::optional<std::string> startDevice(const Strings& options) override {
        std::string error;
        const auto parsed = simdevice::parseDeviceOptions(options, &error);
        EXPECT_TRUE(parsed) << error;
        if (!parsed) {
            return std::nullopt;
        }
        simdevice::DeviceConfig config = parsed->config;
        config.promptDelay = 0ms;
        device_ = support::MemoryUsbDevice::simulated(config);
        device_->setReadWaitLimit(20ms);
        backend_->attach(device_);
        std::string name = config.model;
        std::replace(name.begin(), name.end(), '_', ' ');
        return config.serial + " (" + name + ")";
    }
    void removeDevice() override { device_->unplug(); }
    void killDevice() override { device_->unplug(); }
    ProcessNameMap processTable() override {
        ProcessNameMap table;
        for (const auto& process : device_->simulatedDevice()->generator().processes()) {
            table[std::to_string(process.pid)] = process.name;
        }
        return table;
    }
    ADBManager::Services services() override {
        usb::ADBUSBOptions options;
        options.backend = backend_;
        options.clock = clock_; // the handshake's pauses pass at once
        options.home = home_.path();
        options.timeouts.readLoopReceive = 20ms;
        ADBManager::Services services;
        services.usbClients = std::make_shared<usb::USBClientFactoryImpl>(options);
        return services;
    }
    support::MemoryUsbDevice& device() { return *device_; }

private:
    support::TempDir home_;
    std::shared_ptr<support::ManualUsbClock> clock_ = std::make_shared<support::ManualUsbClock>();
    std::shared_ptr<support::MemoryUsbBackend> backend_ =
        std::make_shared<support::MemoryUsbBackend>();
    std::shared_ptr<support::MemoryUsbDevice> device_;
};

class TransportContract : public ::testing::TestWithParam<TransportKind> {
protected:
    void SetUp() override {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex);
            diagnostics.emplace_back(line);
        });
        if (GetParam() == TransportKind::USB) {
            peer = std::make_unique<USBPeer>();
        } else {
            std::string error;
            auto server = std::make_unique<ServerPeer>(&error);
            ASSERT_TRUE(server->started()) << error;
            peer = std::move(server);
        }
        makeManager();
    }
    void TearDown() override {
        manager.reset();
        setDiagnosticSink({});
    }

    void makeManager() {
        manager = ADBManager::create(executor, peer->services());
        manager->setDelegate(&recorder);
        manager->setTransport(GetParam());
    }
    // Drives the main loop, 100 ms of the manual clock per turn, until done() or 20 s.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return executor.advanceUntil(done, 100ms, limit);
    }
    Strings listDevices() {
        const int before = recorder.deviceLists;
        manager->refreshDevices();
        EXPECT_TRUE(pumpUntil([&] { return recorder.deviceLists > before; }));
        return recorder.devices;
    }
    void connect(const std::string& name) {
        manager->connectToDevice(name);
        ASSERT_TRUE(pumpUntil([&] { return manager->isConnected(); }))
            << "not connected to " << name;
    }
    void waitForDisconnect() {
        ASSERT_TRUE(pumpUntil([&] { return !manager->isConnected(); }));
        EXPECT_EQ(recorder.events.back(), "disconnect");
    }
    std::string start(const Strings& options) {
        const std::optional<std::string> name = peer->startDevice(options);
        EXPECT_TRUE(name);
        return name.value_or("");
    }

    std::unique_ptr<Peer> peer; // destroyed after the manager
    support::ManualExecutor executor{support::ManualExecutor::Background::Inline};
    Recorder recorder;
    std::mutex diagnosticsMutex;
    Strings diagnostics;
    std::shared_ptr<ADBManager> manager;
};

TEST_P(TransportContract, ListsDisplayNamesAndLosesADeviceThatLeaves) {
    const std::string name = start({"--model", "Pixel_Sim", "--rate", "50"});
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(listDevices(), Strings{name});
    connect(name);

    peer->removeDevice();
    EXPECT_EQ(listDevices(), Strings{});
    // What the window does with a list that lacks the connected device.
    if (manager->isConnected()) {
        manager->disconnect();
    }
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 1);
}

TEST_P(TransportContract, StreamsAHundredThousandLinesOnceAndInOrder) {
    const std::string name =
        start({"--history", "0", "--rate", "0", "--close-after", "100000", "--seed", "7"});
    manager->setLogMode(LogMode::All);
    connect(name);
    waitForDisconnect();

    ASSERT_EQ(recorder.sequences.size(), 100000u);
    for (std::size_t i = 0; i < recorder.sequences.size(); ++i) {
        ASSERT_EQ(recorder.sequences[i], i + 1) << "at record " << i;
    }
    EXPECT_EQ(recorder.events.front(), "connect");
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "connect"), 1);
}

TEST_P(TransportContract, TailModeStartsWithTheLastLinesAndAllModeWithTheWholeHistory) {
    const std::string name = start({"--history", "500", "--rate", "5"});
    manager->setTailLines(50);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 50; }));
    EXPECT_EQ(recorder.sequences.front(), 451u);
    EXPECT_EQ(recorder.sequences[49], 500u);
    manager->disconnect();

    recorder.clearRecords();
    manager->setLogMode(LogMode::All);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 500; }));
    EXPECT_EQ(recorder.sequences.front(), 1u);
    EXPECT_EQ(recorder.sequences[499], 500u);
}

TEST_P(TransportContract, ClearLogEmptiesTheDeviceHistory) {
    const std::string name = start({"--history", "300", "--rate", "20"});
    manager->setLogMode(LogMode::All);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 300; }));
    manager->clearLog();
    executor.runPending();
    manager->disconnect();

    recorder.clearRecords();
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.sequences.empty(); }));
    EXPECT_GT(recorder.sequences.front(), 300u) << "the old history is gone";
    std::lock_guard lock(diagnosticsMutex);
    EXPECT_EQ(diagnostics, Strings{}) << "the clear succeeded";
}

TEST_P(TransportContract, ProcessMapNamesTheRecordsApps) {
    const std::string name = start({"--rate", "200"});
    const ProcessNameMap ps = peer->processTable();
    ASSERT_GT(ps.size(), 5u);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return manager->appNameForPID("1") != nullptr; }));
    // Records parsed before the list came may still be on their way, without names: from the
    // first named one on, every record was parsed with the list.
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(recorder.apps.begin(), recorder.apps.end(),
                           [](const std::string& app) { return !app.empty(); });
    }));
    recorder.clearRecords();
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 50; }));
    for (std::size_t i = 0; i < recorder.pids.size(); ++i) {
        const auto known = ps.find(recorder.pids[i]);
        ASSERT_NE(known, ps.end()) << "pid " << recorder.pids[i] << " is not in the device's list";
        EXPECT_EQ(recorder.apps[i], known->second);
    }
}

TEST_P(TransportContract, DeviceKilledMidStreamDisconnects) {
    const std::string name = start({"--rate", "200"});
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    peer->killDevice();
    waitForDisconnect();
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 1);
}

TEST_P(TransportContract, ConnectWhileConnectedSendsTheEventsInOrder) {
    const std::string name = start({"--rate", "500"});
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    recorder.events.clear();
    connect(name);
    // Optionally a last batch of the old stream, then its end, then the new connection.
    ASSERT_GE(recorder.events.size(), 2u);
    std::size_t i = recorder.events[0] == "batch" ? 1 : 0;
    EXPECT_EQ(recorder.events[i], "disconnect");
    EXPECT_EQ(recorder.events[i + 1], "connect");
}

TEST_P(TransportContract, ConnectingTwoHundredTimesLeaksNothing) {
    const std::string name = start({"--rate", "1000"});
    connect(name); // the first round opens what stays open (the system log, the locator's cache)
    manager->disconnect();
    const int descriptors = support::openDescriptorCount();
    for (int round = 0; round < 200; ++round) {
        connect(name);
        manager->disconnect();
    }
    executor.runPending();
    EXPECT_EQ(support::openDescriptorCount(), descriptors);
    EXPECT_EQ(support::zombieChildCount(), 0);
    EXPECT_TRUE(support::childProcessesMatching("logcat").empty());
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "connect"), 201);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 201);
}

TEST_P(TransportContract, AnUnknownDeviceGivesNoRecords) {
    if (GetParam() == TransportKind::Subprocess) {
        GTEST_SKIP() << "the adb tool waits for a device it does not know to appear";
    }
    start({});
    manager->connectToDevice("NO_SUCH_SERIAL (Phone)");
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(recorder.events.begin(), recorder.events.end(), [](const auto& e) {
            return e.starts_with("failed:") || e == "disconnect";
        });
    }));
    EXPECT_FALSE(manager->isConnected());
    EXPECT_TRUE(recorder.sequences.empty());
}

// A device that stops answering, with the background work on real threads as in the program.
class StalledPeerContract : public TransportContract {
protected:
    void SetUp() override {
        TransportContract::SetUp();
        manager = ADBManager::create(threaded, peer->services());
        manager->setDelegate(&recorder);
        manager->setTransport(GetParam());
    }
    void TearDown() override {
        manager.reset(); // before the executor it uses
        TransportContract::TearDown();
    }
    bool pumpThreadedUntil(const std::function<bool()>& done) {
        return threaded.advanceUntil(done, 100ms, 20s);
    }

    support::ManualExecutor threaded{support::ManualExecutor::Background::Threads};
};

TEST_P(StalledPeerContract, AProcessListThatNeverComesDoesNotPileUp) {
    const std::string name = start({"--rate", "50", "--silent-ps"});
    manager->connectToDevice(name);
    ASSERT_TRUE(pumpThreadedUntil([&] { return recorder.sequences.size() >= 20; }));
    const int threads = support::threadCount();
    const int descriptors = support::openDescriptorCount();
    // A minute of refresh ticks against the silent device.
    for (int tick = 0; tick < 6; ++tick) {
        threaded.advance(10s);
    }
    const std::size_t before = recorder.sequences.size();
    ASSERT_TRUE(pumpThreadedUntil([&] { return recorder.sequences.size() >= before + 20; }))
        << "the log keeps flowing";
    EXPECT_LE(support::threadCount(), threads + 1);
    EXPECT_LE(support::openDescriptorCount(), descriptors + 2);
    EXPECT_LE(support::childProcessesMatching("PID,NAME").size(), 1u);
    EXPECT_EQ(manager->appNameForPID("1"), nullptr) << "no process list came";
}

TEST_P(StalledPeerContract, ASilentStreamAndAPendingRequestEndAtOnceWithTheManager) {
    const std::string name =
        start({"--rate", "0", "--history", "0", "--stall-after", "30", "--silent-ps"});
    manager->setLogMode(LogMode::All);
    manager->connectToDevice(name);
    ASSERT_TRUE(pumpThreadedUntil([&] { return recorder.sequences.size() >= 30; }));
    manager->disconnect();
    EXPECT_FALSE(manager->isConnected());
    // The refresh still waits on the device; destroying the manager ends it, so the
    // executor's join below does not wait out the 10 s time-out.
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    threaded.joinBackground();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A device whose link breaks inside a packet, or that sends bytes which are no packet: every
// line before the fault comes, once and in order, and nothing hangs. The adb server drops such a
// device, which ends the stream. Over USB a link cut off falls silent (a quiet device is normal;
// Disconnect ends it at once) and bytes that are no packet are skipped. On real threads: the
// process list asked for just before a cut never comes and waits in the background.
TEST_P(StalledPeerContract, ADeviceThatBreaksTheProtocolMidStreamLosesNoLineBeforeTheFault) {
    const bool usb = GetParam() == TransportKind::USB;
    struct Case {
        const char* fault;
        const char* serial;
        bool goesOnOverUSB;
    };
    for (const Case& c :
         {Case{"--cut-after", "CUT0001", false}, Case{"--garbage-after", "GARBAGE0001", true}}) {
        SCOPED_TRACE(c.fault);
        recorder.events.clear();
        recorder.clearRecords();
        const std::string name = start({"--serial", c.serial, "--history", "0", "--rate", "0",
                                        c.fault, "3000", "--close-after", "6000"});
        ASSERT_FALSE(name.empty());
        manager->setLogMode(LogMode::All);
        // The stream may end within the turn its connect finishes in, so no connected state
        // need be seen in between: the events tell.
        manager->connectToDevice(name);
        std::size_t lines = 3000;
        if (usb && !c.goesOnOverUSB) {
            ASSERT_TRUE(pumpThreadedUntil([&] { return recorder.sequences.size() >= lines; }));
            EXPECT_TRUE(manager->isConnected());
            const auto before = std::chrono::steady_clock::now();
            manager->disconnect();
            EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        } else {
            if (usb) {
                lines = 6000; // the stream's own end
            }
            ASSERT_TRUE(pumpThreadedUntil([&] {
                return std::count(recorder.events.begin(), recorder.events.end(), "disconnect");
            }));
            EXPECT_FALSE(manager->isConnected());
        }
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "connect"), 1);
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 1);
        ASSERT_EQ(recorder.sequences.size(), lines);
        for (std::size_t i = 0; i < recorder.sequences.size(); ++i) {
            ASSERT_EQ(recorder.sequences[i], i + 1) << "at record " << i;
        }
    }
}

// The adb tool and the adb server transports, whose peer is a server that can go away.
class ServerTransportContract : public TransportContract {
protected:
    support::PrivateADBServer& server() { return static_cast<ServerPeer&>(*peer).server(); }
};

TEST_P(ServerTransportContract, ServerKilledMidStreamDisconnects) {
    connect(start({"--rate", "200"}));
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    server().kill();
    waitForDisconnect();
    EXPECT_EQ(support::zombieChildCount(), 0);
}

TEST_P(ServerTransportContract, WithoutServerOrToolNothingConnects) {
    const std::string name = start({});
    server().kill();
    struct NoTool {
        NoTool() {
            setADBSearchPlacesForTesting(ADBSearchPlaces{{}, "/nonexistent/which"});
            resetADBPathCache();
        }
        ~NoTool() {
            setADBSearchPlacesForTesting(std::nullopt);
            resetADBPathCache();
        }
    } noTool;
    // A manager made now has not found the tool yet.
    makeManager();

    EXPECT_EQ(listDevices(), Strings{});
    manager->connectToDevice(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() >= 2; }));

    const std::string reason = GetParam() == TransportKind::Subprocess
                                   ? "adb binary not found"
                                   : "adb server is not available";
    EXPECT_EQ(recorder.events, (Strings{"devices", "failed:" + reason}));
    std::lock_guard lock(diagnosticsMutex);
    EXPECT_EQ(diagnostics, Strings{reason});
}

class ToolTransportContract : public ServerTransportContract {};

TEST_P(ToolTransportContract, LogcatChildKilledDisconnects) {
    connect(start({"--rate", "200"}));
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    const std::vector<pid_t> children = support::childProcessesMatching("logcat");
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(::kill(children[0], SIGKILL), 0);
    waitForDisconnect();
    EXPECT_EQ(support::zombieChildCount(), 0);
}

// The device streams as fast as it can while the main loop delivers nothing: the stream's reader
// pauses, so what waits stays near the bound and the device waits on its full socket or pipe
// (over USB, for the acknowledgement of its last write).
// Once the main loop runs again every line arrives, in order, before the end of the stream.
TEST_P(TransportContract, ADeviceFasterThanTheWindowIsHeldBackAndLosesNothing) {
    constexpr std::size_t kLines = 600000; // several times the bound
    const std::string name = start(
        {"--history", "0", "--rate", "0", "--close-after", std::to_string(kLines), "--seed", "3"});
    ASSERT_FALSE(name.empty());
    manager->setLogMode(LogMode::All);
    connect(name);
    const std::size_t bound = LogStreamIngestion::kDefaultBacklogBound;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (manager->streamBacklogBytes() < bound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(manager->streamBacklogBytes(), bound) << "the stream never filled the backlog";
    // Paused: the backlog stays near the bound. Chunks already queued when the reader paused
    // still become records, which count more than the bytes they were read as.
    const std::size_t slack = bound / 2;
    for (int k = 0; k < 250; ++k) {
        ASSERT_LE(manager->streamBacklogBytes(), bound + slack);
        std::this_thread::sleep_for(2ms);
    }
    // Draining several times the bound takes a while in a sanitizer build.
    ASSERT_TRUE(pumpUntil([&] { return !manager->isConnected(); }, 120s));
    EXPECT_EQ(recorder.events.back(), "disconnect");
    ASSERT_EQ(recorder.sequences.size(), kLines);
    for (std::size_t i = 0; i < recorder.sequences.size(); ++i) {
        ASSERT_EQ(recorder.sequences[i], i + 1) << "at record " << i;
    }
}

TEST_P(TransportContract, DisconnectEndsAHeldBackStreamAtOnce) {
    const std::string name = start({"--history", "0", "--rate", "0", "--seed", "4"});
    ASSERT_FALSE(name.empty());
    manager->setLogMode(LogMode::All);
    connect(name);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (manager->streamBacklogBytes() < LogStreamIngestion::kDefaultBacklogBound &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(manager->streamBacklogBytes(), LogStreamIngestion::kDefaultBacklogBound);
    manager->disconnect();
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(recorder.events.back(), "disconnect");
}

std::string transportName(const ::testing::TestParamInfo<TransportKind>& info) {
    switch (info.param) {
    case TransportKind::Subprocess:
        return "Subprocess";
    case TransportKind::TCP:
        return "TCP";
    case TransportKind::USB:
        return "USB";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportContract,
                         ::testing::Values(TransportKind::Subprocess, TransportKind::TCP,
                                           TransportKind::USB),
                         transportName);
INSTANTIATE_TEST_SUITE_P(Transports, StalledPeerContract,
                         ::testing::Values(TransportKind::Subprocess, TransportKind::TCP,
                                           TransportKind::USB),
                         transportName);
INSTANTIATE_TEST_SUITE_P(Transports, ServerTransportContract,
                         ::testing::Values(TransportKind::Subprocess, TransportKind::TCP),
                         transportName);
INSTANTIATE_TEST_SUITE_P(Transports, ToolTransportContract,
                         ::testing::Values(TransportKind::Subprocess), transportName);

} // namespace
} // namespace driftwell::adb
