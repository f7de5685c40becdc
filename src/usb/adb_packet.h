#pragma once
// The ADB wire packet: a 24-byte little-endian header and an optional payload. Encoding, and
// an incremental decoder for byte streams that checks each header before taking its payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::usb {

// Command codes: four ASCII letters read as a little-endian number.
inline constexpr std::uint32_t kCommandCNXN = 0x4E584E43;
inline constexpr std::uint32_t kCommandAUTH = 0x48545541;
inline constexpr std::uint32_t kCommandOPEN = 0x4E45504F;
inline constexpr std::uint32_t kCommandOKAY = 0x59414B4F;
inline constexpr std::uint32_t kCommandCLSE = 0x45534C43;
inline constexpr std::uint32_t kCommandWRTE = 0x45545257;

// AUTH packet types (arg0).
inline constexpr std::uint32_t kAuthToken = 1;
inline constexpr std::uint32_t kAuthSignature = 2;
inline constexpr std::uint32_t kAuthRSAPublicKey = 3;

// The first protocol version; from kProtocolVersionSkipChecksum on a sender may leave
// data_check at 0 and a receiver does not check it.
inline constexpr std::uint32_t kProtocolVersionMin = 0x01000000;
inline constexpr std::uint32_t kProtocolVersionSkipChecksum = 0x01000001;
inline constexpr std::uint32_t kProtocolVersion = 0x01000001;
// Largest payload of current peers (1 MiB) and of the first protocol version (4 KiB).
inline constexpr std::uint32_t kMaxPayload = 0x00100000;
inline constexpr std::uint32_t kMaxPayloadLegacy = 4096;

inline constexpr std::size_t kHeaderSize = 24;
using EncodedHeader = std::array<unsigned char, kHeaderSize>;

struct ADBPacketHeader {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t dataCheck = 0;
    std::uint32_t magic = 0;
};

struct ADBPacket {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::string payload;
    // data_check as it arrived (0 for packets that were not decoded).
    std::uint32_t dataCheck = 0;
};

// Sum of the payload bytes as unsigned 8-bit values, modulo 2^32.
std::uint32_t payloadChecksum(std::string_view payload);

// The header for a packet with this payload; data_check is 0 when withChecksum is false.
ADBPacketHeader makeHeader(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                           std::string_view payload, bool withChecksum = true);
EncodedHeader encodeHeader(const ADBPacketHeader& header);
// Header and payload in one buffer.
std::string encodePacket(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                         std::string_view payload, bool withChecksum = true);

// Reads 24 header bytes. Fails (nullopt, error text) when magic is not command XOR 0xFFFFFFFF.
std::optional<ADBPacketHeader> decodeHeader(const unsigned char* bytes, std::string* error);

// "CNXN", "AUTH", ... for the six known commands, else "0x%08x".
std::string commandName(std::uint32_t command);

// Splits a byte stream into packets. Feed it bytes as they arrive, then take the packets that
// are complete. A header with a bad magic or a data_length above the limit puts the decoder
// into a failed state for good: the stream is out of sync and nothing after it is trusted.
class ADBPacketDecoder {
public:
    explicit ADBPacketDecoder(std::size_t maxPayload = kMaxPayload) : maxPayload_(maxPayload) {}

    // Applies to headers not yet read.
    void setMaxPayload(std::size_t maxPayload) { maxPayload_ = maxPayload; }
    std::size_t maxPayload() const { return maxPayload_; }

    // False (with the reason) once the stream is out of sync; later calls fail the same way.
    bool feed(std::string_view bytes, std::string* error = nullptr);
    // The oldest complete packet, if any.
    std::optional<ADBPacket> next();

    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    // Bytes received that do not yet form a whole packet.
    std::size_t bufferedBytes() const { return headerFill_ + partial_.payload.size(); }

private:
    bool fail(std::string reason, std::string* error);

    std::size_t maxPayload_;
    EncodedHeader headerBytes_{};
    std::size_t headerFill_ = 0;
    bool inPayload_ = false;
    std::size_t payloadLength_ = 0;
    ADBPacket partial_;
    std::deque<ADBPacket> ready_;
    bool failed_ = false;
    std::string failure_;
};

} // namespace driftwell::usb
