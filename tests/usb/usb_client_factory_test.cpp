// The connection manager over the USB client factory and the in-memory bus: the failures only
// direct USB has. Streaming, listing and clearing over USB are in the transport contract tests.

#include "usb/usb_client_factory.h"

#include "adb/adb_manager.h"
#include "adb/diagnostics.h"
#include "device_config.h"
#include "log_generator.h"
#include "simulated_device.h"
#include "support/child_process.h"
#include "support/manual_executor.h"
#include "support/manual_usb_clock.h"
#include "support/memory_usb_backend.h"
#include "support/scripted_usb_peer.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "usb/usb_pipes.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

namespace driftwell::usb {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Folds a line without a sequence number to 0, so such an entry still takes its place in
// Recorder::sequences instead of being dropped.
std::uint64_t sequenceOf(std::string_view line) {
    return simdevice::LogGenerator::sequenceOf(line).value_or(0);
}

// Turns the delegate calls into strings in the order they arrive, so comparing the whole events
// list checks the outcome and also that nothing else was reported. Device lists are kept apart and
// counted, so a refresh leaves events untouched.
class Recorder : public adb::ADBManagerDelegate {
public:
    void didReceiveLogEntries(adb::ADBManager&,
                              const std::vector<model::LogEntryPtr>& entries) override {
        events.push_back("batch");
        for (const auto& entry : entries) {
            // sequences and apps grow together: the same index in both belongs to the same entry.
            sequences.push_back(sequenceOf(entry->rawLine()));
            apps.emplace_back(entry->app());
        }
    }
    void didUpdateDevices(adb::ADBManager&, const Strings& list) override {
        devices = list;
        ++deviceLists;
    }
    void adbManagerDidConnect(adb::ADBManager&) override { events.push_back("connect"); }
    void adbManagerDidDisconnect(adb::ADBManager&) override { events.push_back("disconnect"); }
    void didFailWithError(adb::ADBManager&, const std::string& message) override {
        events.push_back("error:" + message);
    }

    Strings events;
    Strings devices;
    int deviceLists = 0;
    std::vector<std::uint64_t> sequences;
    Strings apps;
};

// Builds a manager over the real USB client factory, with the bus and the clock replaced by ones
// the tests control.
class USBManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the manager exists, so lines written during its creation are kept too.
        // The lock is needed because work on another thread may write a line while a test reads
        // the list.
        adb::setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(diagnosticsMutex_);
            diagnostics_.emplace_back(line);
        });
        ADBUSBOptions options;
        options.backend = backend_;
        options.clock = clock_;
        options.home = home_.path();
        options.timeouts.readLoopReceive = 20ms;
        // Kept in the services_ member so that a test can create a second manager over the same
        // bus and clock.
        services_.usbClients = std::make_shared<USBClientFactoryImpl>(options);
        manager_ = adb::ADBManager::create(executor_, services_);
        manager_->setDelegate(&recorder_);
        manager_->setTransport(adb::TransportKind::USB);
    }
    void TearDown() override {
        // The manager goes first, while the sink can still take what it writes on the way out. The
        // sink captures this fixture, so it must be replaced before the fixture dies.
        manager_.reset();
        adb::setDiagnosticSink({});
    }

    std::shared_ptr<support::MemoryUsbDevice> attach(simdevice::DeviceConfig config) {
        // config is a copy: the caller's own stays as it was and can be changed and attached again
        // as another device.
        config.promptDelay = 0ms;
        auto device = support::MemoryUsbDevice::simulated(config);
        device->setReadWaitLimit(20ms);
        backend_->attach(device);
        return device;
    }
    // Drives the main loop, 100 ms of the manual clock per turn, until done() or 20 s.
    bool pumpUntil(const std::function<bool()>& done) {
        return executor_.advanceUntil(done, 100ms, 20s);
    }
    Strings listDevices() {
        // Read before the refresh, so a list delivered during the call itself still counts as new.
        // Waiting on the count rather than the content also works when the new list equals the old
        // one or is empty.
        const int before = recorder_.deviceLists;
        manager_->refreshDevices();
        EXPECT_TRUE(pumpUntil([&] { return recorder_.deviceLists > before; }));
        return recorder_.devices;
    }
    bool hasDiagnostic(std::string_view prefix) {
        std::lock_guard lock(diagnosticsMutex_);
        for (const auto& line : diagnostics_) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<support::MemoryUsbBackend> backend_ =
        std::make_shared<support::MemoryUsbBackend>();
    std::shared_ptr<support::ManualUsbClock> clock_ = std::make_shared<support::ManualUsbClock>();
    support::TempDir home_;
    support::ManualExecutor executor_{support::ManualExecutor::Background::Inline};
    adb::ADBManager::Services services_;
    Recorder recorder_;
    std::mutex diagnosticsMutex_;
    Strings diagnostics_;
    std::shared_ptr<adb::ADBManager> manager_;
};

