/*
 * Plays the device's side of the adb protocol on one byte pipe. run() reads on the caller's
 * thread, cuts the bytes into packets and hands them to the handlers, which first take the host
 * through CNXN and, if configured, AUTH. An accepted OPEN then starts a worker thread that runs
 * the service and sends its data through Output, one packet per OKAY from the host. The user's
 * prompt has a thread of its own. stateMutex_ guards the handshake state, streamsMutex_ the stream
 * lists, each stream's mutex its credit and closed flags, and writeMutex_ keeps packets whole on
 * the pipe.
 */
#include "device_connection.h"

#include "shell_service.h"
#include "simulated_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace driftwell::simdevice {

// Shared by the reading thread, which sets credit and closed from the host's packets, and the
// worker, which waits on changed for them. The object must outlive its worker's join, as
// destroying a joinable std::thread ends the process.
struct DeviceConnection::Stream {
    Stream(std::uint32_t local, std::uint32_t remote) : localId(local), remoteId(remote) {}

    const std::uint32_t localId;  // ours: arg0 of what we send
    const std::uint32_t remoteId; // the host's
    std::mutex mutex;
    std::condition_variable changed;
    bool credit = true; // the host has acknowledged our last data packet
    bool closed = false;
    std::thread worker;
    // Set as the worker's last step, so that a join after it waits only for the thread to return.
    std::atomic<bool> finished = false;
};

class DeviceConnection::Output final : public StreamOutput {
public:
    Output(DeviceConnection& connection, Stream& stream)
        : connection_(connection), stream_(stream) {}

    // Splits bytes into packets of at most the agreed payload size and waits for an OKAY between
    // them. With a limit of 4096, 10000 bytes go out as 4096, 4096 and 1808. False means the
    // stream closed or the pipe broke, perhaps after part of the data was sent.
    bool send(std::string_view bytes) override {
        const std::size_t limit = maxPayload();
        while (!bytes.empty()) {
            if (!waitForCredit()) {
                return false;
            }
            const std::string_view chunk = bytes.substr(0, limit);
            if (!connection_.sendPacket(usb::kCommandWRTE, stream_.localId, stream_.remoteId,
                                        chunk)) {
                // No OKAY can be expected after a failed write, so closing the stream here keeps
                // drain() from waiting for one.
                markClosed();
                return false;
            }
            bytes.remove_prefix(chunk.size());
        }
        return true;
    }

    std::size_t maxPayload() const override { return connection_.maxPayload_.load(); }

    // True when the deadline came with the stream still open, false as soon as it closes. A
    // wake-up for credit alone just goes back to waiting.
    bool waitUntil(Clock::time_point deadline) override {
        std::unique_lock lock(stream_.mutex);
        return !stream_.changed.wait_until(lock, deadline, [&] { return stream_.closed; });
    }

    bool isClosed() const override {
        std::lock_guard lock(stream_.mutex);
        return stream_.closed;
    }

    void cutConnectionMidPacket(std::string_view bytes) override {
        // After the host's acknowledgement of the last whole packet, so that one has come.
        if (waitForCredit()) {
            connection_.sendCutPacket(stream_.localId, stream_.remoteId, bytes);
        }
        markClosed();
    }

    bool sendGarbage() override { return connection_.sendGarbage(); }

    // Waits for the host to acknowledge the last data packet, so a close never overtakes it.
    void drain() {
        // Unlike waitForCredit, this leaves the credit in place, since no data packet follows.
        std::unique_lock lock(stream_.mutex);
        stream_.changed.wait(lock, [&] { return stream_.credit || stream_.closed; });
    }

private:
    bool waitForCredit() {
        std::unique_lock lock(stream_.mutex);
        stream_.changed.wait(lock, [&] { return stream_.credit || stream_.closed; });
        if (stream_.closed) {
            return false;
        }
        // Spent under the same lock as the test, before the packet goes out, so an OKAY that
        // arrives quickly is not overwritten afterwards.
        stream_.credit = false;
        return true;
    }

    void markClosed() {
        {
            std::lock_guard lock(stream_.mutex);
            stream_.closed = true;
        }
        stream_.changed.notify_all();
    }

