// ADBManager end to end: the real adb tool and server (a private server on a free port) and
// driftwell-simdevice, over the subprocess and the TCP transport, into delivered batches.

#include "adb/adb_manager.h"

#include "adb/adb_tool_locator.h"
#include "adb/diagnostics.h"
#include "adb/process_name_map.h"
#include "log_generator.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "support/manual_executor.h"
#include "support/private_adb_server.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <charconv>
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
    // Records are numbered from 1, so 0 cannot pass for a real one in the checks below.
    return simdevice::LogGenerator::sequenceOf(line).value_or(0);
}

// Flattens the manager's callbacks into plain data that the tests can compare. The events vector
// keeps the order across kinds of callback, while the fields of the records go into parallel
// vectors.
class Recorder : public ADBManagerDelegate {
public:
    void didReceiveLogEntries(ADBManager&,
                              const std::vector<model::LogEntryPtr>& entries) override {
        // One entry per call, whatever the batch holds, so events tells the order of things and
        // sequences tells how many records came.
        events.push_back("batch");
        for (const auto& entry : entries) {
            // The three vectors grow together: index i means the same record in sequences, pids
            // and apps.
            sequences.push_back(sequenceOf(entry->rawLine()));
            pids.emplace_back(entry->pid());
            apps.emplace_back(entry->app());
        }
    }
    void didUpdateDevices(ADBManager&, const Strings& list) override {
        events.push_back("devices");
        devices = list;
        // Goes up even when the list is empty or unchanged, which is how listDevices() recognises
        // a new answer.
        ++deviceLists;
    }
    void adbManagerDidConnect(ADBManager&) override { events.push_back("connect"); }
    void adbManagerDidDisconnect(ADBManager&) override { events.push_back("disconnect"); }
    void didFailToConnect(ADBManager&, const std::string& reason) override {
        events.push_back("failed:" + reason);
    }

    // Leaves events, devices and deviceLists alone, so a test can start a new set of records and
    // still count events over its whole run.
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

// The parameter is the transport, so each test body runs once per transport. A test starts a
// simulated device, connects by display name, and pumps the executor until the recorder holds what
// it waits for; callbacks are delivered by that pumping.
class ManagerIntegration : public ::testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), where
        // resetting a null manager does nothing.
        ASSERT_TRUE(server.start(&error)) << error;
        // The sink captures this fixture, so it has to be removed before the fixture goes. It
        // takes the lock for each line because a line may be reported from another thread.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex);
            diagnostics.emplace_back(line);
        });
        manager = ADBManager::create(executor, settings);
        // The delegate is a plain pointer to a member. The recorder is declared before the manager
        // and therefore outlives it.
        manager->setDelegate(&recorder);
        manager->setTransport(GetParam());
    }
    void TearDown() override {
        // The manager goes while the sink is still installed, so a line reported during its
        // shutdown still has a live target; only then is the sink cleared.
        manager.reset();
        setDiagnosticSink({});
    }

    // Drives the main loop, 100 ms of the manual clock per turn, until done() or 20 s.
    bool pumpUntil(const std::function<bool()>& done) {
        // Running out of time gives false and no test failure, so callers wrap the call in an
        // assertion.
        return executor.advanceUntil(done, 100ms, 20s);
    }
    Strings listDevices() {
        // Read before the request, so an answer that arrives during refreshDevices() itself also
        // counts as new.
        const int before = recorder.deviceLists;
        manager->refreshDevices();
        // This is EXPECT because ASSERT cannot be used in a function that returns a value. After a
        // time-out the previous list is returned.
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
        // Being the last event also shows that no batch was delivered after the end of the
        // connection.
        EXPECT_EQ(recorder.events.back(), "disconnect");
    }
    // Builds the display name that the manager lists and accepts. The model is given as displayed,
    // with spaces: a device started with Pixel_Sim needs "Pixel Sim" here.
    std::string nameOf(const support::SimDeviceProcess& device, const std::string& model) {
        return device.serial() + " (" + model + ")";
    }

    // Destroyed in reverse: the manager first, the devices, then the server.
    support::PrivateADBServer server;
    support::ManualExecutor executor{support::ManualExecutor::Background::Inline};
    store::InMemorySettingsStore settings;
    Recorder recorder;
    // Guards diagnostics. A test that reads the lines takes it too, as the sink may still be in
    // use.
    std::mutex diagnosticsMutex;
    Strings diagnostics;
    support::ConnectedDevices devices{server};
    std::shared_ptr<ADBManager> manager;
};