// Four connects fail one after another on the same manager, so each also shows that the failure
// before it left the manager usable. Clearing events between them lets each comparison prove a
// single error, with no connect or disconnect beside it.
TEST_F(USBManagerTest, FailuresReachTheDelegate) {
    manager_->connectToDevice("");
    ASSERT_TRUE(pumpUntil([&] { return !recorder_.events.empty(); }));
    EXPECT_EQ(recorder_.events, Strings{"error:No device selected. Click Refresh first."});
    recorder_.events.clear();

    // The name has the form of a device list entry, serial and then product in parentheses. The
    // error names only MISSING, so the product is cut off before the lookup.
    manager_->connectToDevice("MISSING (Phone)");
    ASSERT_TRUE(pumpUntil([&] { return !recorder_.events.empty(); }));
    EXPECT_EQ(recorder_.events,
              Strings{"error:USB device with serial MISSING not found (or not in ADB mode)"});
    recorder_.events.clear();

    simdevice::DeviceConfig config;
    auto device = attach(config);
    // The step matters as much as the status: a busy device gives this text only when claiming
    // fails, while busy on opening gives a text with the status code.
    device->failOpen(kUsbErrorBusy, UsbOpenStep::Claim);
    manager_->connectToDevice("DWSIM0001");
    ASSERT_TRUE(pumpUntil([&] { return !recorder_.events.empty(); }));
    EXPECT_EQ(recorder_.events, Strings{"error:" + std::string(kHeldExclusivelyText)});
    recorder_.events.clear();

    // A device that answers the handshake with bytes that are no packet.
    config.serial = "GARBAGE1";
    // The new serial puts a second device on the bus beside the first. Bytes that form no packet
    // end like silence does, with the handshake timeout text.
    config.garbageHandshake = true;
    attach(config);
    manager_->connectToDevice("GARBAGE1");
    ASSERT_TRUE(pumpUntil([&] { return !recorder_.events.empty(); }));
    EXPECT_EQ(recorder_.events,
              Strings{"error:Handshake timed out \u2014 device didn't respond to CNXN."});
    EXPECT_FALSE(manager_->isConnected());
}

// The device goes away after it has accepted the handshake but before it answers the first OPEN.
// The lone error shows that a connect is not announced until the log stream is open, so no
// disconnect follows either.
TEST_F(USBManagerTest, UnpluggedWhileTheLogStreamOpensIsAFailedConnect) {
    auto device = support::MemoryUsbDevice::scripted("SCRIPT1", "Phone");
    device->setReadWaitLimit(5ms);
    backend_->attach(device);
    support::ManualExecutor executor; // background work runs where the test says
    // Replaces the manager from SetUp, so the delegate and the transport have to be set again.
    manager_ = adb::ADBManager::create(executor, services_);
    manager_->setDelegate(&recorder_);
    manager_->setTransport(adb::TransportKind::USB);
    manager_->connectToDevice("SCRIPT1 (Phone)");
    // The connect work waits for the device's answers, and this thread plays the device, so the
    // work needs a thread of its own.
    auto background = std::async(std::launch::async, [&] { executor.runBackground(); });

    support::ScriptedPeer peer(*device);
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    peer.send(kCommandCNXN, kProtocolVersion, kMaxPayload, "device::");
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    // Receiving OPEN first proves that the handshake is over; unplugging earlier would test a
    // different failure.
    device->unplug();
    // Wait for the background work to end before running what it posted, or the error might not be
    // queued yet.
    background.get();
    executor.runPending();

    const std::string message =
        "Authenticated, but logcat stream failed to open: USB device disconnected";
    EXPECT_EQ(recorder_.events, Strings{"error:" + message});
    EXPECT_FALSE(manager_->isConnected());
    // The executor is local to this test, while manager_ would otherwise live on until TearDown.
    manager_.reset();
}

} // namespace
} // namespace driftwell::usb

namespace driftwell::usb {
namespace {

// driftwell-cli over the libusb backend of this machine: no ADB device is attached here.
TEST(USBCliTest, DevicesOverUSBListsWhatTheBusHas) {
    const std::string cli = support::cliPath();
    if (cli.empty() || !std::filesystem::exists(cli)) {
        GTEST_SKIP() << "driftwell-cli is not built";
    }
    const auto listed = support::runChild({cli, "devices", "--transport", "usb"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // A machine that does have a device prints it and passes. Only an empty listing must explain
    // itself, on the error stream and still with exit code 0.
    if (listed.out.empty()) {
        EXPECT_NE(listed.err.find("No devices are currently available."), std::string::npos)
            << listed.err;
    }
    // Naming a device that is not there is a failure, unlike listing an empty bus, hence exit code
    // 1.
    const auto streamed =
        support::runChild({cli, "stream", "--transport", "usb", "--device", "NO_SUCH_SERIAL"});
    EXPECT_EQ(streamed.exitCode, 1) << streamed.err;
}

} // namespace
} // namespace driftwell::usb