    DeviceConnection& connection_;
    Stream& stream_;
};

namespace {

// ASCII text: no 24 bytes of it pass the header check (a magic with its high bits clear is
// never the complement of a command with its high bits clear), so no part is taken for a packet.
constexpr std::string_view kGarbage =
    "GARBAGE from driftwell-simdevice: these bytes are no ADB packet!";
static_assert(kGarbage.size() == 64);

// Makes a payload printable on one trace line, from its first 160 bytes. Quotes and backslashes
// are escaped too, because the caller puts the text in quotes; a line feed becomes \x0a.
std::string preview(std::string_view payload) {
    std::string text;
    for (const char c : payload.substr(0, 160)) {
        // Without the cast a byte of 0x80 or above could be a negative char and print as eight hex
        // digits.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            text.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            text += escaped;
        }
    }
    if (payload.size() > 160) {
        text += "...";
    }
    return text;
}

} // namespace

// The decoder takes at least the legacy payload size even if the device is configured for less,
// because the host's first packet comes before it has learned our limit.
DeviceConnection::DeviceConnection(SimulatedDevice& device, BytePipe& pipe)
    : device_(device), pipe_(pipe),
      decoder_(std::max<std::size_t>(device.config().maxPayload, usb::kMaxPayloadLegacy)) {}

// Wakes every wait before joining: ending_ stops a prompt, closing the pipe stops reads and
// writes, and endAllStreams closes the streams. The workers and the prompt use this object, so
// they must be gone before its members are. run() is not waited for and must have returned.
DeviceConnection::~DeviceConnection() {
    {
        std::lock_guard lock(stateMutex_);
        ending_ = true;
    }
    stateChanged_.notify_all();
    pipe_.close();
    endAllStreams();
    if (promptThread_.joinable()) {
        promptThread_.join();
    }
}

// Returns when the pipe ends or the decoder rejects the bytes. Streams still open then are ended
// by the destructor, not here.
void DeviceConnection::run() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const std::size_t got = pipe_.read(buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        std::string error;
        if (!decoder_.feed(std::string_view(buffer.data(), got), &error)) {
            device_.trace("! dropping the connection: " + error);
            break;
        }
        // One read may bring several packets or only part of one; the decoder keeps the rest for
        // the next feed.
        while (auto packet = decoder_.next()) {
            handle(*packet);
        }
    }
    pipe_.close();
}

void DeviceConnection::trace(char direction, std::uint32_t command, std::uint32_t arg0,
                             std::uint32_t arg1, std::string_view payload) const {
    if (!device_.tracing()) {
        return;
    }
    char head[96];
    std::snprintf(head, sizeof head, "%c %s 0x%08x 0x%08x (%zu bytes)", direction,
                  usb::commandName(command).c_str(), arg0, arg1, payload.size());
    std::string line = head;
    // Tokens and signatures show only as a byte count, and a public key by its first 40 bytes.
    // WRTE data is left out as well, which keeps the trace short.
    if (command == usb::kCommandAUTH) {
        if (arg0 == usb::kAuthRSAPublicKey) {
            line += " \"" + preview(payload.substr(0, 40)) + "...\"";
        }
    } else if (command != usb::kCommandWRTE && !payload.empty()) {
        line += " \"" + preview(payload) + "\"";
    }
    device_.trace(line);
}

void DeviceConnection::handle(const usb::ADBPacket& packet) {
    trace('<', packet.command, packet.arg0, packet.arg1, packet.payload);
    // A CNXN is exempt because version_ still describes the time before it; the version to use is
    // agreed only in onConnect.
    if (version_ < usb::kProtocolVersionSkipChecksum && packet.command != usb::kCommandCNXN &&
        packet.dataCheck != usb::payloadChecksum(packet.payload)) {
        device_.trace("! checksum mismatch, packet dropped");
        return;
    }
    switch (packet.command) {
    case usb::kCommandCNXN:
        onConnect(packet);
        break;
    case usb::kCommandAUTH:
        onAuth(packet);
        break;
    case usb::kCommandOPEN:
        onOpen(packet);
        break;
    case usb::kCommandOKAY:
        onOkay(packet);
        break;
    case usb::kCommandWRTE:
        onWrite(packet);
        break;
    case usb::kCommandCLSE:
        onClose(packet);
        break;
    default:
        break; // unknown commands are ignored, as devices do
    }
}