TEST_P(ManagerIntegration, ListsDisplayNamesAndLosesADeviceThatLeaves) {
    auto* device = devices.start({"--model", "Pixel_Sim", "--rate", "50"});
    ASSERT_NE(device, nullptr);
    // The underscore in the --model option is shown as a space.
    const std::string name = nameOf(*device, "Pixel Sim");
    EXPECT_EQ(listDevices(), Strings{name});
    connect(name);

    ASSERT_EQ(server.adb({"disconnect", device->serial()}).exitCode, 0);
    // Waits until the server reports no state for the serial, so the listing below cannot still
    // find the device.
    ASSERT_TRUE(server.waitForState(device->serial(), ""));
    EXPECT_EQ(listDevices(), Strings{});
    // What the window does with a list that lacks the connected device.
    if (manager->isConnected()) {
        // Pumping in listDevices() may already have delivered the end of the stream. Whichever way
        // it ends, the count below allows exactly one disconnect event.
        manager->disconnect();
    }
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 1);
}

TEST_P(ManagerIntegration, StreamsAHundredThousandLinesOnceAndInOrder) {
    auto* device =
        devices.start({"--history", "0", "--rate", "0", "--close-after", "100000", "--seed", "7"});
    ASSERT_NE(device, nullptr);
    // Set before connecting, because the mode decides where in the log the stream starts.
    manager->setLogMode(ADBManager::kLogModeAll);
    connect(nameOf(*device, "Driftwell Sim"));
    waitForDisconnect();

    ASSERT_EQ(recorder.sequences.size(), 100000u);
    for (std::size_t i = 0; i < recorder.sequences.size(); ++i) {
        // Record 0 must carry 1 and record 99999 must carry 100000, so with the size check a lost,
        // repeated or swapped line shows up. ASSERT stops at the first mismatch instead of
        // reporting every later one too.
        ASSERT_EQ(recorder.sequences[i], i + 1) << "at record " << i;
    }
    // No batch may reach the delegate before the connection is announced.
    EXPECT_EQ(recorder.events.front(), "connect");
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "connect"), 1);
}

TEST_P(ManagerIntegration, TailModeStartsWithTheLastLinesAndAllModeWithTheWholeHistory) {
    auto* device = devices.start({"--history", "500", "--rate", "5"});
    ASSERT_NE(device, nullptr);
    const std::string name = nameOf(*device, "Driftwell Sim");

    // The log mode is left at its default here, which starts from the last lines; this setting
    // says how many.
    settings.setInteger(store::kFromNowTailLinesKey, 50);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 50; }));
    // The last 50 of 500 lines start at 500 - 50 + 1 = 451 and end with 500 at index 49. Live
    // lines come after them.
    EXPECT_EQ(recorder.sequences.front(), 451u);
    EXPECT_EQ(recorder.sequences[49], 500u);
    manager->disconnect();

    // Without this, front() below would still be 451 from the first connection.
    recorder.clearRecords();
    manager->setLogMode(ADBManager::kLogModeAll);
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 500; }));
    // The tail setting is still 50, so starting at 1 shows that the all mode does not apply it.
    EXPECT_EQ(recorder.sequences.front(), 1u);
    EXPECT_EQ(recorder.sequences[499], 500u);
}

TEST_P(ManagerIntegration, ClearLogEmptiesTheDeviceHistory) {
    auto* device = devices.start({"--history", "300", "--rate", "20"});
    ASSERT_NE(device, nullptr);
    const std::string name = nameOf(*device, "Driftwell Sim");
    manager->setLogMode(ADBManager::kLogModeAll);
    connect(name);
    // Receiving all 300 old lines first proves that there was a history to clear.
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 300; }));
    manager->clearLog();
    // Gives work queued by clearLog() its turn before the connection is dropped.
    executor.runPending();
    manager->disconnect();

    recorder.clearRecords();
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.sequences.empty(); }));
    // Live lines continue the numbering after 300. The first one need not be 301, since lines
    // written before the clear took effect are gone as well.
    EXPECT_GT(recorder.sequences.front(), 300u) << "the old history is gone";
}

