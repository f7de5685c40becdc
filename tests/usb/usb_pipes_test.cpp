/*
 * Checks the USB layer from the bus up to the bytes: which interfaces count as ADB, how one is
 * opened and its bulk endpoints chosen, and what transfers do on stalls, short data, timeouts and
 * unplugging. Most tests run against in-memory devices whose faults are set per test; the last
 * ones call the libusb backend and its string decoder directly. Callers find an interface by
 * serial, open it, look up its endpoints, and only then transfer. An interface whose endpoint
 * lookup failed is still open and has to be closed.
 */
#include "usb/usb_pipes.h"

#include "support/memory_usb_backend.h"
#include "usb/adb_packet.h"
#include "usb/libusb_backend.h"

#include "device_config.h"

#include <gtest/gtest.h>

#include <thread>

namespace driftwell::usb {
namespace {

using namespace std::chrono_literals;
using support::MemoryUsbBackend;
using support::MemoryUsbDevice;

// Takes the direction from the top bit of the address, so the two cannot disagree: 0x81 is
// endpoint 1 In, 0x02 is endpoint 2 Out.
UsbEndpointInfo endpoint(std::uint8_t address, UsbTransferType type,
                         std::uint16_t maxPacketSize = 512) {
    UsbEndpointInfo info;
    info.address = address;
    info.direction = (address & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
    info.transferType = type;
    info.maxPacketSize = maxPacketSize;
    return info;
}

MemoryUsbDevice::Interface adbInterface() {
    return {0xFF, 0x42, 0x01, MemoryUsbDevice::bulkEndpoints()};
}

TEST(UsbEnumerationTest, ListsEachADBInterfaceWithASerial) {
    auto backend = std::make_shared<MemoryUsbBackend>();
    backend->attach(MemoryUsbDevice::scripted("ABC123", "Pixel_7_Pro"));
    backend->attach(MemoryUsbDevice::scripted("NOPRODUCT", ""));
    backend->attach(MemoryUsbDevice::scripted("", "No_Serial"));
    auto notADB = MemoryUsbDevice::scripted("PROTO3", "Other");
    notADB->setInterfaces({{0xFF, 0x42, 0x03, MemoryUsbDevice::bulkEndpoints()}});
    backend->attach(notADB);
    auto twice = MemoryUsbDevice::scripted("TWO", "Dual");
    // Two ADB interfaces around a storage one: the listing goes by interface, not by device, so
    // TWO appears twice and is not merged.
    twice->setInterfaces({adbInterface(), {0x08, 0x06, 0x50, {}}, adbInterface()});
    backend->attach(twice);

    // Underscores in the product become spaces, and without a product the serial stands alone with
    // no parentheses. The device without a serial is left out.
    EXPECT_EQ(enumerateDevices(*backend),
              (std::vector<std::string>{"ABC123 (Pixel 7 Pro)", "NOPRODUCT", "TWO (Dual)",
                                        "TWO (Dual)"}));

    // A failed listing returns an empty list just as an empty bus does; only the status tells them
    // apart.
    backend->failListing(kUsbErrorIo);
    UsbStatus status = kUsbSuccess;
    EXPECT_TRUE(enumerateDevices(*backend, &status).empty());
    EXPECT_EQ(status, kUsbErrorIo);
}

TEST(UsbEnumerationTest, MatchesOnlyClassFFSubclass42Protocol01) {
    struct Case {
        std::uint8_t cls, sub, proto;
        bool adb;
    };
    // The first three rejected cases each differ from the accepted one in a single field, so
    // ignoring any of the three fields would fail here.
    for (const Case& c : {Case{0xFF, 0x42, 0x01, true}, Case{0xFF, 0x42, 0x03, false},
                          Case{0xFF, 0x43, 0x01, false}, Case{0xFE, 0x42, 0x01, false},
                          Case{0x00, 0x00, 0x00, false}}) {
        UsbInterfaceInfo info;
        info.interfaceClass = c.cls;
        info.interfaceSubClass = c.sub;
        info.interfaceProtocol = c.proto;
        // The casts print numbers; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(matchADBInterface(info), c.adb)
            << int(c.cls) << "/" << int(c.sub) << "/" << int(c.proto);
    }
}

// The order of attaching carries the test: the first ABC123 has no ADB interface and abc123
// differs in case, so the search must pass both and stop at Phone before it reaches Second.
TEST(UsbEnumerationTest, FindsTheFirstADBInterfaceWithExactlyThatSerial) {
    MemoryUsbBackend backend;
    auto notADB = MemoryUsbDevice::scripted("ABC123", "Storage");
    notADB->setInterfaces({{0x08, 0x06, 0x50, {}}});
    backend.attach(notADB);
    backend.attach(MemoryUsbDevice::scripted("abc123", "Lower"));
    backend.attach(MemoryUsbDevice::scripted("ABC123", "Phone"));
    backend.attach(MemoryUsbDevice::scripted("ABC123", "Second"));

    const std::optional<UsbInterfaceInfo> found = findADBInterfaceForSerial(backend, "ABC123");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->product, "Phone");
    // A serial that is only the beginning of another does not match.
    EXPECT_FALSE(findADBInterfaceForSerial(backend, "ABC12").has_value());
    backend.failListing(kUsbErrorNoMem);
    // A failed listing looks the same as a serial that was not found.
    EXPECT_FALSE(findADBInterfaceForSerial(backend, "ABC123").has_value());
}

TEST(UsbOpenFailureTextTest, MapsStatusAndStepToTheUsersText) {
    struct Case {
        UsbStatus status;
        UsbOpenStep step;
        std::string text;
    };
    // Codes without a text of their own are shown as the status in 32-bit two's complement: -4
    // becomes 0xfffffffc and -99 becomes 0xffffff9d. The step picks the function name in front,
    // and it decides whether busy means held by someone else.
    const Case cases[] = {
        {kUsbErrorBusy, UsbOpenStep::Claim, std::string(kHeldExclusivelyText)},
        {kUsbErrorAccess, UsbOpenStep::OpenDevice, std::string(kNoPermissionText)},
        {kUsbErrorAccess, UsbOpenStep::Claim, std::string(kNoPermissionText)},
        {kUsbErrorNoDevice, UsbOpenStep::OpenDevice,
         "IOCreatePlugInInterfaceForService failed (0xfffffffc)"},
        {kUsbErrorBusy, UsbOpenStep::OpenDevice,
         "IOCreatePlugInInterfaceForService failed (0xfffffffa)"},
        {kUsbErrorNotFound, UsbOpenStep::SelectInterface, std::string(kQueryInterfaceFailedText)},
        {kUsbErrorIo, UsbOpenStep::Claim, "USBInterfaceOpenSeize failed (0xffffffff)"},
        {kUsbErrorOther, UsbOpenStep::Claim, "USBInterfaceOpenSeize failed (0xffffff9d)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openFailureText(c.status, c.step), c.text) << c.status;
    }
    // Small values are not padded with zeros.
    EXPECT_EQ(statusHex(0x1f), "0x1f");
    EXPECT_NE(kNoPermissionText.find("udev rule"), std::string_view::npos);
    EXPECT_NE(kNoPermissionText.find("plugdev"), std::string_view::npos);
}

// One scripted device on an in-memory bus, opened, with its sleeps recorded.
class UsbPipesTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_->attach(device_);
        pipes_ = makePipes();
    }

