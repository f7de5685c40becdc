#pragma once
// One ADB stream of a USB connection, from its OPEN until it is closed or rejected: its two
// ids, its state and the callbacks that receive its data and its end.

#include "usb/usb_clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace driftwell::usb {

class ADBUSBStream {
public:
    using ChunkHandler = std::function<void(std::string bytes)>;
    using ClosedHandler = std::function<void()>;
    using ReceiveGate = std::function<bool()>;

    ADBUSBStream(std::uint32_t id, ChunkHandler chunkHandler, ClosedHandler closedHandler,
                 ReceiveGate receiveGate, std::shared_ptr<UsbClock> clock)
        : localId(id), onChunk(std::move(chunkHandler)), onClosed(std::move(closedHandler)),
          mayReceive(std::move(receiveGate)), openSem(std::move(clock)) {}

    // The device answered the OPEN with OKAY, or with CLSE.
    std::atomic<bool> opened = false;
    std::atomic<bool> openRejected = false;
    // This host's id (arg0 of what it sends), and the device's, learnt from its OKAY.
    const std::uint32_t localId;
    std::atomic<std::uint32_t> remoteId = 0;
    const ChunkHandler onChunk;
    const ClosedHandler onClosed;
    // Empty: every WRTE is acknowledged at once.
    const ReceiveGate mayReceive;
    // The opener waits on it; OKAY, CLSE and disconnect signal it.
    ClockSemaphore openSem;
};

} // namespace driftwell::usb