TEST_P(ManagerIntegration, ProcessMapNamesTheRecordsApps) {
    auto* device = devices.start({"--rate", "200"});
    ASSERT_NE(device, nullptr);
    // The expected names come straight from the device through the adb tool, independently of the
    // manager's own request.
    const ProcessNameMap ps = parseProcessList(
        server.adb({"-s", device->serial(), "shell", "ps", "-A", "-o", "PID,NAME"}).out);
    // Stops early when the command gave no usable list, rather than failing on each record.
    ASSERT_GT(ps.size(), 5u);
    connect(nameOf(*device, "Driftwell Sim"));
    // Process 1 serves as the sign that the manager has its list: the lookup gives null until
    // then.
    ASSERT_TRUE(pumpUntil([&] { return manager->appNameForPID("1") != nullptr; }));
    // Records delivered before the list came may have no app name, so only later ones are
    // compared.
    recorder.clearRecords();
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 50; }));
    for (std::size_t i = 0; i < recorder.pids.size(); ++i) {
        const auto known = ps.find(recorder.pids[i]);
        ASSERT_NE(known, ps.end()) << "pid " << recorder.pids[i] << " is not in the device's list";
        EXPECT_EQ(recorder.apps[i], known->second);
    }
}

TEST_P(ManagerIntegration, ServerKilledMidStreamDisconnects) {
    auto* device = devices.start({"--rate", "200"});
    ASSERT_NE(device, nullptr);
    connect(nameOf(*device, "Driftwell Sim"));
    // Twenty records show that the stream is flowing, so the kill hits it midway and not during
    // the connect.
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    server.kill();
    waitForDisconnect();
    // A child that ended with the server must also have been waited for, or it would remain as a
    // zombie.
    EXPECT_EQ(support::zombieChildCount(), 0);
}

