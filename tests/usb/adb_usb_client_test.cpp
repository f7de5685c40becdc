// ADBUSBClient through the in-memory USB bus: against the simulated device (handshake with and
// without keys, streams, shell commands, unplugging) and against a device the test plays
// packet by packet (stale packets, bad headers, rejected keys, time-outs on the test clock).

#include "usb/adb_usb_client.h"

#include "device_config.h"
#include "simdevice/test_keys.h"
#include "simulated_device.h"
#include "support/child_process.h"
#include "support/manual_usb_clock.h"
#include "support/memory_usb_backend.h"
#include "support/scripted_usb_peer.h"
#include "support/temp_dir.h"
#include "usb/adb_key_auth.h"
#include "usb/adb_packet.h"
#include "usb/usb_pipes.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace driftwell::usb {
namespace {

using namespace std::chrono_literals;
using simdevice::testkeys::KeyPointer;
using support::MemoryUsbDevice;

// Writes the private key as PEM text into an in-memory BIO. No cipher is passed, so the text is
// unencrypted and can be read without a passphrase. The bytes belong to the BIO, so the string is
// copied out before the BIO is freed on return.
std::string pemOf(const KeyPointer& key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Goes through the same encoding that writeKey() puts into adbkey.pub, so the key a simulated
// device trusts and the key the client finds in its home come from one text form.
simdevice::ADBPublicKey publicKeyOf(const KeyPointer& key) {
    return *simdevice::ADBPublicKey::parse(*simdevice::ADBPublicKey::encode(key.get()));
}

// Waits for something other threads make true, without sleeping on a guess.
class Signal {
public:
    // Counting under the lock means that a notification sent before anyone waits is kept. A bare
    // condition variable would lose it.
    void notify() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // Compares with the total since construction, not since this call: after three notifications
    // waitFor(3) returns at once, and waitFor(4) needs one more. The limit runs on real time, not
    // on the test clock, and false means that it ran out.
    bool waitFor(int count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Packets the device received, from the simulated device's trace.
class DeviceTrace {
public:
    // The returned function keeps a pointer to this object and is called on the device's threads,
    // hence the lock. Each line is copied because a string_view need not outlive the call.
    std::function<void(std::string_view)> hook() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
    }
    // "CNXN", "AUTH 2", ... of each packet the device received, in order.
    std::vector<std::string> received() {
        // Holds the lock while it parses, so a test can ask for the list while a device is still
        // tracing.
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& line : lines_) {
            // Trace lines for received packets start with "< ". Lines without that prefix are not
            // counted.
            if (line.rfind("< ", 0) != 0) {
                continue;
            }
            // The command name is the four characters after the prefix.
            std::string name = line.substr(2, 4);
            if (name == "AUTH") {
                // "< AUTH " is seven characters, so arg0 starts at offset 7, and ten characters
                // hold a value such as 0x00000002. Read as hexadecimal, that gives "AUTH 2". The
                // number tells a signature (2) from an offered public key (3).
                name += " " + std::to_string(std::stoul(line.substr(7, 10), nullptr, 16));
            }
            out.push_back(name);
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Gives each test its own USB bus, manual clock and temporary home. Devices are attached with
// simulated(), clients are made with connect(), and the clients still running are ended in
// TearDown().
class ADBUSBClientTest : public ::testing::Test {
protected:
    // Sends the client to the in-memory bus, the manual clock and the temporary home, so a test
    // does not use real devices, wait out long time-outs or read the keys of the user running it.
    ADBUSBOptions options() {
        ADBUSBOptions result;
        result.backend = backend_;
        result.clock = clock_;
        result.home = home_.path();
        return result;
    }
    // Writes both halves of one pair. The public file ends with a user name and a newline, as a
    // real one does; the handshake tests check that the newline is not sent.
    void writeKey(const KeyPointer& key) {
        home_.writeFile(".android/adbkey", pemOf(key));
        home_.writeFile(".android/adbkey.pub",
                        *simdevice::ADBPublicKey::encode(key.get()) + " tester@host\n");
    }
    std::shared_ptr<MemoryUsbDevice> simulated(simdevice::DeviceConfig config) {
        // The config is a copy, so setting the trace and the prompt delay here leaves the test's
        // own config as it was. A test that sets either field before this call loses its value.
        config.trace = trace_.hook();
        config.promptDelay = 0ms;
        auto device = MemoryUsbDevice::simulated(config);
        // The handshake gives up after 30 timed-out reads on this clock nobody moves: 600 ms
        // of real time for the device to answer, enough on a loaded machine.
        device->setReadWaitLimit(20ms);
        // Attached last, so a client cannot find the device before its read limit is set.
        backend_->attach(device);
        return device;
    }
    std::shared_ptr<ADBUSBClient> connect(const std::string& serial, std::string* error) {
        auto client = ADBUSBClient::connectToSerial(serial, options(), error);
        // Successful clients are remembered so that TearDown() can stop them even when a failed
        // ASSERT leaves the test early. The lock is needed because connectLater() runs this on
        // another thread.
        if (client) {
            std::lock_guard lock(clientsMutex_);
            clients_.push_back(client);
        }
        return client;
    }
    // A connected client runs until disconnected, even when nothing else holds it.
    void TearDown() override {
        // Many tests have disconnected their client by now. A second disconnect() does no harm,
        // which StreamsOpenWithFreshIdsAndRejectionsAreReported relies on as well.
        std::lock_guard lock(clientsMutex_);
        for (const auto& client : clients_) {
            client->disconnect();
        }
    }

    // Declared first: the simulated devices' threads trace into it until they end.
    DeviceTrace trace_;
    std::mutex clientsMutex_;
    std::vector<std::shared_ptr<ADBUSBClient>> clients_;
    std::shared_ptr<support::MemoryUsbBackend> backend_ =
        std::make_shared<support::MemoryUsbBackend>();
    std::shared_ptr<support::ManualUsbClock> clock_ = std::make_shared<support::ManualUsbClock>();
    support::TempDir home_;
};

TEST_F(ADBUSBClientTest, TrustedKeyIsAcceptedAfterOneSignature) {
    writeKey(simdevice::testkeys::firstKey());
    simdevice::DeviceConfig config;
    config.auth = simdevice::AuthMode::Key;
    config.trustedKeys = {publicKeyOf(simdevice::testkeys::firstKey())};
    simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_TRUE(client->isConnected());
    // The signature alone was enough: with an "AUTH 3" in the list the client would have offered
    // its public key to a device that already trusts it.
    EXPECT_EQ(trace_.received(), (std::vector<std::string>{"CNXN", "AUTH 2"}));
    EXPECT_EQ(client->runShellCollect("echo hello", &error), "hello\n") << error;
    // The endpoints were reset twice before CNXN, 80 ms apart.
    EXPECT_EQ(clock_->sleeps(), (std::vector<std::chrono::milliseconds>{80ms, 80ms}));
    client->disconnect();
    EXPECT_FALSE(client->isConnected());
}

// The home holds the second key while the device trusts the first, so the signature fails and the
// client has to go on to offer its public key.
TEST_F(ADBUSBClientTest, UnknownKeyIsOfferedAndAcceptedAtThePrompt) {
    writeKey(simdevice::testkeys::secondKey());
    simdevice::DeviceConfig config;
    config.auth = simdevice::AuthMode::Key;
    config.trustedKeys = {publicKeyOf(simdevice::testkeys::firstKey())};
    auto device = simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(trace_.received(), (std::vector<std::string>{"CNXN", "AUTH 2", "AUTH 3"}));
    // One key was trusted at the start and accepting the prompt added the offered one, so the
    // device now holds two.
    EXPECT_EQ(device->simulatedDevice()->trustedKeyCount(), 2u);
    client->disconnect();

    // The device now trusts the key: one signature suffices.
    auto again = connect(config.serial, &error);
    ASSERT_TRUE(again) << error;
    again->disconnect();
}

// The key pair the adb tool makes: signed with when trusted, offered and accepted when not.
TEST_F(ADBUSBClientTest, KeysMadeByTheAdbToolAreUsed) {
    if (!std::filesystem::exists("/usr/bin/adb")) {
        GTEST_SKIP() << "the adb tool is not installed";
    }
    // The key file is to be written inside this directory, so it has to exist before the tool
    // runs.
    std::filesystem::create_directories(home_.filePath(".android"));
    const auto made =
        support::runChild({"/usr/bin/adb", "keygen", home_.filePath(".android/adbkey")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string error;
    const auto adbKeys =
        simdevice::ADBPublicKey::readFile(home_.filePath(".android/adbkey.pub"), &error);
    ASSERT_TRUE(adbKeys && adbKeys->size() == 1) << error;

    simdevice::DeviceConfig trusting;
    // Both devices of this test stay on the same bus, so each needs a serial of its own for
    // connect() to pick the right one.
    trusting.serial = "TRUSTS";
    trusting.auth = simdevice::AuthMode::Key;
    trusting.trustedKeys = *adbKeys;
    simulated(trusting);
    auto client = connect("TRUSTS", &error);
    ASSERT_TRUE(client) << error;
    // Checked before the second device is attached, because both devices trace into the same
    // trace_ and the list keeps growing.
    EXPECT_EQ(trace_.received(), (std::vector<std::string>{"CNXN", "AUTH 2"}));
    client->disconnect();

    simdevice::DeviceConfig asking;
    asking.serial = "ASKS";
    asking.auth = simdevice::AuthMode::Key;
    auto device = simulated(asking);
    client = connect("ASKS", &error);
    ASSERT_TRUE(client) << error;
    // This device started with no trusted key, so a count of one means that it took the key from
    // the client's offer.
    EXPECT_EQ(device->simulatedDevice()->trustedKeyCount(), 1u);
    // Signs a 20-byte challenge with the private key file and lets the device check it against the
    // key it has just stored. This shows that the offered public key and the private key belong
    // together.
    EXPECT_EQ(
        device->simulatedDevice()->verifySignature(
            std::string(20, 'q'), *ADBKeyAuth::signChallenge(std::string(20, 'q'), home_.path())),
        true)
        << "the device trusts the key it was offered";
}

TEST_F(ADBUSBClientTest, DeviceWithoutAuthenticationNeedsNoKeyFiles) {
    simdevice::DeviceConfig config; // auth none; the home holds no key
    simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    // The device answered CNXN with no challenge, so no AUTH packet was sent and the missing key
    // files did not matter.
    EXPECT_EQ(trace_.received(), (std::vector<std::string>{"CNXN"}));
}

TEST_F(ADBUSBClientTest, PromptNeverAnsweredTimesOutOnTheTestClock) {
    writeKey(simdevice::testkeys::secondKey());
    simdevice::DeviceConfig config;
    config.auth = simdevice::AuthMode::Key;
    config.prompt = simdevice::PromptAnswer::Never;
    auto device = simulated(config);
    // Each read that times out moves the test clock by the time it asked for. The 90 s limit is
    // reached after a few short real waits instead of a minute and a half. The hook has to be in
    // place before connect() begins to read.
    device->onReadTimeout([this](std::chrono::milliseconds timeout) { clock_->advance(timeout); });
    std::string error;
    EXPECT_FALSE(connect(config.serial, &error));
    // The text differs from the one for a silent device, because this device did answer CNXN and
    // is held up by the prompt alone.
    EXPECT_EQ(error, "Timed out waiting for the device's USB-debugging prompt. Look at your "
                     "phone, tap Allow, then retry Connect.");
    EXPECT_GE(clock_->elapsed(), 90s);
    EXPECT_FALSE(device->isOpen()) << "a failed connect leaves no open interface";
}

TEST_F(ADBUSBClientTest, ConnectFailures) {
    std::string error;
    // An empty serial is refused with its own text rather than reported as a device that was not
    // found.
    EXPECT_FALSE(connect("", &error));
    EXPECT_EQ(error, "Empty serial");
    EXPECT_FALSE(connect("NOPE", &error));
    EXPECT_EQ(error, "USB device with serial NOPE not found (or not in ADB mode)");

    simdevice::DeviceConfig config;
    auto device = simulated(config);
    // The device is found, but claiming its interface reports busy. The client turns that status
    // into the text about another program holding the device.
    device->failOpen(kUsbErrorBusy, UsbOpenStep::Claim);
    EXPECT_FALSE(connect(config.serial, &error));
    EXPECT_EQ(error, kHeldExclusivelyText);

    auto interruptOnly = MemoryUsbDevice::scripted("INTR1", "Odd");
    MemoryUsbDevice::Interface odd;
    // The high bit of an endpoint address marks the IN direction, so 0x81 and 0x02 are one
    // endpoint each way. Both are interrupt endpoints, so the search for a bulk pair finds
    // nothing.
    odd.endpoints = {{0x81, UsbDirection::In, UsbTransferType::Interrupt, 64, 1},
                     {0x02, UsbDirection::Out, UsbTransferType::Interrupt, 64, 1}};
    interruptOnly->setInterfaces({odd});
    backend_->attach(interruptOnly);
    EXPECT_FALSE(connect("INTR1", &error));
    EXPECT_EQ(error, kBulkEndpointsNotFoundText);
    // The interface had been opened before the endpoints were looked at, so the failure path has
    // to close it again.
    EXPECT_FALSE(interruptOnly->isOpen());
}

TEST_F(ADBUSBClientTest, StreamsOpenWithFreshIdsAndRejectionsAreReported) {
    simdevice::DeviceConfig config;
    auto device = simulated(config);
    // Switched on before connecting, so that the OPEN payload looked for further down is among the
    // recorded transfers.
    device->recordHostTransfers(true);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;

    // Zero means that no stream was opened, which is why real stream ids start at 1.
    EXPECT_EQ(client->openShell("no-such-program", {}, {}, &error), 0u);
    EXPECT_EQ(error, "OPEN no-such-program rejected by device");

    Signal chunks;
    Signal closed;
    std::string output;
    const std::uint32_t id = client->openShell(
        "echo one two",
        [&](std::string bytes) {
            // Appended without a lock of its own: the test reads the string after closed has
            // fired, and the chunk callbacks are finished by then.
            output += bytes;
            chunks.notify();
        },
        [&] { closed.notify(); }, &error);
    EXPECT_EQ(id, 2u) << "ids count from 1 and a failed open uses one up";
    ASSERT_TRUE(closed.waitFor(1));
    EXPECT_EQ(output, "one two\n") << "the chunks came before the close";

    // The OPEN payload: "shell:", the command, one zero byte.
    const std::string wanted = std::string("shell:logcat -v threadtime") + '\0';
    const std::uint32_t logcat = client->openShell("logcat -v threadtime", {}, {}, &error);
    EXPECT_EQ(logcat, 3u) << error;
    const auto transfers = device->hostTransfers();
    // The payload has to appear as a transfer of its own, equal byte for byte: the packet header
    // travels separately, and the closing zero byte belongs to the payload.
    EXPECT_NE(std::find(transfers.begin(), transfers.end(), wanted), transfers.end());
    // 6 characters for "shell:", 20 for the command and 1 for the zero byte make 27.
    EXPECT_EQ(wanted.size(), 27u);
    client->closeStream(logcat);
    client->closeStream(logcat); // no longer open: nothing is sent
    client->disconnect();
    client->disconnect();
    EXPECT_FALSE(device->isOpen());
    // After a disconnect an open fails at once with a text instead of waiting for a device that
    // will not answer.
    EXPECT_EQ(client->openShell("echo", {}, {}, &error), 0u);
    EXPECT_EQ(error, "Not connected");
}

TEST_F(ADBUSBClientTest, RunShellCollectGathersTheWholeOutput) {
    simdevice::DeviceConfig config;
    simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    // The result is an optional string: a command that prints nothing gives an empty string, while
    // a failed one gives no value. Callers have to tell the two apart.
    EXPECT_EQ(client->runShellCollect("echo -n", &error), "") << "empty output is not none";
    const auto ps = client->runShellCollect("ps -A -o PID,NAME", &error);
    ASSERT_TRUE(ps) << error;
    EXPECT_NE(ps->find("PID"), std::string::npos) << *ps;
    EXPECT_FALSE(client->runShellCollect("no-such-program", &error));
    EXPECT_EQ(error, "OPEN no-such-program rejected by device");
}

TEST_F(ADBUSBClientTest, UnpluggingMidStreamEndsTheConnection) {
    simdevice::DeviceConfig config;
    config.rate = 0;
    auto device = simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    Signal chunks;
    Signal closed;
    // Without -d this logcat goes on until it is stopped, so the close seen below comes from the
    // unplugging and not from the command ending.
    ASSERT_NE(client->openShell(
                  "logcat -v threadtime", [&](std::string) { chunks.notify(); },
                  [&] { closed.notify(); }, &error),
              0u)
        << error;
    // Several chunks have to arrive first, so that the device is pulled out while the stream is
    // really running.
    ASSERT_TRUE(chunks.waitFor(3));
    device->unplug();
    ASSERT_TRUE(closed.waitFor(1)) << "the stream ends when the device is gone";
    EXPECT_FALSE(client->isConnected());
    client->disconnect();
    // Both the unplugging and the later disconnect() end streams. The close callback must still
    // run once, or an owner would clean up twice.
    EXPECT_EQ(closed.count(), 1) << "closed once";
}

TEST_F(ADBUSBClientTest, APacedStreamHoldsTheDeviceBackUntilTheConsumerHasRoom) {
    simdevice::DeviceConfig config;
    config.rate = 0;
    config.history = 3000;
    config.maxPayload = 4096; // many writes, each waiting for its acknowledgement
    simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;

    std::atomic<bool> room{false};
    Signal asked;
    Signal chunks;
    Signal closed;
    std::mutex mutex;
    std::string output;
    // The callback after the close callback is the pacing one. While it returns false the client
    // holds back its OKAY, and an ADB device may not send the next WRTE on a stream until the last
    // one is acknowledged.
    ASSERT_NE(client->openShell(
                  "logcat -d -v threadtime",
                  [&](std::string bytes) {
                      {
                          // The lock covers the append alone and is released before the
                          // notification, so a thread woken by chunks does not meet a held mutex.
                          std::lock_guard lock(mutex);
                          output += bytes;
                      }
                      chunks.notify();
                  },
                  [&] { closed.notify(); },
                  [&] {
                      asked.notify();
                      return room.load();
                  },
                  &error),
              0u)
        << error;
    ASSERT_TRUE(chunks.waitFor(1));
    // Twenty refusals give the device plenty of time to send a second chunk if the acknowledgement
    // had slipped out. Checking the chunk count straight after the first chunk would prove little.
    ASSERT_TRUE(asked.waitFor(20)) << "a held-back acknowledgement asks again";
    EXPECT_EQ(chunks.count(), 1) << "the device wrote again before it was acknowledged";
    EXPECT_EQ(closed.count(), 0);

    room = true;
    // With -d logcat prints its history and exits, so the close arrives by itself once the
    // acknowledgements flow again.
    ASSERT_TRUE(closed.waitFor(1));
    // With payloads of at most 4096 bytes the 3000 lines take many writes, so the hold-and-release
    // path ran many times and not just once.
    EXPECT_GT(chunks.count(), 20);
    std::lock_guard lock(mutex);
    std::size_t lines = 0;
    for (std::size_t at = output.find(": seq="); at != std::string::npos;
         at = output.find(": seq=", at + 1)) {
        ++lines;
        // ": seq=" is six characters, so the number starts at at + 6. The first line has to carry
        // 1, the next 2, and so on. A lost, doubled or swapped line breaks the match at that spot.
        ASSERT_EQ(std::stoul(output.substr(at + 6)), lines) << "in order, none lost";
    }
    EXPECT_EQ(lines, 3000u);
}

TEST_F(ADBUSBClientTest, AHeldBackAcknowledgementEndsWithTheConnection) {
    simdevice::DeviceConfig config;
    config.rate = 0;
    config.maxPayload = 4096;
    simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    Signal asked;
    Signal closed;
    ASSERT_NE(client->openShell(
                  "logcat -v threadtime", [](std::string) {}, [&] { closed.notify(); },
                  [&] {
                      asked.notify();
                      return false;
                  },
                  &error),
              0u)
        << error;
    // Three refusals make sure that an acknowledgement is being held back at the moment
    // disconnect() is called.
    ASSERT_TRUE(asked.waitFor(3));
    client->disconnect(); // returns although the consumer never has room
    ASSERT_TRUE(closed.waitFor(1));
    EXPECT_FALSE(client->isConnected());
}

TEST_F(ADBUSBClientTest, StallsAreRetriedOnTheScheduleThenReported) {
    simdevice::DeviceConfig config;
    auto device = simulated(config);
    std::string error;
    auto client = connect(config.serial, &error);
    ASSERT_TRUE(client) << error;
    // Each round stalls one more outgoing transfer. One stall costs a 50 ms sleep and three cost
    // 50, 150 and 250 ms, after which the command succeeds. The fourth adds 350 ms and is then
    // reported; a fifth try would have succeeded, so none is made.
    for (int stalls = 1; stalls <= 4; ++stalls) {
        SCOPED_TRACE(stalls);
        const std::size_t before = clock_->sleeps().size();
        device->stallTransfers(UsbDirection::Out, stalls);
        const auto output = client->runShellCollect("echo hi", &error);
        const auto sleeps = clock_->sleeps();
        // The clock keeps the sleeps of the whole test, including the two 80 ms ones of the
        // handshake, so those from before this round are cut off.
        const std::vector<std::chrono::milliseconds> taken(sleeps.begin() + before, sleeps.end());
        const std::vector<std::chrono::milliseconds> all{50ms, 150ms, 250ms, 350ms};
        EXPECT_EQ(taken, std::vector<std::chrono::milliseconds>(all.begin(), all.begin() + stalls));
        if (stalls < 4) {
            EXPECT_EQ(output, "hi\n") << error;
        } else {
            EXPECT_FALSE(output);
            // The header of the OPEN packet is the first thing written for a command, so it is the
            // write that meets the stalls.
            EXPECT_EQ(error, "WritePipe(header) failed " + statusHex(kUsbErrorPipe));
        }
    }
}

// A device the test plays: reads what the host wrote, writes what the host reads.
using support::ScriptedPeer;

// Replaces the simulated device with one whose packets the test writes itself. The client runs on
// other threads while the test thread answers through a ScriptedPeer, which allows replies that a
// well-behaved device would not give.
class ScriptedClientTest : public ADBUSBClientTest {
protected:
    void SetUp() override {
        device_ = MemoryUsbDevice::scripted("SCRIPT1", "Scripted_Phone");
        // Shorter than the 20 ms used for simulated devices. With the clock standing still, 30
        // timed-out reads come to about 60 ms of real time, so the peer has to answer a handshake
        // promptly.
        device_->setReadWaitLimit(2ms);
        backend_->attach(device_);
    }
    // Left to each test to switch on: several tests below move the clock by hand to exact moments,
    // and timed-out reads moving it as well would spoil them.
    void advanceOnReadTimeouts() {
        device_->onReadTimeout(
            [this](std::chrono::milliseconds timeout) { clock_->advance(timeout); });
    }
    std::future<std::shared_ptr<ADBUSBClient>> connectLater() {
        // connect() blocks until the handshake ends, so it needs a thread of its own while the
        // test plays the device. Read connectError_ after get() on the future, because the other
        // thread writes it until then.
        return std::async(std::launch::async,
                          [this] { return connect("SCRIPT1", &connectError_); });
    }
    // Plays a device without authentication, after the given packets before its CNXN.
    std::shared_ptr<ADBUSBClient> connectPlain(const std::function<void()>& beforeCNXN = {}) {
        ScriptedPeer peer(*device_);
        auto pending = connectLater();
        const auto cnxn = peer.expect(kCommandCNXN);
        // EXPECT is used here because a fatal ASSERT needs a function that returns void. Without a
        // CNXN the checks are skipped and the reply is still sent, so the waiting connect() can
        // end.
        if (cnxn) {
            // Literal numbers instead of the named constants check what really goes over the wire:
            // the protocol version, then the largest payload the host takes, 0x00100000 or 1 MiB.
            EXPECT_EQ(cnxn->arg0, 0x01000001u);
            EXPECT_EQ(cnxn->arg1, 0x00100000u);
            EXPECT_EQ(cnxn->payload, "host::features=shell_v2,cmd");
        }
        if (beforeCNXN) {
            beforeCNXN();
        }
        peer.send(kCommandCNXN, kProtocolVersion, kMaxPayload, "device::");
        auto client = pending.get();
        EXPECT_TRUE(client) << connectError_;
        return client;
    }

    std::shared_ptr<MemoryUsbDevice> device_;
    std::string connectError_;
};

TEST_F(ScriptedClientTest, StalePacketsAndBadHeadersBeforeCNXNAreSkipped) {
    ScriptedPeer peer(*device_);
    auto pending = connectLater();
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    // WRTE, OKAY and CLSE can be left over from an earlier session on the same cable. None of them
    // may end the handshake.
    peer.send(kCommandWRTE, 7, 1, "old data");
    peer.send(kCommandOKAY, 7, 1);
    peer.send(kCommandCLSE, 7, 1);
    // A header is 24 bytes and its magic must be the command with every bit flipped. Here both
    // fields are 0x78787878, where the magic should be 0x87878787.
    peer.sendRaw(std::string(24, 'x')); // bad magic
    peer.send(kCommandCNXN, kProtocolVersion, kMaxPayload, "device::");
    auto client = pending.get();
    ASSERT_TRUE(client) << connectError_;
    client->disconnect();
}

TEST_F(ScriptedClientTest, KeyRejectedOverAndOverEndsAfterFourSignatures) {
    ScriptedPeer peer(*device_);
    writeKey(simdevice::testkeys::firstKey());
    auto pending = connectLater();
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    const std::string token(20, 't');
    std::vector<std::uint32_t> answers;
    // The peer sends the same challenge six times. The first five get an answer: a signature, the
    // public key, then three more signatures. The sixth ends the handshake with an error.
    for (int i = 0; i < 6; ++i) {
        peer.send(kCommandAUTH, kAuthToken, 0, token);
        // No answer follows the last challenge, so waiting for one here would fail the test.
        if (i == 5) {
            break;
        }
        auto answer = peer.expect(kCommandAUTH);
        ASSERT_TRUE(answer);
        answers.push_back(answer->arg0);
        if (answer->arg0 == kAuthSignature) {
            EXPECT_EQ(answer->payload,
                      simdevice::testkeys::signToken(simdevice::testkeys::firstKey(), token));
        } else {
            // The offered key has to end with a zero byte and must not carry the newline that
            // writeKey() put at the end of the file.
            EXPECT_EQ(answer->payload.back(), '\0');
            EXPECT_EQ(answer->payload.find('\n'), std::string::npos);
        }
    }
    // 2 is a signature and 3 the public key: four signatures in all, with the key offered once,
    // after the first was refused.
    EXPECT_EQ(answers, (std::vector<std::uint32_t>{2, 3, 2, 2, 2}));
    EXPECT_FALSE(pending.get());
    EXPECT_EQ(connectError_, "Device kept rejecting the key. Run `adb kill-server` then `adb "
                             "devices` once to refresh pairing, then retry.");
    EXPECT_FALSE(device_->isOpen());
}

TEST_F(ScriptedClientTest, UnexpectedHandshakePacketsFail) {
    struct Case {
        std::uint32_t command;
        std::uint32_t arg0;
        std::string payload;
        const char* text;
    };
    // The command in the text is the four letters read as a little-endian number: "AUTH" is 41 55
    // 54 48, hence 0x48545541. The cases are a signature sent to the host, a challenge without a
    // token to sign, and an OPEN before the connection stands.
    const Case cases[] = {
        {kCommandAUTH, kAuthSignature, "sig",
         "Unexpected handshake packet: command=0x48545541 arg0=2"},
        {kCommandAUTH, kAuthToken, "", "Unexpected handshake packet: command=0x48545541 arg0=1"},
        {kCommandOPEN, 5, "", "Unexpected handshake packet: command=0x4e45504f arg0=5"},
    };
    // Each case connects to the same device again, so this also shows that a failed handshake
    // leaves it ready to be opened anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedPeer peer(*device_);
        auto pending = connectLater();
        ASSERT_TRUE(peer.expect(kCommandCNXN));
        peer.send(c.command, c.arg0, 0, c.payload);
        EXPECT_FALSE(pending.get());
        EXPECT_EQ(connectError_, c.text);
    }
}

TEST_F(ScriptedClientTest, SilentDeviceTimesOutOnTheTestClock) {
    ScriptedPeer peer(*device_);
    advanceOnReadTimeouts();
    auto pending = connectLater();
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    EXPECT_FALSE(pending.get());
    EXPECT_EQ(connectError_, "Handshake timed out \u2014 device didn't respond to CNXN.");
    EXPECT_GE(clock_->elapsed(), 90s);
    // The upper bound leaves room for the two 80 ms endpoint resets and for a last read that
    // starts before the 90 s are over and adds its whole time-out when it ends.
    EXPECT_LT(clock_->elapsed(), 90s + 3s + 200ms);
}

// The clock stands still here: only the count of reads that timed out can end the wait.
TEST_F(ScriptedClientTest, SilentDeviceTimesOutOnAClockNobodyMoves) {
    ScriptedPeer peer(*device_);
    auto pending = connectLater();
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the handshake never ended";
    EXPECT_FALSE(pending.get());
    EXPECT_EQ(connectError_, "Handshake timed out \u2014 device didn't respond to CNXN.");
    EXPECT_EQ(clock_->elapsed(), 160ms) << "only the endpoint resets moved the clock";
}

// A device that is slow between a packet's header and its payload: the host's read of the
// payload times out, and the payload coming afterwards still completes the packet.
TEST_F(ScriptedClientTest, APayloadLaterThanItsHeaderIsNotLost) {
    ScriptedPeer peer(*device_);
    writeKey(simdevice::testkeys::firstKey());
    Signal timeouts;
    device_->onReadTimeout([&](std::chrono::milliseconds) { timeouts.notify(); });
    auto pending = connectLater();
    ASSERT_TRUE(peer.expect(kCommandCNXN));
    const std::string token(20, 't');
    // The header is built from the full token, so its length and checksum announce 20 bytes
    // although the payload is held back for now.
    const auto header = encodeHeader(makeHeader(kCommandAUTH, kAuthToken, 0, token));
    // Counted before the header goes out, because idle reads have been timing out since the CNXN.
    const int before = timeouts.count();
    peer.sendRaw(std::string(header.begin(), header.end()));
    // One time-out may be a read that ended as the header came; the second is surely one
    // after the host took the header.
    ASSERT_TRUE(timeouts.waitFor(before + 2));
    peer.sendRaw(token);
    auto answer = peer.expect(kCommandAUTH);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->arg0, kAuthSignature);
    // The signature matches the whole token, so the late bytes were joined to their own header and
    // not taken for a new one.
    EXPECT_EQ(answer->payload,
              simdevice::testkeys::signToken(simdevice::testkeys::firstKey(), token));
    peer.send(kCommandCNXN, kProtocolVersion, kMaxPayload, "device::");
    auto client = pending.get();
    ASSERT_TRUE(client) << connectError_;
    client->disconnect();
}

TEST_F(ScriptedClientTest, ReceiveChecksEachHeader) {
    ScriptedPeer peer(*device_);
    // Opens the interface by hand and skips the handshake, so the test can call recvCommand()
    // itself and look at one packet at a time.
    auto client = ADBUSBClient::create(options());
    auto info = findADBInterfaceForSerial(*backend_, "SCRIPT1");
    ASSERT_TRUE(info);
    ASSERT_TRUE(client->pipes().openInterface(*info, nullptr));
    ASSERT_TRUE(client->pipes().findBulkEndpointsWithError(nullptr));

    ADBPacketHeader header;
    std::optional<std::string> payload;
    std::string error;
    peer.send(kCommandWRTE, 1, 2, std::string("\x01\xff", 2));
    ASSERT_TRUE(client->recvCommand(header, payload, 100ms, &error)) << error;
    // The checksum adds the payload bytes as unsigned values: 0x01 + 0xff = 0x100. Taken as
    // signed, 0xff would count as -1 and the sum would be 0.
    EXPECT_EQ(header.dataCheck, 0x100u);
    EXPECT_EQ(payload, std::string("\x01\xff", 2));

    peer.send(kCommandOKAY, 1, 2);
    ASSERT_TRUE(client->recvCommand(header, payload, 100ms, &error));
    // The payload variable still held the two bytes of the packet before, so recvCommand() has to
    // clear it when a header announces no data.
    EXPECT_FALSE(payload) << "no data, no payload";

    // Command 0 needs the magic 0xffffffff, so a header of nothing but zeros is refused too.
    peer.sendRaw(std::string(24, '\0') + "");
    EXPECT_FALSE(client->recvCommand(header, payload, 100ms, &error));
    EXPECT_EQ(error, "Header magic mismatch (out of sync stream)");

    peer.sendRaw("short");
    EXPECT_FALSE(client->recvCommand(header, payload, 100ms, &error));
    EXPECT_EQ(error, "Short read on ADB header");

    // A read that succeeds with no bytes counts as a short header and not as a time-out, so the
    // two can be told apart by their texts.
    device_->zeroByteReads(1);
    EXPECT_FALSE(client->recvCommand(header, payload, 100ms, &error));
    EXPECT_EQ(error, "Short read on ADB header");

    EXPECT_FALSE(client->recvCommand(header, payload, 10ms, &error));
    EXPECT_EQ(error, "ReadPipe(header) failed " + statusHex(kUsbErrorTimeout));

    // Short reads: a header that comes in pieces is out of step.
    device_->limitReadSize(10);
    peer.send(kCommandOKAY, 1, 2);
    EXPECT_FALSE(client->recvCommand(header, payload, 100ms, &error));
    EXPECT_EQ(error, "Short read on ADB header");
    device_->limitReadSize(0);
    // Takes the 14 bytes left over. They are refused as well, and after that the next read starts
    // on a packet boundary again.
    EXPECT_FALSE(client->recvCommand(header, payload, 100ms, &error)); // the header's rest
    EXPECT_EQ(error, "Short read on ADB header");

    // A payload split over several transfers is gathered; a missing rest times out.
    const auto split = encodeHeader(makeHeader(kCommandWRTE, 1, 2, "0123456789"));
    // The header announces 10 bytes, which arrive as 4, 3 and 3. One read may return less than
    // asked for, so the client goes on until the announced length is reached.
    peer.sendRaw(std::string(split.begin(), split.end()));
    peer.sendRaw("0123");
    peer.sendRaw("456");
    peer.sendRaw("789");
    ASSERT_TRUE(client->recvCommand(header, payload, 100ms, &error)) << error;
    EXPECT_EQ(payload, "0123456789");
    peer.sendRaw(std::string(split.begin(), split.end()));
    peer.sendRaw("0123");
    EXPECT_FALSE(client->recvCommand(header, payload, 10ms, &error));
    EXPECT_EQ(error, "ReadPipe(data) failed " + statusHex(kUsbErrorTimeout));
    // The late rest still belongs to that packet: the stream stays in step.
    peer.sendRaw("456789");
    // The 4 bytes from the failed call and these 6 complete the payload. The header is not sent
    // again, so the client must have kept both the header and the first bytes over the time-out.
    // Without that the late bytes would be read as a header.
    ASSERT_TRUE(client->recvCommand(header, payload, 100ms, &error)) << error;
    EXPECT_EQ(header.command, kCommandWRTE);
    EXPECT_EQ(payload, "0123456789");

    // A length beyond the 1 MiB this host advertises is not allocated.
    ADBPacketHeader huge = makeHeader(kCommandWRTE, 1, 2, "");
    // Set after makeHeader(), so the magic stays valid and the length, close to 2 GiB, is what
    // gets the packet refused.
    huge.dataLength = 0x7fffffff;
    const auto hugeBytes = encodeHeader(huge);
    peer.sendRaw(std::string(hugeBytes.begin(), hugeBytes.end()));
    EXPECT_FALSE(client->recvCommand(header, payload, 10ms, &error));
    EXPECT_NE(error.find("out of sync"), std::string::npos) << error;

    client->disconnect();
    EXPECT_FALSE(client->sendCommand(kCommandOKAY, 1, 2, {}, &error));
    EXPECT_EQ(error, "USB interface closed");
}

TEST_F(ScriptedClientTest, DispatchRoutesPacketsToTheirStreams) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    Signal chunks;
    Signal closed;
    std::vector<std::string> received;
    // openShell() blocks until the device answers the OPEN, so it runs on another thread while the
    // test sends that answer.
    auto opened = std::async(std::launch::async, [&] {
        return client->openShell(
            "logcat -v threadtime",
            [&](std::string bytes) {
                received.push_back(bytes);
                chunks.notify();
            },
            [&] { closed.notify(); }, nullptr);
    });
    auto open = peer.expect(kCommandOPEN);
    ASSERT_TRUE(open);
    // In an OPEN arg0 is the id the host chose for its end; arg1 is 0 because the device has not
    // named its own yet.
    EXPECT_EQ(open->arg0, 1u);
    EXPECT_EQ(open->arg1, 0u);
    // The sender's id comes first: 77 is the device's end of the stream and 1 the host's. Incoming
    // packets are matched to a stream by arg1.
    peer.send(kCommandOKAY, 77, 1);
    EXPECT_EQ(opened.get(), 1u);
    peer.send(kCommandOKAY, 99, 1); // a second OKAY changes nothing

    peer.send(kCommandWRTE, 77, 1, "first");
    auto ack = peer.expect(kCommandOKAY);
    ASSERT_TRUE(ack);
    // The host's answer has the ids the other way round, its own 1 first and the device's 77
    // second.
    EXPECT_EQ(ack->arg0, 1u);
    EXPECT_EQ(ack->arg1, 77u);
    peer.send(kCommandWRTE, 77, 1); // empty: acknowledged, no chunk
    ASSERT_TRUE(peer.expect(kCommandOKAY));
    peer.send(kCommandWRTE, 77, 42, "nobody"); // unknown stream: no answer at all
    peer.sendRaw(std::string(24, 'x'));        // the loop goes on after a bad header
    peer.send(kCommandWRTE, 77, 1, "second");
    auto second = peer.expect(kCommandOKAY);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->arg1, 77u) << "nothing was sent for the unknown stream";
    ASSERT_TRUE(chunks.waitFor(2));
    peer.send(kCommandCLSE, 77, 1);
    ASSERT_TRUE(closed.waitFor(1));
    // The empty write and the one for stream 42 left no trace here. The vector has no lock of its
    // own and is read after the close, when no more chunks come.
    EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
    client->disconnect();
    EXPECT_FALSE(peer.next(20ms)) << "the stream the device closed gets no CLSE";
}

TEST_F(ScriptedClientTest, OpenTimesOutAfterFiveSecondsOfTheTestClock) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    std::string error;
    auto opened =
        std::async(std::launch::async, [&] { return client->openShell("logcat", {}, {}, &error); });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    // Waits until the opener has set its deadline. If the clock moved before that, the deadline
    // would be counted from the later time and the two steps below would not hit it.
    clock_->awaitDeadline(clock_->now() + 5s);
    // 4999 ms must leave the opener waiting and the next 1 ms must end the wait, which pins the
    // limit to exactly 5 s. The 20 ms check between them runs on real time.
    clock_->advance(4999ms);
    EXPECT_EQ(opened.wait_for(20ms), std::future_status::timeout);
    clock_->advance(1ms);
    EXPECT_EQ(opened.get(), 0u);
    EXPECT_EQ(error, "OPEN timed out (no OKAY/CLSE)");
    EXPECT_FALSE(peer.next(20ms)) << "no CLSE for a timed-out open";
    peer.send(kCommandOKAY, 5, 1); // too late: ignored
    client->disconnect();
}

TEST_F(ScriptedClientTest, DisconnectWakesAWaitingOpenerAtOnce) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    Signal closed;
    std::string error;
    auto opened = std::async(std::launch::async, [&] {
        return client->openShell(
            "logcat", {}, [&] { closed.notify(); }, &error);
    });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    // The opener has to be asleep on the clock before disconnect() is called, or the test would
    // not show that it is woken.
    clock_->awaitWaiters(1);
    client->disconnect();
    // Woken without the clock moving: the opener does not wait out its 5 s.
    EXPECT_EQ(opened.get(), 1u);
    EXPECT_TRUE(closed.waitFor(1));
    EXPECT_EQ(clock_->elapsed(), 160ms); // only the endpoint resets of the handshake
}

TEST_F(ScriptedClientTest, UnpluggedWhileAnOpenWaitsRejectsTheOpen) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    // Atomic because a wrongly made close callback would set it from another thread.
    std::atomic<bool> closed = false;
    std::string error;
    auto opened = std::async(std::launch::async, [&] {
        return client->openShell(
            "logcat", {}, [&] { closed = true; }, &error);
    });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    clock_->awaitWaiters(1);
    device_->unplug();
    EXPECT_EQ(opened.get(), 0u) << "no stream id for a device that is gone";
    EXPECT_EQ(error, "USB device disconnected");
    client->disconnect();
    // Lets callbacks that are already queued run first. Otherwise a close callback still on its
    // way could be missed by the check below.
    client->drainCallbacks();
    EXPECT_FALSE(closed) << "no stream was opened, so none is closed";
    EXPECT_FALSE(client->isConnected());
}

