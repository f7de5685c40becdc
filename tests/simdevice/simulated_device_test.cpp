// The device engine over an in-memory pipe, with the test playing the host.

#include "simulated_device.h"

#include "adb/process_name_map.h"
#include "memory_byte_pipe.h"
#include "model/log_entry.h"
#include "test_keys.h"
#include "usb/adb_packet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace driftwell;
using namespace driftwell::simdevice;
using namespace driftwell::usb;
using namespace std::chrono_literals;

namespace {

// connect() and the authentication tests send this as the CNXN payload. It offers features, yet
// the device answers with an empty features list and refuses the shell,v2 service.
constexpr const char* kHostBanner = "host::features=shell_v2,cmd";

// Collects the device's trace lines so a test can wait for one.
class TraceLog {
public:
    // The function keeps a pointer to this object, so a TraceLog must outlive the device whose
    // config holds it; the tests declare it before the device. Each line is copied, so the view
    // need only last for the call.
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        };
    }
    // Looks for text as a substring in all lines collected so far, not only in new ones. A line
    // traced before the call therefore counts, and the call returns at once. Lines are not used up
    // by a match.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// One host connection to a device: the device serves it on a thread, a reader thread decodes
// what the device sends.
class Host {
public:
    // The threads start in the body, not in the initializer list, because they use members
    // declared after them, such as mutex_ and decoder_. Both pipe ends must also be in place
    // first: serve() gets one and readLoop() reads the other.
    explicit Host(SimulatedDevice& device) : device_(device) {
        auto [hostEnd, deviceEnd] = makeMemoryPipePair();
        pipe_ = std::move(hostEnd);
        devicePipe_ = std::move(deviceEnd);
        deviceThread_ = std::thread([this] { device_.serve(*devicePipe_); });
        readerThread_ = std::thread([this] { readLoop(); });
    }
    // Closing the host's end comes first: the joins rely on serve() and the reader's read
    // returning once the link is closed. Joining before the members go away keeps the threads from
    // using destroyed ones.
    ~Host() {
        pipe_->close();
        deviceThread_.join();
        readerThread_.join();
    }

    void send(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
              std::string_view payload = {}) {
        pipe_->write(encodePacket(command, arg0, arg1, payload));
    }
    // Writes bytes as they are, without building a packet, so a test can send a damaged one.
    void sendRaw(std::string_view bytes) { pipe_->write(bytes); }

    // The next packet from the device, or none when the device closed the link or nothing
    // came within the timeout.
    std::optional<ADBPacket> next(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Waiting on ended_ too makes a closed link return at once instead of using up the
        // timeout.
        arrived_.wait_for(lock, timeout, [&] { return !packets_.empty() || ended_; });
        // The queue decides, not ended_: packets that came before the link closed are still handed
        // out, in order.
        if (packets_.empty()) {
            return std::nullopt;
        }
        ADBPacket packet = std::move(packets_.front());
        packets_.pop_front();
        return packet;
    }
    bool ended() {
        std::unique_lock lock(mutex_);
        // True only when the link is closed and the test has taken every packet. One unread packet
        // makes this wait the full 10 seconds and give false.
        return arrived_.wait_for(lock, 10s, [&] { return ended_ && packets_.empty(); });
    }
    // Every byte the device sent so far, once done(bytes) holds (or the time is up).
    std::string rawBytes(const std::function<bool(const std::string&)>& done) {
        std::unique_lock lock(mutex_);
        // done runs with mutex_ held and perhaps several times, once per wake-up, so it must not
        // call other methods of this Host: they lock the same mutex. The wait also stops at the
        // end of the link, so the caller has to check what it got.
        arrived_.wait_for(lock, 10s, [&] { return done(raw_) || ended_; });
        return raw_;
    }
    // What the decoder held that was not a whole packet when the link ended.
    std::size_t bytesLeftAtEnd() {
        std::unique_lock lock(mutex_);
        // If the time runs out this gives the initial 0, so a test should assert ended() before it
        // trusts the number.
        arrived_.wait_for(lock, 10s, [&] { return ended_; });
        return leftAtEnd_;
    }
    bool outOfSync() {
        // The reader thread feeds the decoder under this lock, and the answer covers only the
        // bytes read so far.
        std::lock_guard lock(mutex_);
        return decoder_.failed();
    }

