#pragma once
// The one object through which the program reaches Android devices: lists them, streams one
// device's log by the chosen transport (the adb tool, the adb server over TCP, or direct USB),
// clears the device log, keeps the process names fresh, and reports to its delegate.

#include "adb/adb_manager_delegate.h"
#include "adb/device_transport.h"
#include "adb/log_stream_ingestion.h"
#include "adb/usb_client_interface.h"
#include "base/executor.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

class ADBManager : public std::enable_shared_from_this<ADBManager> {
public:
    static constexpr std::chrono::milliseconds kProcessMapInterval{10000};

    // The blocking operations the default transports are made of. Each defaults to the real
    // one; tests replace some. They are called on background threads.
    struct Services {
        // The adb server transport's.
        std::function<bool()> startServer;
        std::function<std::optional<std::vector<std::string>>(std::string* error)> listDevices;
        std::function<int(const std::string& serial, const std::string& command,
                          std::string* error)>
            openShellStream;
        std::function<std::optional<std::string>(const std::string& command,
                                                 const std::string& serial, std::string* error)>
            runShellCommand;
        // The adb tool transport's.
        std::function<std::optional<std::string>()> locateTool;
        // The USB transport's. Null: no USB support in this build; USB lists no device and
        // cannot connect.
        std::shared_ptr<USBClientFactory> usbClients;
    };

    // One transport of each kind.
    struct Transports {
        std::shared_ptr<DeviceTransport> subprocess;
        std::shared_ptr<DeviceTransport> tcp;
        std::shared_ptr<DeviceTransport> usb;
    };
    static Transports makeTransports(base::Executor& executor, Services services);

    // Main thread. executor must outlive the manager and every task it started.
    static std::shared_ptr<ADBManager> create(base::Executor& executor, Services services = {});
    static std::shared_ptr<ADBManager> create(base::Executor& executor, Transports transports);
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
    // Read when a connection starts.
    LogMode logMode() const { return request_.mode; }
    void setLogMode(LogMode mode) { request_.mode = mode; }
    // Recent lines a tail-mode stream starts with, 1...100000 (the caller clamps the setting).
    std::int64_t tailLines() const { return request_.tailLines; }
    void setTailLines(std::int64_t lines) { request_.tailLines = lines; }
    // Read by every operation when it starts.
    TransportKind transport() const { return transport_; }
    void setTransport(TransportKind transport) { transport_ = transport; }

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

    // Any thread: the process name for pid, or null.
    const std::string* appNameForPID(std::string_view pid) const;
    // Any thread: appNameForPID for one batch of look-ups (see LogStreamIngestion).
    LogStreamIngestion::AppNameLookup appNameLookup() const;
    LogStreamIngestion& ingestion() { return *ingestion_; }

private:
    struct Passkey {};
    struct StreamGate;

public:
    ADBManager(Passkey, base::Executor& executor, Transports transports);

private:
    const std::shared_ptr<DeviceTransport>& currentTransport() const;

    // Completion of the background connect, on the main thread.
    void finishConnect(std::uint64_t attempt, std::unique_ptr<LogStream> stream);
    void failConnect(std::uint64_t attempt, const OpenFailure& failure);
    // The connection is up: timers, events, first process refresh.
    void becomeConnected();
    void streamEnded(std::uint64_t attempt);
    void tearDown(bool sendEvents);
    void deliverBatch(const std::vector<model::LogEntryPtr>& batch);

    // The ingestion and its parse queue are destroyed last, after everything that feeds them.
    base::Executor& executor_;
    std::array<std::shared_ptr<DeviceTransport>, 3> transports_; // by TransportKind
    std::unique_ptr<LogStreamIngestion> ingestion_;
    std::shared_ptr<StreamGate> gate_;

    bool isConnected_ = false;
    ADBManagerDelegate* delegate_ = nullptr;
    std::optional<std::string> currentDevice_;
    LogcatRequest request_;
    TransportKind transport_ = TransportKind::Subprocess;
    std::unique_ptr<LogStream> stream_;
    base::TimerHandle processMapTimer_ = base::kNoTimer;
    std::shared_ptr<std::atomic<bool>> processMapBusy_; // a refresh is under way
    // Bumped by every connect and disconnect: late results of an earlier attempt are dropped.
    std::uint64_t attempt_ = 0;
    bool streamEndedEarly_ = false; // the stream ended before its connect finished
};

} // namespace driftwell::adb