TEST_F(ScriptedClientTest, CollectTimesOutAndClosesTheStream) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    std::string error;
    auto collected =
        std::async(std::launch::async, [&] { return client->runShellCollect("logcat", &error); });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    peer.send(kCommandOKAY, 9, 1);
    peer.send(kCommandWRTE, 9, 1, "partial");
    // The acknowledgement shows that the client has taken the partial output, so the time-out that
    // follows happens with data already collected.
    ASSERT_TRUE(peer.expect(kCommandOKAY));
    // As with the open, the clock may move once the collector's 10 s deadline is set.
    clock_->awaitDeadline(clock_->now() + 10s);
    clock_->advance(10s);
    // Output cut off by the time-out is dropped, so a caller cannot mistake it for the complete
    // answer.
    EXPECT_FALSE(collected.get());
    EXPECT_EQ(error, "The device did not answer within 10 s");
    // The command is still running on the device after the time-out, so the client has to close
    // the stream itself.
    auto close = peer.expect(kCommandCLSE);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->arg0, 1u);
    EXPECT_EQ(close->arg1, 9u);

    // Output that is not UTF-8 gives none, without a text.
    auto invalid = std::async(std::launch::async, [&] {
        // Emptied first, because the text of the time-out is still in it and the check below is
        // about this call setting none.
        error.clear();
        return client->runShellCollect("cat", &error);
    });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    // The second stream of this client has id 2 on the host's side, so the replies have to name 2
    // to reach it.
    peer.send(kCommandOKAY, 10, 2);
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The write is acknowledged all the
    // same, and the refusal shows in the collected result.
    peer.send(kCommandWRTE, 10, 2, "\xff\xfe");
    ASSERT_TRUE(peer.expect(kCommandOKAY));
    peer.send(kCommandCLSE, 10, 2);
    EXPECT_FALSE(invalid.get());
    EXPECT_EQ(error, "");
    client->disconnect();
}