    // Takes the next packet whatever it is. A wrong command is a non-fatal failure and the packet
    // is still returned, so it is gone from the queue; with no packet at all the caller gets an
    // empty one. Names are compared so that a failure prints readably.
    ADBPacket expect(std::uint32_t command) {
        auto packet = next();
        EXPECT_TRUE(packet) << "no packet, expected " << commandName(command);
        if (!packet) {
            return {};
        }
        EXPECT_EQ(commandName(packet->command), commandName(command));
        return *packet;
    }

    // For devices that ask for no authentication: the very next packet has to be the CNXN. In key
    // mode an AUTH comes first, so those tests send the CNXN themselves.
    ADBPacket connect(std::uint32_t version = kProtocolVersion,
                      std::uint32_t maxData = kMaxPayload) {
        send(kCommandCNXN, version, maxData, kHostBanner);
        return expect(kCommandCNXN);
    }

    // Opens "service"; gives the device's stream id, or 0 when the device refused it.
    std::uint32_t open(std::uint32_t hostId, const std::string& service) {
        // The service name ends with a zero byte on the wire. It is added as a one-character
        // string because appending the literal "\0" would add nothing.
        send(kCommandOPEN, hostId, 0, service + std::string(1, '\0'));
        const auto answer = next();
        // In a packet from the device arg1 is the host's stream id. A packet of another stream
        // arriving first counts as a failure, so open() suits only moments when no other stream
        // has data on the way.
        if (!answer || answer->arg1 != hostId) {
            ADD_FAILURE() << "no answer to OPEN " << service;
            return 0;
        }
        // A refusal is a CLSE with device id 0, since no stream was made on the device's side.
        if (answer->command == kCommandCLSE) {
            EXPECT_EQ(answer->arg0, 0u);
            return 0;
        }
        EXPECT_EQ(answer->command, kCommandOKAY);
        // An accepted stream must not have id 0, because open() returns 0 for a refused one.
        EXPECT_NE(answer->arg0, 0u);
        return answer->arg0;
    }

    // Reads the stream to its CLSE, acknowledging each data packet; checks that nothing of
    // another stream comes in between and no payload exceeds maxPayload.
    std::string collect(std::uint32_t hostId, std::uint32_t deviceId,
                        std::size_t maxPayload = kMaxPayload) {
        std::string data;
        for (;;) {
            const auto packet = next();
            if (!packet) {
                ADD_FAILURE() << "stream did not end";
                return data;
            }
            EXPECT_EQ(packet->arg0, deviceId);
            EXPECT_EQ(packet->arg1, hostId);
            // The CLSE is not answered, and what was gathered until then is the whole output.
            if (packet->command == kCommandCLSE) {
                return data;
            }
            EXPECT_EQ(packet->command, kCommandWRTE);
            EXPECT_LE(packet->payload.size(), maxPayload);
            data += packet->payload;
            // Each WRTE needs its own OKAY before the device sends the next. Without it next()
            // would time out and the stream would be reported as not ended.
            send(kCommandOKAY, hostId, deviceId);
        }
    }

private:
    // Decodes until the stream gets out of sync, and keeps every byte, also after that.
    void readLoop() {
        std::string buffer(65536, '\0');
        for (;;) {
            // The read waits outside the lock, so the test can use the queue meanwhile. A result
            // of 0 means the link is closed and ends the loop.
            const std::size_t got = pipe_->read(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            std::lock_guard lock(mutex_);
            // Kept before decoding, so rawBytes() also shows bytes the decoder rejects.
            raw_.append(buffer.data(), got);
            // Once the decoder has failed it is fed nothing more, so packets_ holds only what was
            // decoded before that point.
            if (!decoder_.failed() && decoder_.feed(std::string_view(buffer.data(), got))) {
                // One read may hold several packets or only part of one. Whole ones are moved out
                // here and a partial one stays in the decoder until more bytes come.
                while (auto packet = decoder_.next()) {
                    packets_.push_back(std::move(*packet));
                }
            }
            arrived_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Taken together with ended_ under one lock, so whoever sees the end also sees the final
        // count.
        leftAtEnd_ = decoder_.bufferedBytes();
        arrived_.notify_all();
    }

    SimulatedDevice& device_;
    std::unique_ptr<BytePipe> pipe_;
    std::unique_ptr<BytePipe> devicePipe_;
    std::thread deviceThread_;
    std::thread readerThread_;
    // Guards packets_, decoder_, raw_, leftAtEnd_ and ended_, which the reader thread and the test
    // share. The pipe pointers are set before the threads start and not changed afterwards, so
    // they need no lock.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<ADBPacket> packets_;
    ADBPacketDecoder decoder_{16 << 20};
    std::string raw_;
    std::size_t leftAtEnd_ = 0;
    bool ended_ = false;
};

// With a history of 50, records 1 to 50 exist at the start and the first live one is 51. A rate of
// 0 does not stop live records: the tail test reads 400 from this config.
DeviceConfig baseConfig() {
    DeviceConfig config;
    config.rate = 0;
    config.history = 50;
    return config;
}

// The records of a logcat output, in order, each checked against the generator.
std::vector<std::uint64_t> recordsOf(const std::string& text, const LogGenerator& generator) {
    std::vector<std::uint64_t> seqs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "output ends inside a line";
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Dividers such as "--------- beginning of main" carry no sequence number and are passed
        // over.
        if (line.starts_with("---------")) {
            continue;
        }
        const auto seq = LogGenerator::sequenceOf(line);
        if (!seq) {
            ADD_FAILURE() << "not a record: " << line;
            continue;
        }
        // The number found in the line is used to generate that line again, so every character is
        // compared, not just the number.
        EXPECT_EQ(line, generator.line(*seq));
        seqs.push_back(*seq);
    }
    return seqs;
}

// Both ends are included: range(1, 3) is {1, 2, 3}. When first is greater than last the result is
// empty, as in range(1, 0).
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> all;
    for (std::uint64_t seq = first; seq <= last; ++seq) {
        all.push_back(seq);
    }
    return all;
}