    // The sleep function only notes the requested delay, so retries take no real time and their
    // schedule can be compared. All pipes made in one test write to the same sleeps_.
    std::unique_ptr<UsbPipes> makePipes() {
        return std::make_unique<UsbPipes>(
            backend_, [this](std::chrono::milliseconds duration) { sleeps_.push_back(duration); });
    }

    // Runs the three steps in order and stops at the first that fails. If no interface has the
    // serial, error is left unchanged; if only the endpoint lookup fails, the interface stays
    // open.
    bool open(UsbPipes& pipes, std::string* error = nullptr) {
        const auto info = findADBInterfaceForSerial(*backend_, "SER1");
        return info && pipes.openInterface(*info, error) && pipes.findBulkEndpointsWithError(error);
    }

    std::shared_ptr<MemoryUsbBackend> backend_ = std::make_shared<MemoryUsbBackend>();
    std::shared_ptr<MemoryUsbDevice> device_ = MemoryUsbDevice::scripted("SER1", "Phone");
    std::vector<std::chrono::milliseconds> sleeps_;
    // Declared after sleeps_, so it is destroyed first; its sleep function writes there.
    std::unique_ptr<UsbPipes> pipes_;
};

TEST_F(UsbPipesTest, OpeningAnInterfaceAnotherHolderHasFailsWithTheExclusiveText) {
    ASSERT_TRUE(open(*pipes_));
    auto second = makePipes();
    std::string error;
    EXPECT_FALSE(open(*second, &error));
    EXPECT_EQ(error, kHeldExclusivelyText);
    EXPECT_FALSE(second->isOpen());

    // Closing twice must do no harm, and it must truly release the claim, which the second holder
    // then gets.
    pipes_->closeInterface();
    pipes_->closeInterface();
    EXPECT_FALSE(device_->isOpen());
    EXPECT_TRUE(open(*second, &error)) << error;
}

TEST_F(UsbPipesTest, OpenFailuresLeaveNothingHeld) {
    std::string error;
    device_->failOpen(kUsbErrorAccess, UsbOpenStep::OpenDevice);
    EXPECT_FALSE(open(*pipes_, &error));
    EXPECT_EQ(error, kNoPermissionText);
    EXPECT_FALSE(pipes_->isOpen());
    EXPECT_FALSE(device_->isOpen());

    device_->unplug();
    // After unplugging, a search would find nothing, so the info is filled in by hand, as if it
    // had been found earlier. The open fails at its first step with status -4, no device.
    UsbInterfaceInfo stale;
    stale.location = "memory:0:0";
    EXPECT_FALSE(pipes_->openInterface(stale, &error));
    EXPECT_EQ(error, "IOCreatePlugInInterfaceForService failed (0xfffffffc)");
}

TEST_F(UsbPipesTest, TheFirstBulkEndpointOfEachDirectionIsUsed) {
    // Each direction has a decoy. 0x81 comes first but is an interrupt endpoint, so 0x83 is taken,
    // ahead of 0x84; 0x02 is taken ahead of 0x05, and the packet size is therefore 512, not 64.
    device_->setInterfaces(
        {{0xFF,
          0x42,
          0x01,
          {endpoint(0x81, UsbTransferType::Interrupt), endpoint(0x02, UsbTransferType::Bulk),
           endpoint(0x83, UsbTransferType::Bulk), endpoint(0x84, UsbTransferType::Bulk),
           endpoint(0x05, UsbTransferType::Bulk, 64)}}});
    ASSERT_TRUE(open(*pipes_));
    // Pipe numbers are addresses without the direction bit, 0x83 giving 3, whereas clearing a
    // stall uses the full address.
    EXPECT_EQ(pipes_->inPipe(), 3);
    EXPECT_EQ(pipes_->outPipe(), 2);
    EXPECT_EQ(pipes_->outMaxPacketSize(), 512);
    pipes_->clearStalls();
    EXPECT_EQ(device_->clearedEndpoints(), (std::vector<std::uint8_t>{0x83, 0x02}));
}

TEST_F(UsbPipesTest, EndpointFailures) {
    std::string error;
    device_->setInterfaces({{0xFF,
                             0x42,
                             0x01,
                             {endpoint(0x81, UsbTransferType::Interrupt),
                              endpoint(0x02, UsbTransferType::Interrupt)}}});
    EXPECT_FALSE(open(*pipes_, &error));
    EXPECT_EQ(error, "Bulk IN/OUT endpoints not found on this interface");
    // The caller closes what stays open.
    EXPECT_TRUE(pipes_->isOpen());
    // The interface has to be released before the next round opens it again.
    pipes_->closeInterface();

    // One direction alone is not enough and gives the same text as having no bulk endpoint at all.
    device_->setInterfaces({{0xFF, 0x42, 0x01, {endpoint(0x81, UsbTransferType::Bulk)}}});
    EXPECT_FALSE(open(*pipes_, &error));
    EXPECT_EQ(error, "Bulk IN/OUT endpoints not found on this interface");
    pipes_->closeInterface();

    // Failing to read the endpoints is reported differently from reading them and finding none
    // that fit.
    device_->failEndpointQuery();
    EXPECT_FALSE(open(*pipes_, &error));
    EXPECT_EQ(error, "GetNumEndpoints failed");
}

// A transfer is tried four times, and each stall is followed by clearing and a sleep. With two
// stalls the sleeps are 50 and 150 ms and the third try succeeds. With four, all four sleeps still
// happen, 800 ms in total, and then the pipe error is returned.
TEST_F(UsbPipesTest, StalledTransfersAreClearedAndRetriedOnTheSchedule) {
    const std::vector<std::chrono::milliseconds> schedule{50ms, 150ms, 250ms, 350ms};
    ASSERT_TRUE(open(*pipes_));
    device_->recordHostTransfers(true);
    for (int stalls = 0; stalls <= 4; ++stalls) {
        SCOPED_TRACE(stalls);
        const bool givesUp = stalls == 4;
        const std::vector<std::chrono::milliseconds> expectedSleeps(schedule.begin(),
                                                                    schedule.begin() + stalls);
        std::vector<std::uint8_t> expectedCleared;
        for (int i = 0; i < stalls; ++i) {
            // Both endpoints are cleared after each stall, In before Out, whichever direction
            // stalled.
            expectedCleared.push_back(0x81);
            expectedCleared.push_back(0x01);
        }

        sleeps_.clear();
        // The device's list grows over the whole test, so only the part added by this write is
        // compared.
        const std::size_t clearedBefore = device_->clearedEndpoints().size();
        device_->stallTransfers(UsbDirection::Out, stalls);
        EXPECT_EQ(pipes_->writePipeWithRetry("hello", 5), givesUp ? kUsbErrorPipe : kUsbSuccess);
        EXPECT_EQ(sleeps_, expectedSleeps);
        std::vector<std::uint8_t> cleared = device_->clearedEndpoints();
        EXPECT_EQ(std::vector<std::uint8_t>(cleared.begin() + clearedBefore, cleared.end()),
                  expectedCleared);
        // A write that gave up has delivered nothing, and one that was retried has delivered the
        // text.
        EXPECT_EQ(device_->receiveFromHost(0ms),
                  givesUp ? std::nullopt : std::optional<std::string>("hello"));

        sleeps_.clear();
        device_->sendToHost("reply");
        device_->stallTransfers(UsbDirection::In, stalls);
        char buffer[64];
        // size is the capacity on the way in and the byte count on the way out, so it has to be
        // set again before each read.
        std::size_t size = sizeof buffer;
        EXPECT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms),
                  givesUp ? kUsbErrorPipe : kUsbSuccess);
        EXPECT_EQ(sleeps_, expectedSleeps);
        if (givesUp) {
            // A read that gives up on stalls leaves size at the capacity, so it must not be taken
            // as a byte count.
            EXPECT_EQ(size, sizeof buffer);
            size = sizeof buffer;
            // The stalls took no data: the four tries used them up, and the next read gets the
            // reply that was waiting all along.
            ASSERT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms), kUsbSuccess);
        }
        EXPECT_EQ(std::string(buffer, size), "reply");
    }
}

