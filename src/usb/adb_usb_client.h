#pragma once
// One direct USB connection to an Android device: the ADB packet protocol over the bulk pipes,
// the handshake with key authentication, the read loop and the shell streams opened on it.

#include "usb/adb_packet.h"
#include "usb/adb_usb_stream.h"
#include "usb/usb_backend.h"
#include "usb/usb_clock.h"
#include "usb/usb_pipes.h"

#include "base/serial_queue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::usb {

struct ADBUSBTimeouts {
    using ms = std::chrono::milliseconds;
    ms handshake{90000};
    ms handshakeReceive{3000};
    ms drainReceive{50};
    ms endpointReset{80};
    // Also bounds how long disconnect() waits for the read loop to notice.
    ms readLoopReceive{1000};
    ms open{5000};
    // A whole shell command's output (the process list, logcat -c).
    ms collect{10000};
};

struct ADBUSBOptions {
    std::shared_ptr<UsbBackend> backend;
    // Null: the system clock.
    std::shared_ptr<UsbClock> clock;
    // The directory holding .android/adbkey and .android/adbkey.pub; none: the user's home.
    std::optional<std::string> home;
    ADBUSBTimeouts timeouts;
};

class ADBUSBClient : public std::enable_shared_from_this<ADBUSBClient> {
    struct Passkey {};

public:
    using ChunkHandler = ADBUSBStream::ChunkHandler;
    using ClosedHandler = ADBUSBStream::ClosedHandler;
    using ReceiveGate = ADBUSBStream::ReceiveGate;

    // How often a held-back acknowledgement asks its gate again.
    static constexpr std::chrono::milliseconds kReceiveGateCheck{2};

    static constexpr std::string_view kSystemIdentity = "host::features=shell_v2,cmd";
    static constexpr std::uint32_t kMaxSignatures = 4;
    static constexpr std::size_t kDrainPackets = 32;

    // Display names of the ADB interfaces attached now; empty when there are none.
    static std::vector<std::string> enumerateDevices(UsbBackend& backend);
    // An open, authenticated client with its read loop running, or null with the reason.
    static std::shared_ptr<ADBUSBClient>
    connectToSerial(std::string_view serial, ADBUSBOptions options, std::string* error = nullptr);
    // A client with nothing opened yet (connectToSerial's first step).
    static std::shared_ptr<ADBUSBClient> create(ADBUSBOptions options);

    ADBUSBClient(Passkey, ADBUSBOptions options);
    // Disconnects.
    ~ADBUSBClient();
    ADBUSBClient(const ADBUSBClient&) = delete;
    ADBUSBClient& operator=(const ADBUSBClient&) = delete;

    // One whole packet, header then payload; thread-safe.
    bool sendCommand(std::uint32_t command, std::uint32_t arg0, std::uint32_t arg1,
                     std::string_view payload, std::string* error = nullptr);
    // One packet; payload is none when it has no data. One reader at a time.
    bool recvCommand(ADBPacketHeader& header, std::optional<std::string>& payload,
                     std::chrono::milliseconds timeout, std::string* error = nullptr);
    bool performHandshake(std::string* error = nullptr);
    bool sendPublicKey(std::string* error = nullptr);
    void startReadLoop();
    void dispatchPacket(const ADBPacketHeader& header, std::optional<std::string> payload);

    // A shell stream running command: its local id, or 0 with the reason.
    std::uint32_t openShell(std::string_view command, ChunkHandler onChunk, ClosedHandler onClosed,
                            std::string* error = nullptr);
    // The same, with the device's writes paced by mayReceive: each WRTE is acknowledged once its
    // data was handed to onChunk and mayReceive says true, so a slow consumer slows the device
    // instead of filling the memory.
    std::uint32_t openShell(std::string_view command, ChunkHandler onChunk, ClosedHandler onClosed,
                            ReceiveGate mayReceive, std::string* error);
    // The whole output of command, or none (with the reason, except for output that is not
    // UTF-8).
    std::optional<std::string> runShellCollect(std::string_view command,
                                               std::string* error = nullptr);
    void closeStream(std::uint32_t localId);
    // Any thread: every openShell and runShellCollect waiting for the device ends at once with
    // "Cancelled", and later ones fail so at once. Streams already open go on.
    void cancelRequests();
    // Ends every stream and the connection. Safe to call again and on a client that never
    // connected; not from the read loop.
    void disconnect();
    // Waits until the stream callbacks queued so far have run (not from a callback).
    void drainCallbacks();
    bool isConnected() const { return connected_; }

    UsbPipes& pipes() { return pipes_; }
    const ADBUSBTimeouts& timeouts() const { return options_.timeouts; }

private:
    // The receive with the transfer status of a failed read (kUsbSuccess for a bad packet).
    bool receive(ADBPacketHeader& header, std::optional<std::string>& payload,
                 std::chrono::milliseconds timeout, UsbStatus* status, std::string* error);
    void readLoop();
    // The device went away: the streams end as if the device had closed them.
    void endStreamsAfterDeviceLost();
    // Empties the stream table under its lock and gives what it held.
    std::map<std::uint32_t, std::shared_ptr<ADBUSBStream>> takeAllStreams();
    std::string home() const;
    // From the stream callback queue, after stream's chunk was handed over.
    void acknowledgeWhenReceiving(const std::shared_ptr<ADBUSBStream>& stream);
    bool isOpenStream(const std::shared_ptr<ADBUSBStream>& stream);
    // Waits for sem like acquireFor, unless the requests are or get cancelled (cancelled says
    // so); true only for an answer in time.
    bool awaitAnswer(ClockSemaphore& sem, std::chrono::milliseconds timeout, bool* cancelled);

    ADBUSBOptions options_;
    std::shared_ptr<UsbClock> clock_;
    UsbPipes pipes_; // iface, inPipe, outPipe
    std::atomic<bool> connected_ = false;
    std::map<std::uint32_t, std::shared_ptr<ADBUSBStream>> streams_;
    std::mutex idLock_;
    std::uint32_t nextLocalId_ = 1;
    std::mutex writeLock_;
    std::mutex streamsLock_;
    std::atomic<bool> readLoopRunning_ = false;
    std::atomic<bool> deviceLost_ = false;
    // The semaphores that requests wait on now, so a cancel can wake them.
    std::mutex requestsLock_;
    bool requestsCancelled_ = false;
    std::set<ClockSemaphore*> requestWaits_;
    // A packet whose header came but whose payload had not all come when the read timed out:
    // the next receive goes on with it, so a slow payload never puts the stream out of step.
    // Used by the one reader only.
    std::optional<ADBPacketHeader> partialHeader_;
    std::string partialPayload_;
    std::size_t partialFilled_ = 0;
    // Destroyed first: a running callback or loop pass finishes before the members above go.
    // Held-back acknowledgements wait on a queue of their own, so that the other streams'
    // callbacks (a process list being collected) go on meanwhile.
    base::SerialQueue pacingQueue_{"com.orvanta.logcat.usb.pace"};
    base::SerialQueue streamCallbackQueue_{"com.orvanta.logcat.usb.stream"};
    base::SerialQueue readQueue_{"com.orvanta.logcat.usb.read"};
};

} // namespace driftwell::usb
