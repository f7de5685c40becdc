/*
 * Checks the adb wire format from both sides: building headers and packets, and taking a byte
 * stream apart again. Encoded packets are inspected field by field at fixed offsets, with u32At()
 * as a reader independent of the code under test. The decoder is then fed the encoder's output in
 * random pieces, and after that damaged or oversized packets. Its contract is to feed bytes, then
 * call next() until it gives nothing; after a fault it accepts no more input, but packets
 * completed earlier can still be taken.
 */
#include "usb/adb_packet.h"

#include <gtest/gtest.h>

#include <random>

using namespace driftwell::usb;

namespace {

// Reads four bytes with the lowest first, starting from the last: 04 03 02 01 gives 0x01020304.
// The cast to unsigned char matters where char is signed, since a byte like 0xFF would otherwise
// widen to 0xFFFFFFFF and overwrite the higher bits.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value =
            (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    }
    return value;
}

TEST(ADBPacketTest, CommandCodesAreTheirLettersReadLittleEndian) {
    const struct {
        std::uint32_t code;
        const char* letters;
    } cases[] = {{kCommandCNXN, "CNXN"}, {kCommandAUTH, "AUTH"}, {kCommandOPEN, "OPEN"},
                 {kCommandOKAY, "OKAY"}, {kCommandCLSE, "CLSE"}, {kCommandWRTE, "WRTE"}};
    for (const auto& c : cases) {
        // For "CNXN" the letter C (0x43) is the lowest byte, which gives 0x4E584E43.
        EXPECT_EQ(u32At(c.letters, 0), c.code) << c.letters;
        EXPECT_EQ(commandName(c.code), c.letters);
    }
    // A code that matches no command is shown as a hexadecimal number.
    EXPECT_EQ(commandName(0x12345678), "0x12345678");
}

TEST(ADBPacketTest, EncodesHeaderFieldsLittleEndianWithChecksumAndMagic) {
    const std::string payload("\x01\xFF", 2);
    const std::string bytes = encodePacket(kCommandWRTE, 0x01020304, 7, payload);
    ASSERT_EQ(bytes.size(), kHeaderSize + 2);
    EXPECT_EQ(bytes.substr(0, 4), "WRTE");
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(u32At(bytes, 8), 7u);
    EXPECT_EQ(u32At(bytes, 12), 2u);
    EXPECT_EQ(u32At(bytes, 16), 0x00000100u); // 0x01 + 0xFF, bytes taken unsigned
    // The magic field is the command with all its bits flipped, which lets a reader notice that it
    // has lost its place in the stream.
    EXPECT_EQ(u32At(bytes, 20), kCommandWRTE ^ 0xFFFFFFFFu);
    EXPECT_EQ(bytes.substr(kHeaderSize), payload);

    // With the last argument false the checksum field stays 0, although the payload's bytes add up
    // to 0x100.
    EXPECT_EQ(makeHeader(kCommandWRTE, 0, 0, payload, false).dataCheck, 0u);
    const ADBPacketHeader empty = makeHeader(kCommandOKAY, 1, 2, {});
    EXPECT_EQ(empty.dataLength, 0u);
    EXPECT_EQ(empty.dataCheck, 0u);
}

TEST(ADBPacketTest, DecodeHeaderChecksMagic) {
    const std::string good = encodePacket(kCommandCNXN, kProtocolVersion, kMaxPayload, "host::");
    std::string error;
    const auto header = decodeHeader(reinterpret_cast<const unsigned char*>(good.data()), &error);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->command, kCommandCNXN);
    EXPECT_EQ(header->arg0, kProtocolVersion);
    EXPECT_EQ(header->arg1, kMaxPayload);
    EXPECT_EQ(header->dataLength, 6u);

    std::string bad = good;
    // Offset 20 is the first byte of the magic field; one flipped bit is enough for the header to
    // be refused.
    bad[20] ^= 0x01;
    EXPECT_FALSE(decodeHeader(reinterpret_cast<const unsigned char*>(bad.data()), &error));
    EXPECT_EQ(error, "Header magic mismatch (out of sync stream)");
}