TEST_F(UsbPipesTest, PlainReadsAreNotRetried) {
    ASSERT_TRUE(open(*pipes_));
    device_->sendToHost("x");
    device_->stallTransfers(UsbDirection::In, 1);
    char buffer[8];
    std::size_t size = sizeof buffer;
    // readPipe makes a single try and hands the stall to its caller, without sleeping. The waiting
    // byte stays queued for the next read.
    EXPECT_EQ(pipes_->readPipe(buffer, &size, 1000ms), kUsbErrorPipe);
    EXPECT_TRUE(sleeps_.empty());
    size = sizeof buffer;
    EXPECT_EQ(pipes_->readPipe(buffer, &size, 1000ms), kUsbSuccess);
    EXPECT_EQ(size, 1u);
}

TEST_F(UsbPipesTest, AWriteFillingItsLastPacketIsFollowedByAZeroLengthPacket) {
    ASSERT_TRUE(open(*pipes_));
    device_->recordHostTransfers(true);
    // With packets of 512 bytes, writes of 512 and 1024 end on a full packet, so an empty one must
    // follow to mark the end. 24, 511 and 513 already end in a short packet. The empty write is a
    // zero-length packet itself and gets no second one, which makes three in all.
    for (const std::size_t length : {24u, 511u, 512u, 513u, 1024u, 0u}) {
        pipes_->writePipeWithRetry(std::string(length, 'a').data(), length);
    }
    std::vector<std::size_t> lengths;
    for (const std::string& transfer : device_->hostTransfers()) {
        lengths.push_back(transfer.size());
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{24, 511, 512, 0, 513, 1024, 0, 0}));
    EXPECT_EQ(device_->zeroLengthPackets(), 3u);
}