TEST(SimulatedDeviceTest, AnswersCnxnWithItsBannerAndTheNegotiatedLimits) {
    DeviceConfig config = baseConfig();
    config.model = "Pixel_Sim";
    SimulatedDevice device(config);
    {
        // The block ends this connection before the next one begins, so one device serves two
        // hosts in turn.
        Host host(device);
        const ADBPacket reply = host.connect();
        EXPECT_EQ(reply.arg0, kProtocolVersion);
        EXPECT_EQ(reply.arg1, kMaxPayload);
        EXPECT_EQ(reply.payload, "device::ro.product.name=driftwell_sim;ro.product.model=Pixel_Sim;"
                                 "ro.product.device=simdevice;features=");
        EXPECT_EQ(reply.dataCheck, 0u); // checksums are optional from 0x01000001 on
    }
    {
        // An old host: its version and its smaller payload win, and checksums are sent.
        Host host(device);
        const ADBPacket reply = host.connect(kProtocolVersionMin, 4096);
        EXPECT_EQ(reply.arg0, kProtocolVersionMin);
        EXPECT_EQ(reply.arg1, 4096u);
        EXPECT_EQ(reply.dataCheck, payloadChecksum(reply.payload));
        const std::uint32_t id = host.open(1, "shell:echo hi");
        // Read packet by packet instead of with collect(), which returns only the joined text and
        // would lose the checksum.
        const ADBPacket data = host.expect(kCommandWRTE);
        EXPECT_EQ(data.payload, "hi\n");
        EXPECT_EQ(data.dataCheck, payloadChecksum("hi\n"));
        host.send(kCommandOKAY, 1, id);
        host.expect(kCommandCLSE);
    }
    // Both Hosts are gone and their serving threads joined, so the count can no longer change.
    EXPECT_EQ(device.connectionsServed(), 2u);
}

TEST(SimulatedDeviceTest, IgnoresStreamsBeforeTheHandshakeAndDropsAnOutOfSyncHost) {
    SimulatedDevice device(baseConfig());
    Host host(device);
    // The length 17 is the 16 characters of the text plus the zero byte. Without it the
    // constructor would stop at the zero and leave it out.
    host.send(kCommandOPEN, 1, 0, std::string("shell:echo early\0", 17));
    host.connect(); // the first answer is the CNXN: the early OPEN got nothing
    std::string garbage = encodePacket(kCommandOKAY, 1, 2, {});
    // The header is six 4-byte words, and byte 20 is the first of the last word, the magic, which
    // must be the command with all bits flipped. Changing it makes the header invalid although its
    // length is still right.
    garbage[20] ^= 0x55;
    host.sendRaw(garbage);
    // The CNXN was already taken by connect(), so the queue is empty and only the closing of the
    // link is waited for.
    EXPECT_TRUE(host.ended());
}

