/*
 * Runs adb over USB: it opens a device's interface, authenticates, and then carries several shell
 * streams over the one connection. Callers send OPEN and wait on a semaphore, the read queue
 * receives packets and finds their stream by local id, and handlers run on a callback queue.
 * Streams whose receiver is not ready are polled on a pacing queue. The map of streams is shared
 * by them all under its lock, and whoever removes an entry does the closing work for that stream.
 * The handshake has to finish before the read loop starts.
 */
#include "usb/adb_usb_client.h"

#include "base/utf8.h"
#include "usb/adb_key_auth.h"

#include <cstdio>
#include <thread>

namespace driftwell::usb {

namespace {

void fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

constexpr const char* kCancelled = "Cancelled";

// After this many immediate read failures in a row the read loop pauses between reads.
constexpr int kFailuresBeforePause = 4;
// With these values the first three failures in a row are retried at once, and from the fourth on
// each is followed by 20 ms of sleep.
constexpr std::chrono::milliseconds kFailurePause{20};

} // namespace

std::vector<std::string> ADBUSBClient::enumerateDevices(UsbBackend& backend) {
    // Without the qualifier the name would find this member again and recurse.
    return usb::enumerateDevices(backend);
}

std::shared_ptr<ADBUSBClient> ADBUSBClient::create(ADBUSBOptions options) {
    // The client has to be owned by a shared_ptr, since startReadLoop() gets its reference through
    // weak_from_this().
    return std::make_shared<ADBUSBClient>(Passkey{}, std::move(options));
}

// The pipes' sleep function holds the clock itself, not this. It is copied from clock_, which in
// turn comes from options_, so the members have to be declared in that order.
ADBUSBClient::ADBUSBClient(Passkey, ADBUSBOptions options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : UsbClock::system()),
      pipes_(options_.backend,
             [clock = clock_](std::chrono::milliseconds duration) { clock->sleepFor(duration); }) {}

ADBUSBClient::~ADBUSBClient() {
    // Does little after an earlier disconnect(): the map of streams is empty and the interface
    // closed by then.
    disconnect();
}

std::string ADBUSBClient::home() const {
    // A home given in the options is used as it is, even when empty; otherwise it is looked up
    // anew on each call.
    return options_.home ? *options_.home : ADBKeyAuth::homeDirectory();
}

std::shared_ptr<ADBUSBClient>
ADBUSBClient::connectToSerial(std::string_view serial, ADBUSBOptions options, std::string* error) {
    if (serial.empty()) {
        fail(error, "Empty serial");
        return nullptr;
    }
    // No backend reads to the user like a device that was not found.
    if (!options.backend) {
        fail(error,
             "USB device with serial " + std::string(serial) + " not found (or not in ADB mode)");
        return nullptr;
    }
    const std::optional<UsbInterfaceInfo> info =
        findADBInterfaceForSerial(*options.backend, serial);
    if (!info) {
        fail(error,
             "USB device with serial " + std::string(serial) + " not found (or not in ADB mode)");
        return nullptr;
    }
    std::shared_ptr<ADBUSBClient> client = create(std::move(options));
    if (!client->pipes_.openInterface(*info, error)) {
        return nullptr;
    }
    // Both steps need the open interface, and the handshake needs the endpoints.
    if (!client->pipes_.findBulkEndpointsWithError(error) || !client->performHandshake(error)) {
        client->disconnect();
        return nullptr;
    }
    // Only now may the read loop run: the handshake reads the same pipe, and two readers would
    // take each other's packets.
    client->connected_ = true;
    client->startReadLoop();
    return client;
}

bool ADBUSBClient::sendCommand(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                               std::string_view payload, std::string* error) {
    // Held over header and payload, because callers and several queues send at the same time and
    // another packet between the two parts would put the device out of step.
    std::lock_guard lock(writeLock_);
    if (!pipes_.isOpen()) {
        fail(error, "USB interface closed");
        return false;
    }
    const EncodedHeader header = encodeHeader(makeHeader(command, arg0, arg1, payload));
    if (const UsbStatus status = pipes_.writePipeWithRetry(header.data(), header.size());
        status != kUsbSuccess) {
        fail(error, "WritePipe(header) failed " + statusHex(status));
        return false;
    }
    // A packet without payload is its header alone; no empty transfer follows.
    if (!payload.empty()) {
        if (const UsbStatus status = pipes_.writePipeWithRetry(payload.data(), payload.size());
            status != kUsbSuccess) {
            fail(error, "WritePipe(data) failed " + statusHex(status));
            return false;
        }
    }
    return true;
}

bool ADBUSBClient::recvCommand(ADBPacketHeader& header, std::optional<std::string>& payload,
                               std::chrono::milliseconds timeout, std::string* error) {
    UsbStatus status = kUsbSuccess;
    return receive(header, payload, timeout, &status, error);
}

// Receives one packet as a header read and then payload reads, and can be resumed. If a header
// announces 1000 bytes, 600 arrive and the next read times out, the call returns false but keeps
// what it has; the next call skips the header and asks for the remaining 400. That state has no
// lock, so only one thread may receive at a time: first the handshake, then the read loop.
bool ADBUSBClient::receive(ADBPacketHeader& header, std::optional<std::string>& payload,
                           std::chrono::milliseconds timeout, UsbStatus* status,
                           std::string* error) {
    *status = kUsbSuccess;
    // Stays empty for a packet without payload. A false result can come with a status of
    // kUsbSuccess, as for a short or damaged header, so the result has to be checked before the
    // status.
    payload.reset();
    if (!partialHeader_) {
        EncodedHeader bytes{};
        std::size_t size = bytes.size();
        if (const UsbStatus read = pipes_.readPipeWithRetry(bytes.data(), &size, timeout);
            read != kUsbSuccess) {
            *status = read;
            fail(error, "ReadPipe(header) failed " + statusHex(read));
            return false;
        }
        if (size < kHeaderSize) {
            fail(error, "Short read on ADB header");
            return false;
        }
        std::optional<ADBPacketHeader> decoded = decodeHeader(bytes.data(), nullptr);
        if (!decoded) {
            fail(error, "Header magic mismatch (out of sync stream)");
            return false;
        }
        if (decoded->dataLength == 0) {
            header = *decoded;
            return true;
        }
        // A length beyond what this host advertises cannot come from a peer in step with us;
        // taking it at its word would allocate whatever a corrupt header says.
        if (decoded->dataLength > kMaxPayload) {
            fail(error, "Packet data length " + std::to_string(decoded->dataLength) +
                            " exceeds the maximum payload (out of sync stream)");
            return false;
        }
        // From here on a time-out leaves a packet in progress, and the next call continues it.
        partialHeader_ = *decoded;
        partialPayload_.assign(decoded->dataLength, '\0');
        partialFilled_ = 0;
    }
    while (partialFilled_ < partialPayload_.size()) {
        // Goes in as the room left and comes back as the number of bytes read.
        std::size_t got = partialPayload_.size() - partialFilled_;
        const UsbStatus read =
            pipes_.readPipe(partialPayload_.data() + partialFilled_, &got, timeout);
        if (read == kUsbErrorTimeout) {
            // The rest is late, not lost: it is the start of what the device sends next.
            *status = read;
            fail(error, "ReadPipe(data) failed " + statusHex(read));
            return false;
        }
        if (read != kUsbSuccess || got == 0) {
            // The rest of this packet is given up, so the next call starts with a header again.
            partialHeader_.reset();
            partialPayload_.clear();
            *status = read;
            fail(error, read != kUsbSuccess ? "ReadPipe(data) failed " + statusHex(read)
                                            : std::string("Zero-byte read while expecting data"));
            return false;
        }
        partialFilled_ += got;
    }
    // Copied out before the reset, which makes the next call read a new header.
    header = *partialHeader_;
    partialHeader_.reset();
    payload = std::move(partialPayload_);
    partialPayload_.clear();
    partialFilled_ = 0;
    return true;
}

// Sends CNXN and answers the device until it sends CNXN back. The first AUTH token is answered
// with a signature. A second token means that signature was not accepted, so the public key goes
// out, once. Later tokens are signed again until kMaxSignatures is reached, which ends the
// handshake with an error.
bool ADBUSBClient::performHandshake(std::string* error) {
    const ADBUSBTimeouts& times = options_.timeouts;
    for (int round = 0; round < 2; ++round) {
        pipes_.clearStalls();
        clock_->sleepFor(times.endpointReset);
    }
    ADBPacketHeader header;
    std::optional<std::string> payload;
    // Takes in packets left over from an earlier session, so they are not read as answers to CNXN.
    // The first failed read, normally a time-out, ends this; the count keeps a device that goes on
    // sending from holding it here.
    for (std::size_t i = 0; i < kDrainPackets; ++i) {
        if (!recvCommand(header, payload, times.drainReceive)) {
            break;
        }
    }
    if (!sendCommand(kCommandCNXN, kProtocolVersion, kMaxPayload, kSystemIdentity, error)) {
        return false;
    }
    std::uint32_t signaturesSent = 0;
    bool publicKeySent = false;
    const UsbClock::TimePoint deadline = clock_->now() + times.handshake;
    // Every read that timed out has waited its whole time-out, whatever the clock says (a
    // test clock nobody moves stands still): counting them ends the handshake in any case.
    UsbClock::Duration timedOut{0};
    while (clock_->now() < deadline && timedOut < times.handshake) {
        UsbStatus status = kUsbSuccess;
        std::string readError;
        if (!receive(header, payload, times.handshakeReceive, &status, &readError)) {
            // An unplugged device will not answer within any deadline.
            if (status == kUsbErrorNoDevice) {
                fail(error, readError);
                return false;
            }
            // Other failures, such as a damaged header, also lead to another read but add nothing
            // to the sum. With a limit of 10 s and reads of 1 s, ten time-outs would end the loop.
            if (status == kUsbErrorTimeout) {
                timedOut += times.handshakeReceive;
            }
            continue;
        }
        switch (header.command) {
        case kCommandCNXN:
            return true;
        // Stream traffic cannot belong to this connection yet, so it is skipped; continue goes on
        // with the loop around the switch.
        case kCommandCLSE:
        case kCommandWRTE:
        case kCommandOKAY:
            continue;
        case kCommandAUTH:
            if (header.arg0 == kAuthToken && payload && !payload->empty()) {
                // Comes before the signature limit, so the public key is offered even if that
                // limit is 1.
                if (signaturesSent >= 1 && !publicKeySent) {
                    if (!sendPublicKey(error)) {
                        return false;
                    }
                    publicKeySent = true;
                    continue;
                }
                if (signaturesSent >= kMaxSignatures) {
                    fail(error, "Device kept rejecting the key. Run `adb kill-server` then `adb "
                                "devices` once to refresh pairing, then retry.");
                    return false;
                }
                std::optional<std::string> signature =
                    ADBKeyAuth::signChallenge(*payload, home(), error);
                if (!signature ||
                    !sendCommand(kCommandAUTH, kAuthSignature, 0, *signature, error)) {
                    return false;
                }
                ++signaturesSent;
                continue;
            }
            // An AUTH packet that is not a token, or has no content, leaves the switch and is
            // reported below as unexpected.
            break;
        default:
            break;
        }
        char text[96];
        std::snprintf(text, sizeof text, "Unexpected handshake packet: command=0x%08x arg0=%u",
                      header.command, header.arg0);
        fail(error, text);
        return false;
    }
    // Once the public key is out, the device waits for its user to allow it, so the advice
    // differs.
    fail(error, publicKeySent
                    ? "Timed out waiting for the device's USB-debugging prompt. Look at your "
                      "phone, tap Allow, then retry Connect."
                    : "Handshake timed out \u2014 device didn't respond to CNXN.");
    return false;
}

bool ADBUSBClient::sendPublicKey(std::string* error) {
    std::optional<std::string> payload = ADBKeyAuth::publicKeyPayload(home(), error);
    if (!payload) {
        return false;
    }
    return sendCommand(kCommandAUTH, kAuthRSAPublicKey, 0, *payload, error);
}

void ADBUSBClient::startReadLoop() {
    // Set before the job is queued; the loop would otherwise see false and end at once.
    readLoopRunning_ = true;
    // While it waits in the queue the job does not keep the client alive. Once running, it holds a
    // strong reference, so the client lives at least until the loop has ended.
    readQueue_.async([weak = weak_from_this()] {
        if (std::shared_ptr<ADBUSBClient> self = weak.lock()) {
            self->readLoop();
        }
    });
}

void ADBUSBClient::readLoop() {
    int failuresInARow = 0;
    while (readLoopRunning_ && pipes_.isOpen()) {
        ADBPacketHeader header;
        std::optional<std::string> payload;
        UsbStatus status = kUsbSuccess;
        // A time-out is the normal idle case: it neither raises nor resets the count of failures.
        if (receive(header, payload, options_.timeouts.readLoopReceive, &status, nullptr)) {
            failuresInARow = 0;
            dispatchPacket(header, std::move(payload));
        } else if (status == kUsbErrorNoDevice) {
            endStreamsAfterDeviceLost();
            return;
        } else if (status != kUsbErrorTimeout && ++failuresInARow >= kFailuresBeforePause) {
            // Reads that fail at once would otherwise spin a core.
            std::this_thread::sleep_for(kFailurePause);
        }
        if (!readLoopRunning_) {
            break;
        }
    }
}

std::map<std::uint32_t, std::shared_ptr<ADBUSBStream>> ADBUSBClient::takeAllStreams() {
    std::map<std::uint32_t, std::shared_ptr<ADBUSBStream>> taken;
    std::lock_guard lock(streamsLock_);
    // Empties the map in one step, so a stream is handed to one taker only and its closing work
    // can be done without the lock.
    taken.swap(streams_);
    return taken;
}

void ADBUSBClient::endStreamsAfterDeviceLost() {
    // The flags are set before anyone is woken: openShell() and runShellCollect() read them after
    // their wait to choose the error text.
    deviceLost_ = true;
    readLoopRunning_ = false;
    connected_ = false;
    const auto snapshot = takeAllStreams();
    for (auto& [id, stream] : snapshot) {
        if (stream->opened) {
            if (stream->onClosed) {
                streamCallbackQueue_.async(stream->onClosed);
            }
        } else {
            // The opener must not take a stream that will never carry anything nor end.
            stream->openRejected = true;
            stream->openSem.release();
        }
    }
}

// Runs on the read queue. arg1 of a packet from the device is the host's id for the stream and
// arg0 the device's own. Packets for ids not in the map are dropped.
void ADBUSBClient::dispatchPacket(const ADBPacketHeader& header,
                                  std::optional<std::string> payload) {
    std::shared_ptr<ADBUSBStream> stream;
    {
        std::lock_guard lock(streamsLock_);
        if (auto found = streams_.find(header.arg1); found != streams_.end()) {
            stream = found->second;
        }
    }
    if (!stream) {
        return;
    }
    switch (header.command) {
    case kCommandCLSE: {
        bool removed = false;
        {
            std::lock_guard lock(streamsLock_);
            // The lock was released after the lookup, so closeStream() or disconnect() may have
            // taken the entry since. Only the one that removed it goes on.
            removed = streams_.erase(header.arg1) > 0;
        }
        if (!removed) {
            return; // closed by the host meanwhile
        }
        // CLSE on an open stream is its end. Before any OKAY it is the refusal of OPEN: the opener
        // is woken and onClosed does not run.
        if (stream->opened) {
            if (stream->onClosed) {
                streamCallbackQueue_.async(stream->onClosed);
            }
        } else {
            stream->openRejected = true;
            stream->openSem.release();
        }
        return;
    }
    case kCommandWRTE:
        // With a gate, the acknowledgement is sent only after the handler has had the chunk and
        // the gate is open, so a slow receiver holds the device back. Without one, the chunk is
        // queued and acknowledged at once below.
        if (stream->mayReceive) {
            // The device sends nothing more on this stream until the acknowledgement.
            streamCallbackQueue_.async([this, stream, bytes = std::move(payload)]() mutable {
                if (bytes && !bytes->empty() && stream->onChunk) {
                    stream->onChunk(std::move(*bytes));
                }
                acknowledgeWhenReceiving(stream);
            });
            return;
        }
        if (payload && !payload->empty() && stream->onChunk) {
            streamCallbackQueue_.async([stream, bytes = std::move(*payload)]() mutable {
                stream->onChunk(std::move(bytes));
            });
        }
        sendCommand(kCommandOKAY, stream->localId, stream->remoteId, {});
        return;
    case kCommandOKAY:
        // The first OKAY answers OPEN and brings the device's id, which has to be stored before
        // the opener is woken. Later ones acknowledge data and need no action.
        if (!stream->opened) {
            stream->remoteId = header.arg0;
            stream->opened = true;
            stream->openSem.release();
        }
        return;
    default:
        return;
    }
}

bool ADBUSBClient::isOpenStream(const std::shared_ptr<ADBUSBStream>& stream) {
    std::lock_guard lock(streamsLock_);
    const auto found = streams_.find(stream->localId);
    // Compares the stream as well as the id, so another stream under the same id would not count.
    return found != streams_.end() && found->second == stream;
}

void ADBUSBClient::acknowledgeWhenReceiving(const std::shared_ptr<ADBUSBStream>& stream) {
    if (stream->mayReceive()) {
        sendCommand(kCommandOKAY, stream->localId, stream->remoteId, {});
        return;
    }
    // The wait is moved off the callback queue, which would otherwise stand still for the other
    // streams too. It ends without an acknowledgement when the connection or the stream is closed.
    pacingQueue_.async([this, stream] {
        while (connected_ && isOpenStream(stream)) {
            if (stream->mayReceive()) {
                sendCommand(kCommandOKAY, stream->localId, stream->remoteId, {});
                return;
            }
            std::this_thread::sleep_for(kReceiveGateCheck);
        }
    });
}

std::uint32_t ADBUSBClient::openShell(std::string_view command, ChunkHandler onChunk,
                                      ClosedHandler onClosed, std::string* error) {
    // An empty gate means no pacing: each chunk is acknowledged as it arrives.
    return openShell(command, std::move(onChunk), std::move(onClosed), {}, error);
}

// Returns the stream's local id, or 0 on failure. Waits for the device's answer, which the read
// loop delivers, so it must not be called on the read queue.
std::uint32_t ADBUSBClient::openShell(std::string_view command, ChunkHandler onChunk,
                                      ClosedHandler onClosed, ReceiveGate mayReceive,
                                      std::string* error) {
    if (!connected_) {
        fail(error, "Not connected");
        return 0;
    }
    {
        std::lock_guard lock(requestsLock_);
        if (requestsCancelled_) {
            fail(error, kCancelled);
            return 0;
        }
    }
    std::uint32_t localId = 0;
    {
        std::lock_guard lock(idLock_);
        localId = nextLocalId_++;
    }
    auto stream = std::make_shared<ADBUSBStream>(localId, std::move(onChunk), std::move(onClosed),
                                                 std::move(mayReceive), clock_);
    {
        // Entered before OPEN is sent, since the answer may arrive before sendCommand() returns
        // and would be dropped for an unknown id.
        std::lock_guard lock(streamsLock_);
        streams_[localId] = stream;
    }
    // The terminating zero is sent too: "ls" becomes "shell:ls" and a zero, 9 bytes.
    std::string payload = "shell:";
    payload.append(command);
    payload.push_back('\0');
    if (!sendCommand(kCommandOPEN, localId, 0, payload, error)) {
        std::lock_guard lock(streamsLock_);
        streams_.erase(localId);
        return 0;
    }
    bool cancelled = false;
    if (!awaitAnswer(stream->openSem, options_.timeouts.open, &cancelled)) {
        // A cancellation can come just after the OKAY. Only then is there a device side to close;
        // in the other cases it is enough to forget the entry.
        if (cancelled && stream->opened) {
            closeStream(localId); // the device's side is open: tell it
        } else {
            std::lock_guard lock(streamsLock_);
            // Only this opener's entry: an answer that came just now has not replaced it.
            if (auto found = streams_.find(localId);
                found != streams_.end() && found->second == stream) {
                streams_.erase(found);
            }
        }
        fail(error, cancelled ? std::string(kCancelled) : "OPEN timed out (no OKAY/CLSE)");
        return 0;
    }
    // The semaphore is released for a refusal and a lost device as well, so waking up does not yet
    // mean that the stream is open.
    if (stream->openRejected) {
        fail(error, deviceLost_ ? "USB device disconnected"
                                : "OPEN " + std::string(command) + " rejected by device");
        return 0;
    }
    return localId;
}

std::optional<std::string> ADBUSBClient::runShellCollect(std::string_view command,
                                                         std::string* error) {
    struct Collected {
        std::mutex lock;
        std::string bytes;
    };
    // Shared with the handlers instead of living on the stack: after a time-out this method
    // returns while a queued chunk may still run.
    auto collected = std::make_shared<Collected>();
    auto done = std::make_shared<ClockSemaphore>(clock_);
    const std::uint32_t localId = openShell(
        command,
        [collected](std::string bytes) {
            std::lock_guard lock(collected->lock);
            collected->bytes.append(bytes);
        },
        [done] { done->release(); }, error);
    if (localId == 0) {
        return std::nullopt;
    }
    bool cancelled = false;
    // Here the answer is the end of the stream, signalled by onClosed, not the first output.
    if (!awaitAnswer(*done, options_.timeouts.collect, &cancelled)) {
        closeStream(localId);
        fail(error, cancelled ? kCancelled : "The device did not answer within 10 s");
        return std::nullopt;
    }
    // The stream also ends when the connection does: what came until then is not the output.
    if (!connected_) {
        fail(error, deviceLost_ ? "USB device disconnected" : "Not connected");
        return std::nullopt;
    }
    std::string bytes;
    {
        std::lock_guard lock(collected->lock);
        bytes = collected->bytes;
    }
    // Output that is not valid UTF-8 gives no result, and the error text is left as it was.
    if (!base::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// True only if the semaphore was released within the time and requests are not cancelled. The
// semaphore is registered just for the wait, so it has to live until this returns.
bool ADBUSBClient::awaitAnswer(ClockSemaphore& sem, std::chrono::milliseconds timeout,
                               bool* cancelled) {
    {
        std::lock_guard lock(requestsLock_);
        // Check and registration share one lock: a cancellation is either seen here or finds the
        // semaphore in the set and releases it.
        if (requestsCancelled_) {
            *cancelled = true;
            return false;
        }
        requestWaits_.insert(&sem);
    }
    // Waits without the lock, which cancelRequests() needs in order to wake it.
    const bool answered = sem.acquireFor(timeout);
    std::lock_guard lock(requestsLock_);
    requestWaits_.erase(&sem);
    *cancelled = requestsCancelled_;
    // A release by cancelRequests() looks like an answer to the semaphore; the flag turns it into
    // a failure.
    return answered && !*cancelled;
}

void ADBUSBClient::cancelRequests() {
    std::lock_guard lock(requestsLock_);
    requestsCancelled_ = true;
    for (ClockSemaphore* sem : requestWaits_) {
        // Done under the lock, so a waiter cannot take its semaphore out of the set and destroy it
        // meanwhile.
        sem->release();
    }
}

// Removes the entry first and sends CLSE outside the lock; what the device still sends for this id
// is then dropped. An unknown or already closed id does nothing. onClosed is not called on this
// path.
void ADBUSBClient::closeStream(std::uint32_t localId) {
    std::shared_ptr<ADBUSBStream> stream;
    {
        std::lock_guard lock(streamsLock_);
        if (auto found = streams_.find(localId); found != streams_.end()) {
            stream = std::move(found->second);
            streams_.erase(found);
        }
    }
    if (stream && pipes_.isOpen()) {
        sendCommand(kCommandCLSE, stream->localId, stream->remoteId, {});
    }
}

// Works in a fixed order: stop the loop, end the streams while the pipes can still carry CLSE,
// wait for the loop, and close the interface last.
void ADBUSBClient::disconnect() {
    readLoopRunning_ = false;
    connected_ = false;
    const auto snapshot = takeAllStreams();
    for (auto& [id, stream] : snapshot) {
        // Only an opened stream has a device id to name in CLSE, and a lost device gets nothing.
        if (stream->opened && pipes_.isOpen() && !deviceLost_) {
            sendCommand(kCommandCLSE, stream->localId, stream->remoteId, {});
        }
        if (stream->onClosed) {
            streamCallbackQueue_.async(stream->onClosed);
        }
        // Wakes an opener that still waits for its answer, so it need not sit out its time-out.
        if (!stream->opened) {
            stream->openSem.release();
        }
    }
    // The loop's last pass ends within one receive time-out. The loop itself may drop the
    // last reference and end up here, on its own queue.
    if (!readQueue_.isCurrent()) {
        // The empty job comes after the loop in the queue, so this returns once the loop has ended
        // and no read is using the interface that is closed next.
        readQueue_.sync([] {});
    }
    if (pipes_.isOpen()) {
        if (!deviceLost_) {
            pipes_.clearStalls();
        }
        pipes_.closeInterface();
    }
}

void ADBUSBClient::drainCallbacks() {
    // From within a callback, waiting for the queue would mean waiting for itself, so the call
    // returns at once there.
    if (!streamCallbackQueue_.isCurrent()) {
        streamCallbackQueue_.sync([] {});
    }
}

} // namespace driftwell::usb