// Called from the reading thread, the workers and the prompt thread. The lock covers header and
// payload together, so another thread's packet cannot land between them. Tracing happens after the
// lock is released, so trace lines may be ordered differently from the packets.
bool DeviceConnection::sendPacket(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                                  std::string_view payload) {
    const bool checksum = version_ < usb::kProtocolVersionSkipChecksum;
    const usb::EncodedHeader header =
        usb::encodeHeader(usb::makeHeader(command, arg0, arg1, payload, checksum));
    bool ok;
    {
        std::lock_guard lock(writeMutex_);
        ok = pipe_.writePacket(
            std::string_view(reinterpret_cast<const char*>(header.data()), header.size()), payload);
    }
    trace('>', command, arg0, arg1, payload);
    return ok;
}

// The header announces the whole payload but only half follows, 50 bytes of 101 for example, so
// the peer meets the end of the stream while still waiting for the rest.
void DeviceConnection::sendCutPacket(std::uint32_t arg0, std::uint32_t arg1,
                                     std::string_view payload) {
    const bool checksum = version_ < usb::kProtocolVersionSkipChecksum;
    const usb::EncodedHeader header =
        usb::encodeHeader(usb::makeHeader(usb::kCommandWRTE, arg0, arg1, payload, checksum));
    device_.trace("! cutting the connection inside a data packet");
    {
        std::lock_guard lock(writeMutex_);
        if (pipe_.write(
                std::string_view(reinterpret_cast<const char*>(header.data()), header.size()))) {
            pipe_.write(payload.substr(0, payload.size() / 2));
        }
    }
    pipe_.close();
}

bool DeviceConnection::sendGarbage() {
    device_.trace("! sending bytes that are no packet");
    std::lock_guard lock(writeMutex_);
    return pipe_.write(kGarbage);
}

void DeviceConnection::onConnect(const usb::ADBPacket& packet) {
    // A CNXN restarts the connection: whatever was open belongs to the host's old session.
    endAllStreams();
    {
        std::lock_guard lock(stateMutex_);
        ++handshakeGeneration_; // cancels a prompt still waiting for the user
    }
    stateChanged_.notify_all();
    if (promptThread_.joinable()) {
        promptThread_.join();
    }
    {
        // After the join: a prompt that was being accepted just now cannot leave us online.
        std::lock_guard lock(stateMutex_);
        online_ = false;
        promptPending_ = false;
    }
    // online_ stays false on this path, so a later OPEN is ignored.
    if (device_.config().garbageHandshake) {
        sendGarbage();
        return;
    }
    // Both sides must keep to the lower version and payload size. A host offering 1 MiB to a
    // device set to 256 KiB gets 256 KiB, and an offer of 0 counts as the legacy size.
    version_ = std::clamp(packet.arg0, usb::kProtocolVersionMin, usb::kProtocolVersion);
    const std::uint32_t hostMax = packet.arg1 == 0 ? usb::kMaxPayloadLegacy : packet.arg1;
    maxPayload_ = std::min(hostMax, device_.config().maxPayload);
    if (device_.config().auth == AuthMode::None) {
        goOnline();
    } else {
        sendToken();
    }
}

// Replaces token_, so a signature made for an earlier token no longer matches. 20 bytes is the
// length of a SHA-1 digest, which is what the token is signed as.
void DeviceConnection::sendToken() {
    token_.assign(20, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(token_.data()), 20) != 1) {
        for (char& c : token_) {
            c = static_cast<char>(std::rand());
        }
    }
    sendPacket(usb::kCommandAUTH, usb::kAuthToken, 0, token_);
}

void DeviceConnection::goOnline() {
    {
        std::lock_guard lock(stateMutex_);
        // Set before the CNXN is sent, since the host may send an OPEN as soon as it reads it, and
        // onOpen drops those that come while offline.
        online_ = true;
    }
    sendPacket(usb::kCommandCNXN, version_, maxPayload_, device_.banner());
}