TEST(SimulatedDeviceTest, KeyModeAcceptsOnlyASignatureOfATrustedKey) {
    DeviceConfig config = baseConfig();
    config.auth = AuthMode::Key;
    // The device wants a parsed adb key, so the OpenSSL key is encoded to adb's text form and
    // parsed back.
    config.trustedKeys.push_back(
        *ADBPublicKey::parse(*ADBPublicKey::encode(testkeys::firstKey().get())));
    SimulatedDevice device(config);
    Host host(device);
    // Sent by hand because connect() would expect a CNXN at once, while here the device first asks
    // for a signature.
    host.send(kCommandCNXN, kProtocolVersion, kMaxPayload, kHostBanner);
    const ADBPacket token = host.expect(kCommandAUTH);
    EXPECT_EQ(token.arg0, kAuthToken);
    // The token is signed as if it were a SHA-1 digest, which is 20 bytes long. Another length
    // would make the signing steps below meaningless, so the test stops here.
    ASSERT_EQ(token.payload.size(), 20u);

    host.send(kCommandOPEN, 1, 0, std::string("shell:echo x\0", 13)); // not yet: ignored
    // A correct signature, but by a key the device does not trust. It is answered with another
    // AUTH token, not by closing the link.
    host.send(kCommandAUTH, kAuthSignature, 0,
              testkeys::signToken(testkeys::secondKey(), token.payload));
    const ADBPacket again = host.expect(kCommandAUTH);
    EXPECT_EQ(again.arg0, kAuthToken);
    // Each attempt gets a new token, so a signature is of use for one attempt only; the next step
    // depends on this.
    EXPECT_NE(again.payload, token.payload);
    // A signature of the old token is no good either.
    host.send(kCommandAUTH, kAuthSignature, 0,
              testkeys::signToken(testkeys::firstKey(), token.payload));
    const ADBPacket third = host.expect(kCommandAUTH);

    // Trusted key and current token together: only now does the CNXN come and does OPEN work.
    host.send(kCommandAUTH, kAuthSignature, 0,
              testkeys::signToken(testkeys::firstKey(), third.payload));
    host.expect(kCommandCNXN);
    EXPECT_NE(host.open(2, "shell:echo x"), 0u);
}

TEST(SimulatedDeviceTest, AcceptedPromptTrustsTheKeyForLaterConnections) {
    TraceLog trace;
    DeviceConfig config = baseConfig();
    config.auth = AuthMode::Key;
    config.prompt = PromptAnswer::Accept;
    config.promptDelay = 20ms;
    config.trace = trace.sink();
    SimulatedDevice device(config);
    // The key as a host sends it: the encoded key, a space, a user@host comment and a closing zero
    // byte.
    const std::string publicKey =
        *ADBPublicKey::encode(testkeys::secondKey().get()) + " tester@host" + std::string(1, '\0');
    {
        Host host(device);
        host.send(kCommandCNXN, kProtocolVersion, kMaxPayload, kHostBanner);
        const ADBPacket token = host.expect(kCommandAUTH);
        host.send(kCommandAUTH, kAuthSignature, 0,
                  testkeys::signToken(testkeys::secondKey(), token.payload));
        // The unknown key's signature brings a second token. The host then offers its public key
        // instead, which leads to the prompt.
        host.expect(kCommandAUTH);
        host.send(kCommandAUTH, kAuthRSAPublicKey, 0, publicKey);
        host.expect(kCommandCNXN);
        // The device started with no trusted key, so this one can only come from the accepted
        // prompt.
        EXPECT_EQ(device.trustedKeyCount(), 1u);
    }
    Host later(device);
    later.send(kCommandCNXN, kProtocolVersion, kMaxPayload, kHostBanner);
    const ADBPacket token = later.expect(kCommandAUTH);
    // No public key is sent this time. The signature alone gets the CNXN, so the key must have
    // been kept after the first connection ended.
    later.send(kCommandAUTH, kAuthSignature, 0,
               testkeys::signToken(testkeys::secondKey(), token.payload));
    later.expect(kCommandCNXN);
}

