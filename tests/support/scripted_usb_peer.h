/*
 * Plays the device end of an ADB conversation over a MemoryUsbDevice, so that a test decides every
 * reply itself. A packet travels as a header transfer followed, when it carries data, by a
 * separate payload transfer; next() joins the two again and send() produces them in that order.
 * The device is borrowed by reference and must outlive the peer.
 */
#pragma once
// A test playing an ADB device packet by packet on a scripted in-memory USB device.

#include "support/memory_usb_backend.h"
#include "usb/adb_packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::support {

class ScriptedPeer {
public:
    explicit ScriptedPeer(MemoryUsbDevice& device) : device_(device) {}

    std::optional<usb::ADBPacket> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<std::string> header;
        do {
            // The limit starts anew for each transfer, so a packet with a payload can take longer
            // than one limit to arrive.
            header = device_.receiveFromHost(limit);
        } while (header && header->empty()); // zero-length packets
        if (!header || header->size() != usb::kHeaderSize) {
            return std::nullopt;
        }
        const auto decoded =
            usb::decodeHeader(reinterpret_cast<const unsigned char*>(header->data()), nullptr);
        if (!decoded) {
            return std::nullopt;
        }
        usb::ADBPacket packet{
            decoded->command, decoded->arg0, decoded->arg1, {}, decoded->dataCheck};
        if (decoded->dataLength > 0) {
            auto payload = device_.receiveFromHost(limit);
            if (!payload) {
                return std::nullopt;
            }
            packet.payload = *payload;
        }
        return packet;
    }
    // The next packet, skipping OKAYs of data acknowledgements when asked.
    std::optional<usb::ADBPacket> expect(std::uint32_t command) {
        auto packet = next();
        EXPECT_TRUE(packet) << "nothing came, wanted " << usb::commandName(command);
        if (packet) {
            // Both checks are non-fatal, so a packet with the wrong command is still returned, and
            // after a timeout the caller gets an empty optional.
            EXPECT_EQ(usb::commandName(packet->command), usb::commandName(command));
        }
        return packet;
    }
    void send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
              std::string_view payload = {}) {
        const auto header = usb::encodeHeader(usb::makeHeader(command, arg0, arg1, payload));
        device_.sendToHost(std::string(header.begin(), header.end()));
        if (!payload.empty()) {
            device_.sendToHost(std::string(payload));
        }
    }
    // The bytes go out as one transfer with no header built for them, which lets a test send
    // malformed packets.
    void sendRaw(std::string bytes) { device_.sendToHost(std::move(bytes)); }

private:
    MemoryUsbDevice& device_;
};

} // namespace driftwell::support
