/*
 * Turns adb packets into bytes and a byte stream back into packets. Encoding fills a header from
 * the payload, lays out its six fields at fixed offsets and appends the payload. The decoder
 * alternates between collecting a header and collecting its payload, keeping its place between
 * calls, so input may be cut anywhere. Finished packets wait in a queue until they are taken. The
 * payload checksum is carried along with a decoded packet but not compared here.
 */
#include "usb/adb_packet.h"

#include <algorithm>
#include <cstdio>

namespace driftwell::usb {

namespace {

// Shifting keeps the wire order independent of the host's: 0x4E584E43 goes out as 43 4E 58 4E, the
// letters "CNXN".
void putU32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

// Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t getU32(const unsigned char* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

} // namespace

std::uint32_t payloadChecksum(std::string_view payload) {
    std::uint32_t sum = 0;
    for (const char c : payload) {
        // char may be signed, and 0xFF has to add 255, not -1: the bytes FF 01 sum to 256.
        sum += static_cast<unsigned char>(c);
    }
    return sum;
}

ADBPacketHeader makeHeader(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                           std::string_view payload, bool withChecksum) {
    ADBPacketHeader header;
    header.command = command;
    header.arg0 = arg0;
    header.arg1 = arg1;
    header.dataLength = static_cast<std::uint32_t>(payload.size());
    header.dataCheck = withChecksum ? payloadChecksum(payload) : 0;
    // All bits flipped: CNXN, 0x4E584E43, gets the magic 0xB1A7B1BC.
    header.magic = command ^ 0xFFFFFFFFu;
    return header;
}

EncodedHeader encodeHeader(const ADBPacketHeader& header) {
    EncodedHeader bytes;
    putU32(bytes.data() + 0, header.command);
    putU32(bytes.data() + 4, header.arg0);
    putU32(bytes.data() + 8, header.arg1);
    putU32(bytes.data() + 12, header.dataLength);
    putU32(bytes.data() + 16, header.dataCheck);
    putU32(bytes.data() + 20, header.magic);
    return bytes;
}

std::string encodePacket(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                         std::string_view payload, bool withChecksum) {
    const EncodedHeader header =
        encodeHeader(makeHeader(command, arg0, arg1, payload, withChecksum));
    std::string bytes;
    bytes.reserve(kHeaderSize + payload.size());
    bytes.append(reinterpret_cast<const char*>(header.data()), header.size());
    bytes.append(payload);
    return bytes;
}

// The caller has to provide 24 readable bytes. Only the magic is checked; judging dataLength is
// left to the caller.
std::optional<ADBPacketHeader> decodeHeader(const unsigned char* bytes, std::string* error) {
    ADBPacketHeader header;
    header.command = getU32(bytes + 0);
    header.arg0 = getU32(bytes + 4);
    header.arg1 = getU32(bytes + 8);
    header.dataLength = getU32(bytes + 12);
    header.dataCheck = getU32(bytes + 16);
    header.magic = getU32(bytes + 20);
    if ((header.command ^ header.magic) != 0xFFFFFFFFu) {
        if (error) {
            *error = "Header magic mismatch (out of sync stream)";
        }
        return std::nullopt;
    }
    return header;
}

std::string commandName(std::uint32_t command) {
    switch (command) {
    case kCommandCNXN:
        return "CNXN";
    case kCommandAUTH:
        return "AUTH";
    case kCommandOPEN:
        return "OPEN";
    case kCommandOKAY:
        return "OKAY";
    case kCommandCLSE:
        return "CLSE";
    case kCommandWRTE:
        return "WRTE";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", command);
        return text;
    }
    }
}

// Keeps the first reason. Later calls report that one, whatever they pass in.
bool ADBPacketDecoder::fail(std::string reason, std::string* error) {
    if (!failed_) {
        failed_ = true;
        failure_ = std::move(reason);
    }
    if (error) {
        *error = failure_;
    }
    return false;
}

// For example, 30 bytes whose header announces a payload of 4 are used as 24 + 4, which completes
// one packet, and the last 2 stay in headerBytes_ as the start of the next header.
bool ADBPacketDecoder::feed(std::string_view bytes, std::string* error) {
    if (failed_) {
        return fail(failure_, error);
    }
    while (!bytes.empty()) {
        if (!inPayload_) {
            const std::size_t take = std::min(kHeaderSize - headerFill_, bytes.size());
            std::copy_n(bytes.data(), take, headerBytes_.data() + headerFill_);
            headerFill_ += take;
            bytes.remove_prefix(take);
            if (headerFill_ < kHeaderSize) {
                break;
            }
            std::string reason;
            const auto header = decodeHeader(headerBytes_.data(), &reason);
            if (!header) {
                return fail(reason, error);
            }
            // Checked before the reserve below, so that a corrupt length cannot cause a huge
            // allocation.
            if (header->dataLength > maxPayload_) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "Packet payload of %u bytes exceeds the limit of %zu",
                              header->dataLength, maxPayload_);
                return fail(text, error);
            }
            headerFill_ = 0;
            partial_ =
                ADBPacket{header->command, header->arg0, header->arg1, {}, header->dataCheck};
            payloadLength_ = header->dataLength;
            if (payloadLength_ == 0) {
                ready_.push_back(std::move(partial_));
                partial_ = {};
                continue;
            }
            partial_.payload.reserve(payloadLength_);
            inPayload_ = true;
        }
        // When the header used up the input, take is 0 and the payload waits for the next feed().
        const std::size_t take = std::min(payloadLength_ - partial_.payload.size(), bytes.size());
        partial_.payload.append(bytes.data(), take);
        bytes.remove_prefix(take);
        if (partial_.payload.size() == payloadLength_) {
            ready_.push_back(std::move(partial_));
            // A moved-from string has no specified content, and the payload's size is what
            // measures progress, so it has to start again from empty.
            partial_ = {};
            inPayload_ = false;
        }
    }
    return true;
}

// Does not look at failed_: packets completed before the stream broke can still be taken.
std::optional<ADBPacket> ADBPacketDecoder::next() {
    if (ready_.empty()) {
        return std::nullopt;
    }
    ADBPacket packet = std::move(ready_.front());
    ready_.pop_front();
    return packet;
}

} // namespace driftwell::usb