TEST(SimulatedDeviceTest, AUserWhoNeverAnswersKeepsTheHostWaiting) {
    TraceLog trace;
    DeviceConfig config = baseConfig();
    config.auth = AuthMode::Key;
    config.prompt = PromptAnswer::Never;
    config.trace = trace.sink();
    SimulatedDevice device(config);
    Host host(device);
    host.send(kCommandCNXN, kProtocolVersion, kMaxPayload, kHostBanner);
    host.expect(kCommandAUTH);
    host.send(kCommandAUTH, kAuthRSAPublicKey, 0,
              *ADBPublicKey::encode(testkeys::firstKey().get()) + std::string(1, '\0'));
    // Waits until the device has dealt with the key. Otherwise the silence checked below could
    // just mean that it had not got that far.
    ASSERT_TRUE(trace.waitFor("never answers"));
    host.send(kCommandOPEN, 1, 0, std::string("shell:echo x\0", 13));
    // An answer to the OPEN or a CNXN would both show up here, so 200 ms without any packet covers
    // both.
    EXPECT_FALSE(host.next(200ms)) << "the device went online without the user";
    EXPECT_EQ(device.trustedKeyCount(), 0u);
}

TEST(SimulatedDeviceTest, RefusesServicesItDoesNotOffer) {
    SimulatedDevice device(baseConfig());
    Host host(device);
    host.connect();
    std::uint32_t hostId = 1;
    // The cases include an unknown command, an empty one, another log format, a pipe, unlisted ps
    // columns, the v2 shell protocol and a -T without its count.
    for (const char* service :
         {"shell:frobnicate --now", "sync:", "shell:", "shell:logcat -v brief",
          "shell:logcat | grep x", "shell:ps -o PID,VSZ", "shell,v2,raw:logcat",
          "framebuffer:", "shell:logcat -T"}) {
        // Each try gets its own host id, 1 to 9, so an answer to an earlier OPEN cannot pass for
        // this one. The echo after the loop uses 10.
        EXPECT_EQ(host.open(hostId++, service), 0u) << service;
    }
    // Still serving after the refusals.
    const std::uint32_t id = host.open(hostId, "shell:echo ok");
    EXPECT_EQ(host.collect(hostId, id), "ok\n");
}

TEST(SimulatedDeviceTest, TailStreamsTheLastHistoryLinesThenLiveOnesInBothCommandForms) {
    SimulatedDevice device(baseConfig());
    Host host(device);
    host.connect();
    // The second form is how adb logcat words its command: it sets the tag variable first and
    // quotes each argument. Both have to give the same stream.
    const std::string forms[] = {
        "shell:logcat -v threadtime -T 10",
        R"(shell:export ANDROID_LOG_TAGS="''"; exec logcat '-v' 'threadtime' '-T' '10')"};
    // The streams get host ids 11 and 12 and the echoes 111 and 112, so none is used twice.
    std::uint32_t hostId = 10;
    // The history holds records 1 to 50, so the first live record is 51 and -T 10 starts at 41.
    std::uint64_t liveFrom = 51;
    for (const std::string& form : forms) {
        const std::uint32_t id = host.open(++hostId, form);
        ASSERT_NE(id, 0u) << form;
        std::string text;
        std::vector<std::uint64_t> seqs;
        for (;;) {
            const ADBPacket data = host.expect(kCommandWRTE);
            ASSERT_EQ(data.arg0, id);
            text += data.payload;
            // A payload may end inside a line. Only text up to the last newline is checked, and
            // the rest waits for the next packet.
            const std::size_t complete = text.rfind('\n');
            if (complete != std::string::npos) {
                const auto more = recordsOf(text.substr(0, complete + 1), device.generator());
                seqs.insert(seqs.end(), more.begin(), more.end());
                text.erase(0, complete + 1);
            }
            if (seqs.size() >= 400) {
                break; // not acknowledged: the device has nothing of this stream in flight
            }
            host.send(kCommandOKAY, hostId, id);
        }
        // The history shown is the last 10 lines before the stream opened: the earlier
        // stream's live lines belong to it now.
        EXPECT_EQ(seqs.front(), liveFrom - 10) << form;
        // The last packet may bring more than 400 records, so the extra ones are dropped. The
        // first form then has to give 41 to 440 without a gap or repeat.
        seqs.resize(400);
        EXPECT_EQ(seqs, range(liveFrom - 10, liveFrom - 10 + 399)) << form;

        // The host closes the live stream: nothing more of it arrives.
        host.send(kCommandCLSE, hostId, id);
        // open() takes the next packet as its answer, so a late data packet of the closed stream
        // would make it fail.
        const std::uint32_t ps = host.open(100 + hostId, "shell:echo after");
        EXPECT_EQ(host.collect(100 + hostId, ps), "after\n");
        // The log grew while the stream ran, so the next start is worked out afresh. If the newest
        // record is now 600, liveFrom is 601 and the second stream must begin at 591.
        liveFrom = device.log().newest() + 1;
    }
    // The echo streams in between are not counted.
    EXPECT_EQ(device.logcatStreamsOpened(), 2u);
}

