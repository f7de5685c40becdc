// The ADB packet decoder on any bytes, fed in pieces whose sizes come from the input: the
// packets it gives must not depend on how the stream was cut.

#include "usb/adb_packet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace driftwell;

namespace {

std::vector<usb::ADBPacket> decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                   bool* failed) {
    usb::ADBPacketDecoder decoder(4096);
    std::vector<usb::ADBPacket> packets;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t piece = cuts.empty() ? bytes.size() : cuts[i % cuts.size()];
        decoder.feed(bytes.substr(at, piece));
        at += piece;
        while (auto packet = decoder.next()) {
            packets.push_back(std::move(*packet));
        }
    }
    *failed = decoder.failed();
    return packets;
}

bool same(const std::vector<usb::ADBPacket>& a, const std::vector<usb::ADBPacket>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].command != b[i].command || a[i].arg0 != b[i].arg0 || a[i].arg1 != b[i].arg1 ||
            a[i].payload != b[i].payload) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first bytes give the piece sizes (1...16), the rest is the stream.
    const std::size_t cutCount = data[0] % 8;
    if (size < 1 + cutCount) {
        return 0;
    }
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < cutCount; ++i) {
        cuts.push_back(1 + data[1 + i] % 16);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + cutCount),
                                 size - 1 - cutCount);
    bool wholeFailed = false;
    bool piecesFailed = false;
    const auto whole = decode(bytes, {}, &wholeFailed);
    const auto pieces = decode(bytes, cuts, &piecesFailed);
    if (!same(whole, pieces) || wholeFailed != piecesFailed) {
        std::abort();
    }
    return 0;
}
