// The USB read path: bytes from a device on the in-memory bus, in transfers whose sizes come
// from the input, received as ADB packets and dispatched to the client's streams.

#include "support/memory_usb_backend.h"
#include "usb/adb_usb_client.h"
#include "usb/usb_pipes.h"

#include <cstdint>
#include <string>

using namespace driftwell;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    auto backend = std::make_shared<support::MemoryUsbBackend>();
    auto device = support::MemoryUsbDevice::scripted("FUZZ1", "Fuzz");
    device->setReadWaitLimit(1ms);
    backend->attach(device);
    const auto info = usb::findADBInterfaceForSerial(*backend, "FUZZ1");
    if (!info) {
        return 0;
    }
    usb::ADBUSBOptions options;
    options.backend = backend;
    auto client = usb::ADBUSBClient::create(options);
    if (!client->pipes().openInterface(*info, nullptr) ||
        !client->pipes().findBulkEndpointsWithError(nullptr)) {
        return 0;
    }
    // The first byte is the transfer size (1...256), the rest what the device sends.
    const std::size_t transfer = 1 + data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at < bytes.size(); at += transfer) {
        device->sendToHost(std::string(bytes.substr(at, transfer)));
    }
    for (int packets = 0; packets < 1000; ++packets) {
        usb::ADBPacketHeader header;
        std::optional<std::string> payload;
        if (!client->recvCommand(header, payload, 1ms)) {
            break;
        }
        client->dispatchPacket(header, std::move(payload));
    }
    client->disconnect();
    return 0;
}