TEST(SimulatedDeviceTest, AllModeSendsTheWholeHistoryInSmallPayloadsWithFlowControl) {
    DeviceConfig config = baseConfig();
    config.history = 300;
    // The stream ends by itself after record 1000, so collect() gets its CLSE: records 1 to 300
    // come from the history and 301 to 1000 are live.
    config.closeAfter = 1000;
    config.maxPayload = 256; // lines and characters are cut across packets
    SimulatedDevice device(config);
    Host host(device);
    // The device's 256 is below the host's offer, and the smaller limit is the one in force.
    EXPECT_EQ(host.connect().arg1, 256u);
    const std::uint32_t id = host.open(7, "shell:logcat -v threadtime");
    ASSERT_NE(id, 0u);

    // Without the host's OKAY the device sends nothing more.
    const ADBPacket first = host.expect(kCommandWRTE);
    EXPECT_EQ(first.payload.size(), 256u);
    EXPECT_FALSE(host.next(100ms)) << "a second data packet before the first was acknowledged";
    host.send(kCommandOKAY, 7, id);

    // The first packet was taken and acknowledged above, so its payload goes in front. collect()
    // checks the 256-byte limit on the others.
    const std::string text = first.payload + host.collect(7, id, 256);
    EXPECT_TRUE(text.starts_with("--------- beginning of main\n"));
    // Lines cut between packets must join up again exactly, with no record lost or sent twice.
    EXPECT_EQ(recordsOf(text, device.generator()), range(1, 1000));
}

// The data packets of one stream until the link ends or falls silent, each acknowledged.
std::string readUntilSilent(Host& host, std::uint32_t hostId, std::uint32_t deviceId) {
    std::string data;
    while (const auto packet = host.next(500ms)) {
        if (packet->command != kCommandWRTE) {
            break;
        }
        data += packet->payload;
        host.send(kCommandOKAY, hostId, deviceId);
    }
    return data;
}

TEST(SimulatedDeviceTest, CutAfterDropsTheConnectionInsideADataPacket) {
    DeviceConfig config = baseConfig();
    config.history = 100;
    config.cutAfter = 30;
    SimulatedDevice device(config);
    Host host(device);
    host.connect();
    const std::uint32_t id = host.open(3, "shell:logcat -v threadtime");
    ASSERT_NE(id, 0u);
    // Only whole packets leave the decoder, so the half-sent one adds nothing to this text and
    // exactly records 1 to 30 remain.
    const std::string text = readUntilSilent(host, 3, id);
    EXPECT_EQ(recordsOf(text, device.generator()), range(1, 30));
    ASSERT_TRUE(host.ended()) << "the device kept the connection";
    // A whole header naming the next four lines, and half of them.
    std::string next;
    for (std::uint64_t seq = 31; seq <= 34; ++seq) {
        device.appendLine(seq, next);
    }
    // The decoder has already taken the header, so what it still holds is payload only. If the
    // four lines made 401 bytes, 200 would be left.
    EXPECT_EQ(host.bytesLeftAtEnd(), next.size() / 2);
    // A packet that stops early is incomplete, not malformed, so the decoder must not report a
    // failure.
    EXPECT_FALSE(host.outOfSync());
}