void DeviceConnection::onAuth(const usb::ADBPacket& packet) {
    {
        std::lock_guard lock(stateMutex_);
        if (online_ || device_.config().auth == AuthMode::None) {
            return;
        }
    }
    if (packet.arg0 == usb::kAuthSignature) {
        if (!token_.empty() && device_.verifySignature(token_, packet.payload)) {
            // A token is accepted once; with token_ empty, further signatures fail the test above.
            token_.clear();
            goOnline();
        } else {
            sendToken(); // a wrong signature gets a fresh token, for the host's next key
        }
        return;
    }
    if (packet.arg0 != usb::kAuthRSAPublicKey) {
        return;
    }
    std::string reason;
    auto key = ADBPublicKey::parse(packet.payload, &reason);
    if (!key) {
        device_.trace("! unusable public key: " + reason);
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        // Tested and set under one lock, so there is one prompt at a time and keys offered
        // meanwhile are ignored. With PromptAnswer::Never the flag stays set until the next CNXN.
        if (promptPending_) {
            return;
        }
        promptPending_ = true;
    }
    if (device_.config().prompt == PromptAnswer::Never) {
        device_.trace("! asking the user, who never answers");
        return;
    }
    startPrompt(std::move(*key));
}

void DeviceConnection::startPrompt(ADBPublicKey key) {
    // An earlier prompt's thread may have finished but still be joinable, and assigning over a
    // joinable std::thread ends the process.
    if (promptThread_.joinable()) {
        promptThread_.join();
    }
    std::uint64_t generation;
    {
        std::lock_guard lock(stateMutex_);
        // The prompt remembers which handshake it belongs to; a new CNXN raises the counter and
        // thereby cancels it.
        generation = handshakeGeneration_;
    }
    const auto delay = device_.config().promptDelay;
    device_.trace("! asking the user to allow the key");
    promptThread_ = std::thread([this, key = std::move(key), generation, delay]() mutable {
        {
            std::unique_lock lock(stateMutex_);
            // wait_for gives the predicate's value: true when the connection ends or restarts,
            // false when the delay ran out, which counts as the user's consent.
            const bool cancelled = stateChanged_.wait_for(
                lock, delay, [&] { return ending_ || handshakeGeneration_ != generation; });
            if (cancelled) {
                return;
            }
            promptPending_ = false;
        }
        device_.trust(std::move(key));
        goOnline();
    });
}

void DeviceConnection::onOpen(const usb::ADBPacket& packet) {
    {
        std::lock_guard lock(stateMutex_);
        if (!online_) {
            return;
        }
    }
    // Done at each OPEN, so that finished threads do not pile up on a long connection.
    reapFinishedStreams();
    std::string_view request = packet.payload;
    while (!request.empty() && request.back() == '\0') {
        request.remove_suffix(1);
    }
    std::string reason = "unknown service";
    std::unique_ptr<ShellService> service;
    // Both prefixes lead to the same kind of service: "shell:logcat" and "exec:logcat" each
    // compile "logcat". Anything else leaves service null and keeps the default reason.
    for (const std::string_view prefix : {"shell:", "exec:"}) {
        if (request.starts_with(prefix)) {
            service = ShellService::compile(request.substr(prefix.size()), device_, &reason);
        }
    }
    if (!service) {
        device_.trace("! refusing \"" + preview(request) + "\": " + reason);
        // A local id of 0 tells the host that the open failed and no stream exists.
        sendPacket(usb::kCommandCLSE, 0, packet.arg0);
        return;
    }
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(streamsMutex_);
        stream = std::make_shared<Stream>(nextLocalId_++, packet.arg0);
        // Registered before the OKAY goes out, so that the host's next packet for this id finds
        // the stream.
        streams_[stream->localId] = stream;
    }
    // Sent before the worker starts, so the host learns our id before any data arrives under it.
    sendPacket(usb::kCommandOKAY, stream->localId, stream->remoteId);
    stream->worker = std::thread([this, stream, service = std::move(service)]() mutable {
        runStream(stream, std::move(service));
    });
}