TEST_F(UsbPipesTest, ShortZeroByteAndTimedOutReadsReportWhatCame) {
    ASSERT_TRUE(open(*pipes_));
    device_->sendToHost("abcdefgh");
    // Eight bytes are queued. The first read returns success with 0 bytes, which is neither an
    // error nor retried; the next returns the 3 bytes the limit allows.
    device_->limitReadSize(3);
    device_->zeroByteReads(1);
    char buffer[24];
    std::size_t size = sizeof buffer;
    EXPECT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms), kUsbSuccess);
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    EXPECT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms), kUsbSuccess);
    EXPECT_EQ(std::string(buffer, size), "abc");

    std::vector<std::chrono::milliseconds> timedOut;
    // The device really waits at most 1 ms but reports the timeout it was asked for, so the test
    // is quick and can still check that 3000 ms was passed on.
    device_->setReadWaitLimit(1ms);
    device_->onReadTimeout([&](std::chrono::milliseconds t) { timedOut.push_back(t); });
    // Zero lifts the limit, so the remaining five bytes come in one read.
    device_->limitReadSize(0);
    size = sizeof buffer;
    EXPECT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms), kUsbSuccess);
    EXPECT_EQ(std::string(buffer, size), "defgh");
    size = sizeof buffer;
    EXPECT_EQ(pipes_->readPipeWithRetry(buffer, &size, 3000ms), kUsbErrorTimeout);
    EXPECT_EQ(size, 0u);
    // A single entry shows that a timeout, unlike a stall, is not retried.
    EXPECT_EQ(timedOut, (std::vector<std::chrono::milliseconds>{3000ms}));
}