TEST(SimulatedDeviceTest, GarbageComesBetweenPacketsMidStreamOrInsteadOfTheHandshake) {
    constexpr std::string_view kGarbageStart = "GARBAGE from driftwell-simdevice";
    {
        DeviceConfig config = baseConfig();
        config.history = 100;
        config.garbageAfter = 20;
        config.maxPayload = 16384; // small packets, but the first 20 lines in one
        SimulatedDevice device(config);
        Host host(device);
        host.connect();
        const std::uint32_t id = host.open(3, "shell:logcat -v threadtime");
        ASSERT_NE(id, 0u);
        // The first 20 lines come whole, then the garbage.
        std::string text;
        // recordsOf() reports a failure for a text ending inside a line, so this loop also checks
        // that these packets end at line ends.
        while (recordsOf(text, device.generator()).size() < 20) {
            const auto packet = host.next(2s);
            ASSERT_TRUE(packet && packet->command == kCommandWRTE);
            text += packet->payload;
            host.send(kCommandOKAY, 3, id);
        }
        EXPECT_EQ(recordsOf(text, device.generator()), range(1, 20));
        // After the 64 bytes the device goes on, in step, with line 21.
        std::optional<ADBPacket> next;
        // The Host's own decoder stops at the garbage, so a new one is started right behind it on
        // the raw bytes. This is tried again whenever more bytes arrive, until a whole packet
        // comes out.
        host.rawBytes([&](const std::string& bytes) {
            const std::size_t at = bytes.find(kGarbageStart);
            ADBPacketDecoder after;
            if (at != std::string::npos && after.feed(std::string_view(bytes).substr(at + 64))) {
                next = after.next();
            }
            return next.has_value();
        });
        EXPECT_TRUE(host.outOfSync());
        ASSERT_TRUE(next);
        EXPECT_EQ(commandName(next->command), "WRTE");
        std::string line21;
        device.appendLine(21, line21);
        // The packet may carry further lines, so only its beginning is compared.
        EXPECT_TRUE(next->payload.starts_with(line21));
    }
    {
        DeviceConfig config = baseConfig();
        config.garbageHandshake = true;
        SimulatedDevice device(config);
        Host host(device);
        host.send(kCommandCNXN, kProtocolVersion, kMaxPayload, kHostBanner);
        const std::string raw =
            host.rawBytes([](const std::string& bytes) { return bytes.size() >= 64; });
        EXPECT_TRUE(raw.starts_with(kGarbageStart)) << raw;
        // Exactly the garbage and nothing behind it, not even a packet the decoder would have
        // missed.
        EXPECT_EQ(raw.size(), 64u);
        EXPECT_TRUE(host.outOfSync());
        EXPECT_FALSE(host.next(200ms)) << "no CNXN comes";
    }
}

TEST(SimulatedDeviceTest, ClearEmptiesTheHistoryAndNumberingGoesOn) {
    DeviceConfig config = baseConfig();
    config.history = 20;
    SimulatedDevice device(config);
    Host host(device);
    host.connect();
    std::uint32_t id = host.open(1, R"(shell:export ANDROID_LOG_TAGS="''"; exec logcat '-c')");
    // Clearing prints nothing and closes its own stream. The dump that follows ends as well, with
    // not even a divider line, because the history is empty.
    EXPECT_EQ(host.collect(1, id), "");
    id = host.open(2, "shell:logcat -d");
    EXPECT_EQ(host.collect(2, id), "");

    id = host.open(3, "shell:logcat -v threadtime -T 5");
    const ADBPacket data = host.expect(kCommandWRTE);
    // Cuts off a last line that is not complete. Without any newline rfind gives npos, which
    // becomes 0 when 1 is added, so the text is empty and the assertion below fails.
    const std::string complete = data.payload.substr(0, data.payload.rfind('\n') + 1);
    const auto seqs = recordsOf(complete, device.generator());
    ASSERT_FALSE(seqs.empty());
    // Records 1 to 20 were cleared, so -T 5 finds nothing old to show and starts with the first
    // live record, 21.
    EXPECT_EQ(seqs.front(), 21u);
    host.send(kCommandCLSE, 3, id);
}

TEST(SimulatedDeviceTest, PsListsTheProcessesTheLogNames) {
    SimulatedDevice device(baseConfig());
    Host host(device);
    host.connect();
    const std::uint32_t id = host.open(1, "shell:ps -A -o PID,NAME");
    const std::string output = host.collect(1, id);
    EXPECT_TRUE(output.starts_with("  PID NAME\n    1 init\n")) << output;
    const adb::ProcessNameMap map = adb::parseProcessList(output);
    // The equal sizes, together with the lookups below, show that the list has every process of
    // the generator and no others.
    ASSERT_EQ(map.size(), device.generator().processes().size());
    for (const auto& process : device.generator().processes()) {
        EXPECT_EQ(map.at(std::to_string(process.pid)), process.name);
    }
    // Every pid in the log is one of them.
    for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
        const auto entry = model::LogEntry::entryFromLogcatLine(device.generator().line(seq));
        EXPECT_TRUE(map.contains(std::string(entry->pid()))) << entry->rawLine();
    }
}

