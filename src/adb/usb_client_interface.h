#pragma once
// What the connection manager needs of a direct-USB connection to a device, and of the factory
// that finds devices and opens such connections. The USB module implements both; tests fake them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

// One open, authenticated connection. Every call may block; the manager makes them on background
// threads, except disconnect(), which it also calls on the main thread.
class USBClientInterface {
public:
    using ChunkHandler = std::function<void(std::string bytes)>;
    using ClosedHandler = std::function<void()>;
    // Asked after each piece is handed over: false holds the device's next write back (the ADB
    // stream's acknowledgement waits) until it says true again.
    using ReceiveGate = std::function<bool()>;

    // Must disconnect when the client is still open.
    virtual ~USBClientInterface() = default;

    // Opens a shell stream running command. A non-zero stream number when the device accepted
    // it, else 0 with the reason in error. Afterwards onChunk receives every piece of the output
    // in order, on a background thread, and onClosed runs once when the stream ends. mayReceive,
    // when given, paces the device as above.
    virtual std::uint32_t openShell(std::string_view command, ChunkHandler onChunk,
                                    ClosedHandler onClosed, ReceiveGate mayReceive,
                                    std::string* error) = 0;
    // The whole output of command, or none with the reason in error.
    virtual std::optional<std::string> runShellCollect(std::string_view command,
                                                       std::string* error) = 0;
    // Closes the connection and all its streams; no callback of a stream runs after it returns.
    // Safe on a client whose stream failed to open, and safe to call twice.
    virtual void disconnect() = 0;
    // Any thread: every runShellCollect and openShell under way ends at once with an error, and
    // later ones fail at once. Streams already open go on. For an owner that goes away.
    virtual void cancelRequests() {}
};

class USBClientFactory {
public:
    virtual ~USBClientFactory() = default;

    // Display names ("SERIAL (Product)" or "SERIAL") of the ADB-capable USB devices attached
    // now; none when the bus cannot be read.
    virtual std::optional<std::vector<std::string>> enumerateDevices() = 0;
    // An open, authenticated client for the device with this serial, or null with a message in
    // error.
    virtual std::shared_ptr<USBClientInterface> connectToSerial(std::string_view serial,
                                                                std::string* error) = 0;
};

} // namespace driftwell::adb