TEST_P(ManagerIntegration, DeviceKilledMidStreamDisconnects) {
    auto* device = devices.start({"--rate", "200"});
    ASSERT_NE(device, nullptr);
    connect(nameOf(*device, "Driftwell Sim"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    device->kill();
    waitForDisconnect();
    // The end must be reported once, however it is noticed.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 1);
}

TEST_P(ManagerIntegration, ConnectWhileConnectedSendsTheEventsInOrder) {
    auto* device = devices.start({"--rate", "500"});
    ASSERT_NE(device, nullptr);
    const std::string name = nameOf(*device, "Driftwell Sim");
    connect(name);
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    // From here index 0 is the first event caused by the second connect.
    recorder.events.clear();
    connect(name);
    // Optionally a last batch of the old stream, then its end, then the new connection.
    ASSERT_GE(recorder.events.size(), 2u);
    // For batch, disconnect, connect the index is 1; without the late batch it is 0.
    std::size_t i = recorder.events[0] == "batch" ? 1 : 0;
    EXPECT_EQ(recorder.events[i], "disconnect");
    EXPECT_EQ(recorder.events[i + 1], "connect");
}

TEST_P(ManagerIntegration, ConnectingTwoHundredTimesLeaksNothing) {
    auto* device = devices.start({"--rate", "1000"});
    ASSERT_NE(device, nullptr);
    const std::string name = nameOf(*device, "Driftwell Sim");
    connect(name); // the first round opens what stays open (the system log, the locator's cache)
    manager->disconnect();
    // The baseline is taken after one full round, so descriptors that stay open for good are not
    // counted as leaks.
    const int descriptors = support::openDescriptorCount();
    for (int round = 0; round < 200; ++round) {
        connect(name);
        manager->disconnect();
    }
    // Lets queued work finish before descriptors and children are counted.
    executor.runPending();
    EXPECT_EQ(support::openDescriptorCount(), descriptors);
    EXPECT_EQ(support::zombieChildCount(), 0);
    EXPECT_TRUE(support::childProcessesMatching("logcat").empty());
    // The first round plus the 200 in the loop make 201, and each connect has its disconnect.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "connect"), 201);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "disconnect"), 201);
}

TEST_P(ManagerIntegration, WithoutServerOrToolNothingConnects) {
    auto* device = devices.start({});
    ASSERT_NE(device, nullptr);
    const std::string name = nameOf(*device, "Driftwell Sim");
    // The name was built while the device was still listed; from here the server transport has no
    // peer.
    server.kill();
    // Hides the adb tool for the length of the test. The destructor restores the search even when
    // an assertion leaves the test early, and the cache is reset both times so that neither a
    // found path nor a failed search carries over.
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
    manager = ADBManager::create(executor, settings);
    manager->setDelegate(&recorder);
    manager->setTransport(GetParam());

    // A listing that fails still answers, with an empty list, and that gives the "devices" event
    // expected below.
    EXPECT_EQ(listDevices(), Strings{});
    manager->connectToDevice(name);
    executor.advance(1s);

    // The subprocess transport misses the tool and TCP misses the server, so each gives its own
    // reason.
    const std::string reason = GetParam() == ADBManager::kTransportSubprocess
                                   ? "adb binary not found"
                                   : "adb server is not available";
    // The whole vector is compared, so a stray connect, disconnect or second failure would also
    // fail the test.
    EXPECT_EQ(recorder.events, (Strings{"devices", "failed:" + reason}));
    std::lock_guard lock(diagnosticsMutex);
    // The listing and the connect fail for the same reason, yet it is reported only once.
    EXPECT_EQ(diagnostics, Strings{reason});
}

// A suite of its own, because only the subprocess transport has a logcat child to kill. The tests
// of the base fixture are not run again under this name.
class SubprocessIntegration : public ManagerIntegration {};

TEST_P(SubprocessIntegration, LogcatChildKilledDisconnects) {
    auto* device = devices.start({"--rate", "200"});
    ASSERT_NE(device, nullptr);
    connect(nameOf(*device, "Driftwell Sim"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.sequences.size() >= 20; }));
    const std::vector<pid_t> children = support::childProcessesMatching("logcat");
    // Exactly one match makes sure that the signal goes to this connection's child.
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(::kill(children[0], SIGKILL), 0);
    waitForDisconnect();
    EXPECT_EQ(support::zombieChildCount(), 0);
}

// Gives the readable last part of the test name. GoogleTest needs these names to be unique within
// a suite, so a further transport needs a name of its own here.
std::string transportName(const ::testing::TestParamInfo<std::int64_t>& info) {
    return info.param == ADBManager::kTransportSubprocess ? "Subprocess" : "TCP";
}

// The device streams as fast as it can while the main loop delivers nothing: the stream's reader
// pauses, so what waits stays near the bound and the device waits on its full socket or pipe.
// Once the main loop runs again every line arrives, in order, before the end of the stream.
TEST_P(ManagerIntegration, ADeviceFasterThanTheWindowIsHeldBackAndLosesNothing) {
    constexpr std::size_t kLines = 600000; // several times the bound
    auto* device = devices.start(
        {"--history", "0", "--rate", "0", "--close-after", std::to_string(kLines), "--seed", "3"});
    ASSERT_NE(device, nullptr);
    manager->setLogMode(ADBManager::kLogModeAll);
    connect(nameOf(*device, "Driftwell Sim"));
    const std::size_t bound = LogStreamIngestion::kDefaultBacklogBound;
    // Real time, since the manual clock stands still in this loop. Nothing pumps the executor, so
    // nothing is delivered and the backlog can only fill.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (manager->streamBacklogBytes() < bound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(manager->streamBacklogBytes(), bound) << "the stream never filled the backlog";
    // Paused: the backlog stays near the bound. Chunks already queued when the reader paused
    // still become records, which count more than the bytes they were read as.
    const std::size_t slack = bound / 2;
    // 250 checks with 2 ms between them watch the paused stream for at least half a second.
    for (int k = 0; k < 250; ++k) {
        ASSERT_LE(manager->streamBacklogBytes(), bound + slack);
        std::this_thread::sleep_for(2ms);
    }
    // Pumping starts again here and drains the backlog; the disconnect must come after the last
    // record.
    waitForDisconnect();
    ASSERT_EQ(recorder.sequences.size(), kLines);
    for (std::size_t i = 0; i < recorder.sequences.size(); ++i) {
        ASSERT_EQ(recorder.sequences[i], i + 1) << "at record " << i;
    }
}

TEST_P(ManagerIntegration, DisconnectEndsAHeldBackStreamAtOnce) {
    // Without --close-after the stream has no end of its own, so only disconnect() can finish it.
    auto* device = devices.start({"--history", "0", "--rate", "0", "--seed", "4"});
    ASSERT_NE(device, nullptr);
    manager->setLogMode(ADBManager::kLogModeAll);
    connect(nameOf(*device, "Driftwell Sim"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (manager->streamBacklogBytes() < LogStreamIngestion::kDefaultBacklogBound &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(manager->streamBacklogBytes(), LogStreamIngestion::kDefaultBacklogBound);
    manager->disconnect();
    // Checked without pumping: the state and the event must be in place when disconnect() returns,
    // although undelivered lines were waiting.
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(recorder.events.back(), "disconnect");
}

INSTANTIATE_TEST_SUITE_P(Transports, ManagerIntegration,
                         ::testing::Values(ADBManager::kTransportSubprocess,
                                           ADBManager::kTransportTCP),
                         transportName);
// Only the one transport, to match the suite's need for a child process.
INSTANTIATE_TEST_SUITE_P(Transports, SubprocessIntegration,
                         ::testing::Values(ADBManager::kTransportSubprocess), transportName);

} // namespace
} // namespace driftwell::adb
