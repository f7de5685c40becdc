// The direct USB transport over the in-memory bus, serving a simulated device: the shell
// commands that ride on the log stream's connection, and how they end when nobody waits.

#include "adb/usb_transport.h"

#include "device_config.h"
#include "support/manual_usb_clock.h"
#include "support/memory_usb_backend.h"
#include "support/temp_dir.h"
#include "usb/usb_client_factory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;

// Tells when the simulated device has seen a packet whose trace holds a text.
class DeviceTrace {
public:
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            text_.append(line).push_back('\n');
            changed_.notify_all();
        };
    }
    bool waitFor(std::string_view text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return text_.find(text) != std::string::npos; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

class USBTransportTest : public ::testing::Test {
protected:
    // A device whose ps never answers, with the log stream open on it.
    void SetUp() override {
        simdevice::DeviceConfig config;
        config.rate = 200;
        config.silentPs = true;
        config.promptDelay = 0ms;
        config.trace = trace.sink();
        device = support::MemoryUsbDevice::simulated(config);
        device->setReadWaitLimit(20ms);
        backend->attach(device);

        usb::ADBUSBOptions options;
        options.backend = backend;
        options.clock = clock; // nobody moves it: a collect waits until something ends it
        options.home = home.path();
        options.timeouts.readLoopReceive = 20ms;
        transport =
            std::make_unique<USBTransport>(std::make_shared<usb::USBClientFactoryImpl>(options));

        LogStreamHandlers handlers;
        handlers.onChunk = [this](std::string bytes) { streamed += bytes.size(); };
        handlers.onEnd = [] {};
        handlers.mayRead = [] { return true; };
        OpenFailure failure;
        stream =
            transport->openLogStream(config.serial, LogcatRequest{}, std::move(handlers), &failure);
        ASSERT_TRUE(stream) << failure.message;
    }
    void TearDown() override {
        stream.reset();
        transport.reset();
    }

    // The process list asked for on a thread of its own, once the device has its request.
    std::future<std::pair<std::optional<std::string>, std::string>> pendingProcessList() {
        auto result = std::async(std::launch::async, [this] {
            std::string error;
            auto text = transport->runShellCommand("DWSIM0001", kProcessListCommand, &error);
            return std::pair{std::move(text), std::move(error)};
        });
        EXPECT_TRUE(trace.waitFor("shell:ps -A -o PID,NAME")) << "the device got no request";
        return result;
    }

    DeviceTrace trace;
    support::TempDir home;
    std::shared_ptr<support::ManualUsbClock> clock = std::make_shared<support::ManualUsbClock>();
    std::shared_ptr<support::MemoryUsbBackend> backend =
        std::make_shared<support::MemoryUsbBackend>();
    std::shared_ptr<support::MemoryUsbDevice> device;
    std::unique_ptr<USBTransport> transport;
    std::unique_ptr<LogStream> stream;
    std::atomic<std::size_t> streamed = 0;
};

TEST_F(USBTransportTest, CancelEndsAPendingShellCommandAtOnceAndFailsLaterOnes) {
    auto processList = pendingProcessList();
    EXPECT_EQ(processList.wait_for(100ms), std::future_status::timeout)
        << "the silent device answered";
    transport->cancelRequests();
    ASSERT_EQ(processList.wait_for(2s), std::future_status::ready) << "the cancel did not end it";
    const auto [text, error] = processList.get();
    EXPECT_FALSE(text);
    EXPECT_EQ(error, "Cancelled");

    std::string error2;
    EXPECT_FALSE(transport->runShellCommand("DWSIM0001", "logcat -c", &error2));
    EXPECT_EQ(error2, "Cancelled");

    // The log stream itself is not a request: it goes on until it is closed.
    const std::size_t before = streamed;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (streamed == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(streamed, before);
}

TEST_F(USBTransportTest, ClosingTheStreamEndsAPendingShellCommandWithAnErrorNotPartialOutput) {
    auto processList = pendingProcessList();
    stream.reset();
    ASSERT_EQ(processList.wait_for(2s), std::future_status::ready);
    const auto [text, error] = processList.get();
    EXPECT_FALSE(text) << "the output of a command cut off by the disconnect: "
                       << text.value_or("");
    EXPECT_EQ(error, "Not connected");
}

} // namespace
} // namespace driftwell::adb