TEST(ADBPacketTest, DecoderReassemblesPacketsFromAnySplit) {
    // The fixed seed makes payloads and splits the same on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::string stream;
    std::vector<ADBPacket> sent;
    for (int i = 0; i < 60; ++i) {
        std::string payload(random() % 300, '\0');
        for (char& c : payload) {
            c = static_cast<char>(random());
        }
        // Every seventh packet is a bare header, which the decoder has to hand out without waiting
        // for payload bytes.
        if (i % 7 == 0) {
            payload.clear();
        }
        ADBPacket packet{kCommandWRTE, static_cast<std::uint32_t>(i), 9, payload,
                         payloadChecksum(payload)};
        stream += encodePacket(packet.command, packet.arg0, packet.arg1, packet.payload);
        sent.push_back(std::move(packet));
    }
    // Pieces of one byte split every field; a limit of 24 is the length of a header, whose last
    // field starts at 20; the last limit allows many packets in one piece.
    for (const std::size_t maxPiece :
         {std::size_t{1}, std::size_t{5}, std::size_t{24}, std::size_t{97}, stream.size()}) {
        ADBPacketDecoder decoder;
        std::vector<ADBPacket> received;
        for (std::size_t at = 0; at < stream.size();) {
            // Between 1 and maxPiece bytes, cut to what is left, so the loop always moves forward.
            const std::size_t piece =
                std::min<std::size_t>(stream.size() - at, 1 + random() % maxPiece);
            ASSERT_TRUE(decoder.feed(std::string_view(stream).substr(at, piece)));
            at += piece;
            // One piece may complete several packets or none, so the decoder is emptied after each
            // feed.
            while (auto packet = decoder.next()) {
                received.push_back(std::move(*packet));
            }
        }
        ASSERT_EQ(received.size(), sent.size()) << "pieces up to " << maxPiece;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].command, sent[i].command);
            EXPECT_EQ(received[i].arg0, sent[i].arg0);
            EXPECT_EQ(received[i].arg1, sent[i].arg1);
            EXPECT_EQ(received[i].payload, sent[i].payload);
            EXPECT_EQ(received[i].dataCheck, sent[i].dataCheck);
        }
        EXPECT_EQ(decoder.bufferedBytes(), 0u);
    }
}

TEST(ADBPacketTest, DecoderFailsForGoodOnBadMagicOrOversizedPayload) {
    const std::string first = encodePacket(kCommandOKAY, 1, 2, {});
    std::string badMagic = encodePacket(kCommandWRTE, 1, 2, "x");
    badMagic[21] ^= 0x10;
    std::string error;

    ADBPacketDecoder decoder;
    // Both packets arrive in one call. It reports the fault in the second, yet the first stays
    // available from next().
    EXPECT_FALSE(decoder.feed(first + badMagic, &error));
    EXPECT_EQ(error, "Header magic mismatch (out of sync stream)");
    EXPECT_TRUE(decoder.failed());
    ASSERT_TRUE(decoder.next()); // the packet before the fault was complete and stays usable
    EXPECT_FALSE(decoder.next());
    EXPECT_FALSE(decoder.feed(first, &error)); // nothing after the fault is trusted
    EXPECT_FALSE(decoder.next());

    // The limit is inclusive: 16 bytes pass and 17 are refused.
    ADBPacketDecoder small(16);
    EXPECT_TRUE(small.feed(encodePacket(kCommandWRTE, 1, 2, std::string(16, 'a'))));
    EXPECT_FALSE(small.feed(encodePacket(kCommandWRTE, 1, 2, std::string(17, 'a')), &error));
    EXPECT_EQ(error, "Packet payload of 17 bytes exceeds the limit of 16");
    // A header announcing a huge payload is refused before anything is allocated for it.
    ADBPacketHeader huge = makeHeader(kCommandWRTE, 1, 2, {});
    // The magic depends on the command alone, so the header stays valid with the changed length
    // and the refusal can only come from the size. No payload is fed, which shows that the header
    // is enough to decide.
    huge.dataLength = 0xFFFFFFF0u;
    const EncodedHeader hugeBytes = encodeHeader(huge);
    ADBPacketDecoder standard;
    EXPECT_FALSE(standard.feed(
        std::string_view(reinterpret_cast<const char*>(hugeBytes.data()), hugeBytes.size())));
}

} // namespace