// Runs on the stream's worker: the service first, then the wait for the last OKAY, then the close
// and the move to retired_.
void DeviceConnection::runStream(const std::shared_ptr<Stream>& stream,
                                 std::unique_ptr<ShellService> service) {
    Output output(*this, *stream);
    service->run(output);
    output.drain();
    bool sendClose;
    {
        std::lock_guard lock(stream->mutex);
        // No CLSE goes out if the stream was already closed, be it by the host, a failed write or
        // a restart of the connection. Testing and setting under one lock settles who closes
        // first.
        sendClose = !stream->closed;
        stream->closed = true;
    }
    if (sendClose) {
        sendPacket(usb::kCommandCLSE, stream->localId, stream->remoteId);
    }
    {
        std::lock_guard lock(streamsMutex_);
        const auto found = streams_.find(stream->localId);
        // onClose or endAllStreams may have taken the stream off the map already; then it must not
        // be retired a second time.
        if (found != streams_.end() && found->second == stream) {
            streams_.erase(found);
            retired_.push_back(stream);
        }
    }
    stream->finished = true;
}

std::shared_ptr<DeviceConnection::Stream> DeviceConnection::findStream(std::uint32_t localId) {
    std::lock_guard lock(streamsMutex_);
    const auto found = streams_.find(localId);
    return found == streams_.end() ? nullptr : found->second;
}

// In packets from the host, arg1 is our id and arg0 the host's, and both must match. Credit is a
// flag, not a count, so repeated OKAYs still allow just one packet.
void DeviceConnection::onOkay(const usb::ADBPacket& packet) {
    const auto stream = findStream(packet.arg1);
    if (!stream || stream->remoteId != packet.arg0) {
        return;
    }
    {
        std::lock_guard lock(stream->mutex);
        stream->credit = true;
    }
    stream->changed.notify_all();
}

void DeviceConnection::onWrite(const usb::ADBPacket& packet) {
    const auto stream = findStream(packet.arg1);
    if (stream && stream->remoteId == packet.arg0) {
        // The services read no input; the data is taken and acknowledged.
        sendPacket(usb::kCommandOKAY, stream->localId, stream->remoteId);
    }
}

void DeviceConnection::onClose(const usb::ADBPacket& packet) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(streamsMutex_);
        const auto found = streams_.find(packet.arg1);
        // An arg0 of 0 is accepted for any stream, matching on our id alone.
        if (found == streams_.end() ||
            (packet.arg0 != 0 && found->second->remoteId != packet.arg0)) {
            return;
        }
        stream = found->second;
        streams_.erase(found);
        // The worker may still be running, so the stream is kept in retired_ until it can be
        // joined.
        retired_.push_back(stream);
    }
    {
        std::lock_guard lock(stream->mutex);
        stream->closed = true;
    }
    stream->changed.notify_all();
}

void DeviceConnection::reapFinishedStreams() {
    std::vector<std::shared_ptr<Stream>> done;
    {
        std::lock_guard lock(streamsMutex_);
        // Puts running streams first and finished ones last: A finished, B running, C finished
        // leaves B in retired_ and moves A and C to done.
        auto split = std::partition(retired_.begin(), retired_.end(),
                                    [](const auto& stream) { return !stream->finished; });
        done.assign(split, retired_.end());
        retired_.erase(split, retired_.end());
    }
    for (const auto& stream : done) {
        if (stream->worker.joinable()) {
            stream->worker.join();
        }
    }
}

// Closes every stream and waits for its worker. Emptying both lists first means a worker that is
// winding down finds itself gone from the map and does not retire itself again.
void DeviceConnection::endAllStreams() {
    std::vector<std::shared_ptr<Stream>> all;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto& [id, stream] : streams_) {
            all.push_back(stream);
        }
        streams_.clear();
        all.insert(all.end(), retired_.begin(), retired_.end());
        retired_.clear();
    }
    // All streams are marked closed before the first join, so the workers wind down side by side
    // rather than one after another.
    for (const auto& stream : all) {
        {
            std::lock_guard lock(stream->mutex);
            stream->closed = true;
        }
        stream->changed.notify_all();
    }
    // Joined without streamsMutex_, because runStream takes that lock on its way out and would
    // otherwise deadlock with this wait.
    for (const auto& stream : all) {
        if (stream->worker.joinable()) {
            stream->worker.join();
        }
    }
}

} // namespace driftwell::simdevice
