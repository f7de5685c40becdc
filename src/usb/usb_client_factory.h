#pragma once
// The connection manager's way into the direct USB transport: lists ADB devices on a USB
// backend and opens ADBUSBClient connections, seen through the manager's client interface.

#include "adb/usb_client_interface.h"
#include "usb/adb_usb_client.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::usb {

// One ADBUSBClient for the manager; releasing it disconnects.
class USBClientConnection final : public adb::USBClientInterface {
public:
    explicit USBClientConnection(std::shared_ptr<ADBUSBClient> client)
        : client_(std::move(client)) {}
    ~USBClientConnection() override;

    std::uint32_t openShell(std::string_view command, ChunkHandler onChunk, ClosedHandler onClosed,
                            ReceiveGate mayReceive, std::string* error) override;
    std::optional<std::string> runShellCollect(std::string_view command,
                                               std::string* error) override;
    // Also waits for the stream callbacks already queued, unless called from one of them.
    void disconnect() override;
    void cancelRequests() override { client_->cancelRequests(); }

    ADBUSBClient& client() { return *client_; }

private:
    std::shared_ptr<ADBUSBClient> client_;
};

class USBClientFactoryImpl final : public adb::USBClientFactory {
public:
    // options.backend null: the libusb backend.
    explicit USBClientFactoryImpl(ADBUSBOptions options = {});

    std::optional<std::vector<std::string>> enumerateDevices() override;
    std::shared_ptr<adb::USBClientInterface> connectToSerial(std::string_view serial,
                                                             std::string* error) override;

private:
    ADBUSBOptions options_;
};

} // namespace driftwell::usb