TEST_F(ScriptedClientTest, DisconnectClosesOpenStreamsThenTheInterface) {
    ScriptedPeer peer(*device_);
    auto client = connectPlain();
    ASSERT_TRUE(client);
    Signal closed;
    auto opened = std::async(std::launch::async, [&] {
        return client->openShell(
            "logcat", {}, [&] { closed.notify(); }, nullptr);
    });
    ASSERT_TRUE(peer.expect(kCommandOPEN));
    peer.send(kCommandOKAY, 31, 1);
    ASSERT_EQ(opened.get(), 1u);
    client->disconnect();
    // The peer reads this after disconnect() has returned, so the CLSE was written before the
    // interface was closed. In the other order the send would fail with "USB interface closed".
    auto close = peer.next(1s);
    ASSERT_TRUE(close);
    EXPECT_EQ(commandName(close->command), "CLSE");
    EXPECT_EQ(close->arg0, 1u);
    EXPECT_EQ(close->arg1, 31u);
    EXPECT_TRUE(closed.waitFor(1));
    EXPECT_FALSE(device_->isOpen());
    const auto cleared = device_->clearedEndpoints();
    // Makes sure that two entries exist before the code below steps back two from the end.
    ASSERT_GE(cleared.size(), 2u);
    // Earlier entries can come from the resets at connect time, so the last two are compared: on
    // closing, the IN endpoint 0x81 is cleared first and then the OUT endpoint 0x01.
    EXPECT_EQ(std::vector<std::uint8_t>(cleared.end() - 2, cleared.end()),
              (std::vector<std::uint8_t>{0x81, 0x01}));
}

} // namespace
} // namespace driftwell::usb
