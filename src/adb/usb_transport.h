#pragma once
// The direct USB transport: devices found and connected through a USB client factory (the USB
// module's, or a test's). The log stream owns its connection; shell commands go over the
// connection of the open stream.

#include "adb/device_transport.h"
#include "adb/usb_client_interface.h"

#include <memory>
#include <mutex>
#include <string>

namespace driftwell::adb {

class USBTransport final : public DeviceTransport {
public:
    // Null factory: no USB support in this build; lists no device and cannot connect.
    explicit USBTransport(std::shared_ptr<USBClientFactory> factory);

    std::optional<std::vector<std::string>> listDevices(std::string* error) override;
    // Every failure here is for the user: "No device selected. Click Refresh first.", the
    // client's connect text (or "Unknown USB connect failure"), or "Authenticated, but logcat
    // stream failed to open: %@".
    std::unique_ptr<LogStream> openLogStream(const std::string& serial,
                                             const LogcatRequest& request,
                                             LogStreamHandlers handlers,
                                             OpenFailure* failure) override;
    // Only while a log stream of serial is open.
    std::optional<std::string> runShellCommand(const std::string& serial, std::string_view command,
                                               std::string* error) override;
    std::string_view diagnosticPrefix() const override { return "USB "; }
    // Ends the shell commands under way on the stream's connection and fails later requests;
    // the open log stream itself goes on until it is closed.
    void cancelRequests() override;

private:
    std::shared_ptr<USBClientFactory> factory_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::string streamSerial_;
    std::weak_ptr<USBClientInterface> streamClient_;
};

} // namespace driftwell::adb
