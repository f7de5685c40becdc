#include "usb/usb_client_factory.h"

#include "usb/libusb_backend.h"
#include "usb/usb_pipes.h"

namespace driftwell::usb {

USBClientConnection::~USBClientConnection() {
    disconnect();
}

std::uint32_t USBClientConnection::openShell(std::string_view command, ChunkHandler onChunk,
                                             ClosedHandler onClosed, ReceiveGate mayReceive,
                                             std::string* error) {
    return client_->openShell(command, std::move(onChunk), std::move(onClosed),
                              std::move(mayReceive), error);
}

std::optional<std::string> USBClientConnection::runShellCollect(std::string_view command,
                                                                std::string* error) {
    return client_->runShellCollect(command, error);
}

void USBClientConnection::disconnect() {
    client_->disconnect();
    client_->drainCallbacks();
}

USBClientFactoryImpl::USBClientFactoryImpl(ADBUSBOptions options) : options_(std::move(options)) {
    if (!options_.backend) {
        options_.backend = std::make_shared<LibusbBackend>();
    }
}

std::optional<std::vector<std::string>> USBClientFactoryImpl::enumerateDevices() {
    return ADBUSBClient::enumerateDevices(*options_.backend);
}

std::shared_ptr<adb::USBClientInterface>
USBClientFactoryImpl::connectToSerial(std::string_view serial, std::string* error) {
    std::shared_ptr<ADBUSBClient> client = ADBUSBClient::connectToSerial(serial, options_, error);
    if (!client) {
        return nullptr;
    }
    return std::make_shared<USBClientConnection>(std::move(client));
}

} // namespace driftwell::usb