TEST(SimulatedDeviceTest, ServesConcurrentStreamsAndHostDataAndRestartsOnANewCnxn) {
    SimulatedDevice device(baseConfig());
    Host host(device);
    host.connect();
    const std::uint32_t logcat = host.open(1, "shell:logcat -v threadtime");
    const ADBPacket firstChunk = host.expect(kCommandWRTE); // logcat waits for its OKAY now
    EXPECT_EQ(firstChunk.arg0, logcat);

    const std::uint32_t ps = host.open(2, "shell:ps");
    EXPECT_NE(ps, logcat);
    // logcat is held back by its missing OKAY, so only packets of ps come here and collect() sees
    // a single stream.
    const std::string table = host.collect(2, ps);
    EXPECT_TRUE(table.starts_with("USER")) << table;

    host.send(kCommandWRTE, 1, logcat, "input the device ignores");
    // Host data is acknowledged even though the device makes no use of it; a host waiting for the
    // OKAY would otherwise be stuck.
    const ADBPacket ack = host.expect(kCommandOKAY);
    EXPECT_EQ(ack.arg0, logcat);
    EXPECT_EQ(ack.arg1, 1u);

    // A new CNXN starts a new session: the open logcat stream ends without a word.
    host.connect();
    // A late OKAY for a stream of the ended session. If the device still obeyed it, a data packet
    // would come before the answer to the next OPEN and open() would fail.
    host.send(kCommandOKAY, 1, logcat);
    const std::uint32_t echo = host.open(3, "shell:echo fresh");
    // Ids go on rising across sessions, so a late packet for an old stream cannot reach a new one.
    EXPECT_GT(echo, ps);
    EXPECT_EQ(host.collect(3, echo), "fresh\n");
}

TEST(SimulatedDeviceTest, LiveRecordsComeAtTheRateAndAllReadersSeeThem) {
    DeviceConfig config = baseConfig();
    // Without history the first record is number 1, and both streams are expected to begin there.
    config.history = 0;
    config.rate = 2000;
    SimulatedDevice device(config);
    Host host(device);
    host.connect();
    // Both opened at once: data of the first may come before the second's OKAY.
    host.send(kCommandOPEN, 1, 0, std::string("shell:logcat -v threadtime\0", 27));
    host.send(kCommandOPEN, 2, 0, std::string("shell:logcat -v threadtime\0", 27));
    std::map<std::uint32_t, std::uint32_t> deviceIds; // by host id
    std::map<std::uint32_t, std::string> text;
    std::map<std::uint32_t, std::vector<std::uint64_t>> seqs;
    while (seqs[1].size() < 100 || seqs[2].size() < 100) {
        const auto packet = host.next();
        ASSERT_TRUE(packet);
        ASSERT_TRUE(packet->arg1 == 1 || packet->arg1 == 2);
        if (packet->command == kCommandOKAY) {
            deviceIds[packet->arg1] = packet->arg0;
            continue;
        }
        ASSERT_EQ(packet->command, kCommandWRTE);
        // If no OKAY has come for this stream, the map gives 0, which no accepted stream has, so
        // the assertion catches data that comes too early.
        ASSERT_EQ(packet->arg0, deviceIds[packet->arg1]) << "data before the stream's OKAY";
        host.send(kCommandOKAY, packet->arg1, packet->arg0);
        std::string& buffer = text[packet->arg1];
        buffer += packet->payload;
        // Each stream has its own buffer because their packets mix. With no newline yet, complete
        // + 1 is 0, so nothing is checked and nothing is removed.
        const std::size_t complete = buffer.rfind('\n');
        const auto more = recordsOf(buffer.substr(0, complete + 1), device.generator());
        buffer.erase(0, complete + 1);
        auto& list = seqs[packet->arg1];
        list.insert(list.end(), more.begin(), more.end());
    }
    EXPECT_NE(deviceIds[1], deviceIds[2]);
    for (const std::uint32_t id : {1u, 2u}) {
        const auto& list = seqs[id];
        // Each list must run from 1 without gaps, so neither reader may take records away from the
        // other.
        EXPECT_EQ(list, range(1, list.size())) << "stream " << id;
    }
}

} // namespace
