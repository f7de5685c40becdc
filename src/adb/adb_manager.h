#pragma once
// The one object through which the program reaches Android devices: lists them, streams one
// device's log by the chosen transport (the adb tool, the adb server over TCP, or direct USB),
// clears the device log, keeps the process names fresh, and reports to its delegate.

#include "adb/adb_manager_delegate.h"
#include "adb/log_stream_ingestion.h"
#include "adb/usb_client_interface.h"
#include "base/executor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::store {
class SettingsStore;
}

namespace driftwell::adb {

class ChildProcess;
class StreamReader;

class ADBManager : public std::enable_shared_from_this<ADBManager> {
public:
    static constexpr std::int64_t kTransportSubprocess = 0;
    static constexpr std::int64_t kTransportTCP = 1; // and every other value but 0 and 2
    static constexpr std::int64_t kTransportUSB = 2;
    static constexpr std::int64_t kLogModeAll = 0;
    static constexpr std::int64_t kLogModeTail = 1;
    static constexpr std::chrono::milliseconds kProcessMapInterval{10000};
    // How long the end of the logcat child waits for the rest of its output to be read.
    static constexpr std::chrono::milliseconds kChildOutputGrace{1000};

    // The blocking operations behind the transports. Each defaults to the real one; tests
    // replace some. They are called on background threads (locateTool on the main thread too).
    struct Services {
        std::function<bool()> startServer;
        std::function<std::optional<std::vector<std::string>>(std::string* error)> listDevices;
        std::function<int(const std::string& serial, const std::string& command,
                          std::string* error)>
            openShellStream;
        std::function<std::optional<std::string>(const std::string& command,
                                                 const std::string& serial, std::string* error)>
            runShellCommand;
        std::function<std::optional<std::string>()> locateTool;
        // Null: no USB support in this build; USB lists no device and cannot connect.
        std::shared_ptr<USBClientFactory> usbClients;
    };

    // Main thread. executor and settings must outlive the manager and every task it started.
    static std::shared_ptr<ADBManager>
    create(base::Executor& executor, const store::SettingsStore& settings, Services services = {});
    // Tears the connection down like disconnect(), without events: whoever destroys the manager
    // is usually its delegate.
    ~ADBManager();
    ADBManager(const ADBManager&) = delete;
    ADBManager& operator=(const ADBManager&) = delete;

    // Everything below: main thread only.
    ADBManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(ADBManagerDelegate* delegate) { delegate_ = delegate; }
    bool isConnected() const { return isConnected_; }
    // Bytes of the log stream read and not yet delivered; the reader pauses above a bound.
    std::size_t streamBacklogBytes() const;
    const std::optional<std::string>& currentDevice() const { return currentDevice_; }
    // 1 = tail (recent lines only), 0 = all; read when a connection starts.
    std::int64_t logMode() const { return logMode_; }
    void setLogMode(std::int64_t mode) { logMode_ = mode; }
    // 0 subprocess, 2 USB, anything else TCP; read by every operation when it starts.
    std::int64_t transport() const { return transport_; }
    void setTransport(std::int64_t transport) { transport_ = transport; }
    const std::optional<std::string>& adbPath() const { return adbPath_; }

    // Lists devices by the current transport; always ends in one didUpdateDevices.
    void refreshDevices();
    // Disconnects any current connection, then connects to the device of this display name.
    void connectToDevice(std::string_view displayName);
    // Tears down whatever is open; adbManagerDidDisconnect when a stream was established. Safe at
    // any time, any number of times.
    void disconnect();
    // Asks the device to empty its log buffer ("logcat -c"); no event.
    void clearLog();
    // Starts one background refresh of the process name map for the current device.
    void refreshProcessMap();

    static std::string serialFromDisplayName(std::string_view displayName);
    // Recent lines a tail-mode stream starts with: FromNowTailLines, clamped to 1...100000.
    std::int64_t resolvedTailLines() const;
    // "logcat -v threadtime", with " -T N" in tail mode.
    std::string logcatCommandLine() const;
    // The adb tool's arguments for streaming serial's log.
    std::vector<std::string> logcatToolArguments(std::string_view serial) const;

    // Any thread: the process name for pid, or null.
    const std::string* appNameForPID(std::string_view pid) const;
    LogStreamIngestion& ingestion() { return *ingestion_; }

private:
    struct Passkey {};
    struct StreamGate;

public:
    ADBManager(Passkey, base::Executor& executor, const store::SettingsStore& settings,
               Services services);

private:
    enum class Branch { Subprocess, TCP, USB };
    Branch branch() const;
    std::optional<std::string> ensureADBPath();

    void refreshDevicesViaTCP();
    void refreshDevicesViaUSB();
    void refreshDevicesViaSubprocess();
    void connectViaTCP();
    void connectViaUSB();
    void connectViaSubprocess();

    // Completion of a background connect step, on the main thread.
    void finishTCPConnect(std::uint64_t attempt, int socket);
    void finishUSBConnect(std::uint64_t attempt, std::shared_ptr<USBClientInterface> client);
    void failConnect(std::uint64_t attempt, const std::string& reason);
    // The connection is up: timers, events, first process refresh.
    void becomeConnected();
    void streamEnded(std::uint64_t attempt);
    void childEnded(std::uint64_t attempt);
    void tearDown(bool sendEvents);
    void deliverBatch(const std::vector<model::LogEntryPtr>& batch);
    // Background work never locks the manager: it posts with the weak reference.
    static void postDevices(base::Executor& executor, std::weak_ptr<ADBManager> weak,
                            std::vector<std::string> devices);

    // The ingestion and its parse queue are destroyed last, after everything that feeds them.
    base::Executor& executor_;
    const store::SettingsStore& settings_;
    std::shared_ptr<const Services> services_;
    std::unique_ptr<LogStreamIngestion> ingestion_;
    std::shared_ptr<StreamGate> gate_;

    bool isConnected_ = false;
    ADBManagerDelegate* delegate_ = nullptr;
    std::optional<std::string> currentDevice_;
    std::int64_t logMode_ = kLogModeTail;
    std::int64_t transport_ = kTransportSubprocess;
    int logcatSocket_ = -1; // TCP: owned here
    std::unique_ptr<ChildProcess> logcatTask_;
    std::unique_ptr<StreamReader> logcatReader_;
    std::shared_ptr<USBClientInterface> usbClient_;
    std::optional<std::string> adbPath_;
    base::TimerHandle processMapTimer_ = base::kNoTimer;
    base::TimerHandle childGraceTimer_ = base::kNoTimer;
    // Bumped by every connect and disconnect: late results of an earlier attempt are dropped.
    std::uint64_t attempt_ = 0;
    bool streamEndedEarly_ = false; // the USB stream closed before its connect finished
};

} // namespace driftwell::adb
