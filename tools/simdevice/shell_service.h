#pragma once
// The programs of the simulated device's shell (logcat, ps, getprop, echo, export) and the
// flow-controlled stream they write their output to.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace driftwell::simdevice {

class SimulatedDevice;

// One open stream, seen from the service that writes to it.
class StreamOutput {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~StreamOutput() = default;

    // Sends bytes as data packets of at most maxPayload() bytes, each one only after the host
    // acknowledged the one before. False once the stream or its connection has closed.
    virtual bool send(std::string_view bytes) = 0;
    virtual std::size_t maxPayload() const = 0;
    // Waits until deadline; false as soon as the stream closes.
    virtual bool waitUntil(Clock::time_point deadline) = 0;
    virtual bool isClosed() const = 0;

    // Faults. Sends the header of one data packet carrying bytes but only part of its payload,
    // then drops the device's whole connection.
    virtual void cutConnectionMidPacket(std::string_view bytes) = 0;
    // Sends bytes that are not a packet, between two packets; false once the link is broken.
    virtual bool sendGarbage() = 0;
};

// A shell command line, checked when the stream is opened and run on the stream's thread.
class ShellService {
public:
    virtual ~ShellService() = default;

    // Null, with the reason, when the line asks for something the device does not offer;
    // the host's OPEN is then refused.
    static std::unique_ptr<ShellService>
    compile(std::string_view commandLine, SimulatedDevice& device, std::string* error = nullptr);

    // Writes the output; the caller closes the stream when this returns.
    virtual void run(StreamOutput& output) = 0;
};

} // namespace driftwell::simdevice