TEST_F(UsbPipesTest, UnpluggingWakesABlockedReadWithNoDevice) {
    ASSERT_TRUE(open(*pipes_));
    UsbStatus status = kUsbSuccess;
    // The read may start before or after the unplugging; it has to end with no device either way.
    // Its own timeout of a minute is long enough that a lost wake-up would be noticed.
    std::thread reader([&] {
        char buffer[24];
        std::size_t size = sizeof buffer;
        status = pipes_->readPipeWithRetry(buffer, &size, 60000ms);
    });
    device_->unplug();
    // status is a plain variable written by the reader, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(status, kUsbErrorNoDevice);
    EXPECT_EQ(pipes_->writePipeWithRetry("x", 1), kUsbErrorNoDevice);
    EXPECT_TRUE(enumerateDevices(*backend_).empty());
    pipes_->closeInterface();
    // Writing on a closed interface gives the same status as writing to a device that is gone.
    EXPECT_EQ(pipes_->writePipeWithRetry("x", 1), kUsbErrorNoDevice);
}

TEST(UsbPipesSimulatedDeviceTest, TheSimulatedDeviceAnswersCNXNOverTheBulkPipes) {
    simdevice::DeviceConfig config;
    config.serial = "SIM42";
    config.model = "Sim_Phone";
    auto backend = std::make_shared<MemoryUsbBackend>();
    auto device = MemoryUsbDevice::simulated(config);
    backend->attach(device);
    ASSERT_EQ(enumerateDevices(*backend), (std::vector<std::string>{"SIM42 (Sim Phone)"}));

    UsbPipes pipes(backend);
    std::string error;
    const auto info = findADBInterfaceForSerial(*backend, "SIM42");
    ASSERT_TRUE(info);
    ASSERT_TRUE(pipes.openInterface(*info, &error) && pipes.findBulkEndpointsWithError(&error))
        << error;
    const std::string connect =
        encodePacket(kCommandCNXN, kProtocolVersion, kMaxPayload, "host::features=shell_v2,cmd");
    // The packet is encoded as one string but sent as two transfers, the header and then the
    // payload.
    ASSERT_EQ(pipes.writePipeWithRetry(connect.data(), kHeaderSize), kUsbSuccess);
    ASSERT_EQ(pipes.writePipeWithRetry(connect.data() + kHeaderSize, connect.size() - kHeaderSize),
              kUsbSuccess);

    unsigned char header[kHeaderSize];
    std::size_t size = sizeof header;
    ASSERT_EQ(pipes.readPipeWithRetry(header, &size, 5000ms), kUsbSuccess);
    ASSERT_EQ(size, kHeaderSize);
    const std::optional<ADBPacketHeader> reply = decodeHeader(header, &error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(reply->command, kCommandCNXN);
    // The size of the second read comes from the header just decoded, so the header must have
    // arrived whole, which the size check above ensures.
    std::string banner(reply->dataLength, '\0');
    size = banner.size();
    ASSERT_EQ(pipes.readPipe(banner.data(), &size, 5000ms), kUsbSuccess);
    EXPECT_EQ(banner.substr(0, size).rfind("device::", 0), 0u);

    // Unplugging ends the device's side; closing the interface then returns at once.
    device->unplug();
    pipes.closeInterface();
    EXPECT_FALSE(device->isOpen());
}

TEST(LibusbBackendTest, ThisMachineListsNoADBDevicesAndReportsNoError) {
    LibusbBackend backend;
    ASSERT_EQ(backend.initStatus(), kUsbSuccess);
    // Set to an error beforehand, so that success can only come from the call itself.
    UsbStatus status = kUsbErrorOther;
    backend.listInterfaces(&status);
    EXPECT_EQ(status, kUsbSuccess);
    status = kUsbErrorOther;
    EXPECT_TRUE(enumerateDevices(backend, &status).empty());
    EXPECT_EQ(status, kUsbSuccess);
    EXPECT_FALSE(findADBInterfaceForSerial(backend, "ABC123").has_value());

    UsbInterfaceInfo missing;
    missing.location = "9-9@99/9:0.0";
    // Starts as a different step from the expected one, which proves that the failed open writes
    // it.
    UsbOpenStep step = UsbOpenStep::Claim;
    EXPECT_EQ(backend.openInterface(missing, &status, &step), nullptr);
    EXPECT_EQ(status, kUsbErrorNoDevice);
    EXPECT_EQ(step, UsbOpenStep::OpenDevice);
}

} // namespace
} // namespace driftwell::usb

namespace driftwell::usb {
namespace {

TEST(LibusbBackendTest, StringDescriptorsDecodeFromUtf16) {
    // Builds a descriptor: total length, type 3, then each unit with its low byte first.
    // lengthDelta makes the length byte disagree with the bytes present: three letters take 8
    // bytes, and -2 declares 6, which leaves "ab".
    auto descriptor = [](std::initializer_list<std::uint16_t> units, int lengthDelta = 0) {
        std::vector<unsigned char> bytes{0, 3};
        for (const std::uint16_t unit : units) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
        }
        // Filled in last, when the size is known.
        bytes[0] = static_cast<unsigned char>(static_cast<int>(bytes.size()) + lengthDelta);
        return bytes;
    };
    struct Case {
        std::vector<unsigned char> bytes;
        std::string text;
    };
    // The expected texts cover UTF-8 of one to four bytes; the pair 0xD83D 0xDE00 is a single
    // character of four bytes.
    const Case cases[] = {
        {descriptor({'P', 'i', 'x', 'e', 'l', '_', '7'}), "Pixel_7"},
        {descriptor({'C', 0x00E9, 0x20AC}), "C\xC3\xA9\xE2\x82\xAC"},
        {descriptor({0xD83D, 0xDE00, '!'}), "\xF0\x9F\x98\x80!"},
        // Unpaired surrogates and NULs are dropped, not repaired.
        {descriptor({'a', 0xD83D, 'b', 0xDE00, 0, 'c', 0xD800}), "abc"},
        // bLength shorter than what came: the rest is not part of the string.
        {descriptor({'a', 'b', 'c'}, -2), "ab"},
        {descriptor({}), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8FromStringDescriptor(c.bytes.data(), c.bytes.size()), c.text);
    }
    std::vector<unsigned char> notAString = descriptor({'a'});
    // Any type other than 3 is not a string descriptor and gives an empty text, even with valid
    // units behind it.
    notAString[1] = 2;
    EXPECT_EQ(utf8FromStringDescriptor(notAString.data(), notAString.size()), "");
    // An odd trailing byte is ignored.
    std::vector<unsigned char> odd = descriptor({'a', 'b'});
    odd.push_back('c');
    // The length byte now counts the extra byte too, 7 in all, so it is dropped for being half a
    // unit and not for lying past the end.
    odd[0] = static_cast<unsigned char>(odd.size());
    EXPECT_EQ(utf8FromStringDescriptor(odd.data(), odd.size()), "ab");
    // One byte is less than the two-byte head. The size passed in is the limit, even though the
    // length byte still says 7.
    EXPECT_EQ(utf8FromStringDescriptor(odd.data(), 1), "");
}

} // namespace
} // namespace driftwell::usb
