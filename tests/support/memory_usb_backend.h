#pragma once
// An in-memory USB bus for tests: devices whose ADB interface is served by a simulated device
// (or played by the test itself), with faults to inject: stalls, short and zero-byte reads,
// failed opens, unplugging.

#include "usb/usb_backend.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::simdevice {
class SimulatedDevice;
struct DeviceConfig;
} // namespace driftwell::simdevice

namespace driftwell::support {

class MemoryUsbDevice {
public:
    struct Interface {
        std::uint8_t interfaceClass = 0xFF;
        std::uint8_t interfaceSubClass = 0x42;
        std::uint8_t interfaceProtocol = 0x01;
        std::vector<usb::UsbEndpointInfo> endpoints;
    };
    // Bulk IN 0x81 and bulk OUT 0x01, 512-byte packets (USB 2.0 high speed).
    static std::vector<usb::UsbEndpointInfo> bulkEndpoints(std::uint16_t maxPacketSize = 512);

    // A device whose ADB interface is served by a simulated device built from config; its
    // serial and product name are the config's serial and model.
    static std::shared_ptr<MemoryUsbDevice> simulated(const simdevice::DeviceConfig& config);
    // A device with nothing behind it: the test plays the device with sendToHost() and
    // receiveFromHost().
    static std::shared_ptr<MemoryUsbDevice> scripted(std::string serial, std::string product);

    ~MemoryUsbDevice();
    MemoryUsbDevice(const MemoryUsbDevice&) = delete;
    MemoryUsbDevice& operator=(const MemoryUsbDevice&) = delete;

    const std::string& serial() const { return serial_; }
    const std::string& product() const { return product_; }
    // Null for a scripted device.
    simdevice::SimulatedDevice* simulatedDevice() const { return simulated_.get(); }

    // Before attaching: the interfaces the device offers (default: one ADB interface).
    void setInterfaces(std::vector<Interface> interfaces);
    const std::vector<Interface>& interfaces() const { return interfaces_; }

    // Faults; thread-safe, effective at once.
    // The next count transfers in that direction end with the stall status.
    void stallTransfers(usb::UsbDirection direction, int count);
    // Every IN transfer gives at most bytes (0 = no limit); the rest comes with the next one.
    void limitReadSize(std::size_t bytes);
    // The next count IN transfers succeed with 0 bytes.
    void zeroByteReads(int count);
    // Opening fails at step with status (e.g. busy at claim: another process holds it).
    void failOpen(usb::UsbStatus status, usb::UsbOpenStep step);
    // The endpoint descriptors cannot be read.
    void failEndpointQuery();
    // The device is gone: transfers fail with kUsbErrorNoDevice, blocked ones at once, the
    // bus no longer lists it and the simulated device's connection ends.
    void unplug();

    // Real time a read waits at most before it times out (default: the time-out asked for),
    // and a hook told the time-out of each read that timed out, so a test clock can move on.
    void setReadWaitLimit(std::chrono::milliseconds limit);
    void onReadTimeout(std::function<void(std::chrono::milliseconds)> hook);

    // Scripted devices: one IN transfer for the host; the next OUT transfer the host made
    // (a zero-length packet comes as an empty text), none when none came in time.
    void sendToHost(std::string transfer);
    std::optional<std::string> receiveFromHost(std::chrono::milliseconds timeout);

    // Observations.
    // Keep a copy of every OUT transfer (zero-length packets included) for hostTransfers().
    void recordHostTransfers(bool on);
    std::vector<std::string> hostTransfers() const;
    std::size_t zeroLengthPackets() const;
    // Endpoint addresses given to clearHalt, in call order.
    std::vector<std::uint8_t> clearedEndpoints() const;
    std::size_t opens() const;
    bool isOpen() const;
    bool isUnplugged() const;

private:
    class Handle;
    class DevicePipe;
    friend class MemoryUsbBackend;

    MemoryUsbDevice(std::string serial, std::string product,
                    std::unique_ptr<simdevice::SimulatedDevice> simulated);

    std::unique_ptr<usb::UsbInterfaceHandle> open(std::shared_ptr<MemoryUsbDevice> self,
                                                  std::size_t interfaceIndex,
                                                  usb::UsbStatus* status,
                                                  usb::UsbOpenStep* failedStep);
    void endSession(std::uint64_t session);

    usb::UsbStatus write(std::uint64_t session, const unsigned char* data, std::size_t length,
                         std::size_t* transferred);
    usb::UsbStatus read(std::uint64_t session, unsigned char* buffer, std::size_t capacity,
                        std::size_t* received, std::chrono::milliseconds timeout);
    usb::UsbStatus clearHalt(std::uint64_t session, std::uint8_t endpoint);
    // The simulated device's side of the current session.
    std::size_t deviceRead(std::uint64_t session, char* buffer, std::size_t capacity);
    bool deviceWrite(std::uint64_t session, std::string_view bytes);
    void deviceClose(std::uint64_t session);
    bool sessionLive(std::uint64_t session) const;

    const std::string serial_;
    const std::string product_;
    std::unique_ptr<simdevice::SimulatedDevice> simulated_;
    std::vector<Interface> interfaces_;

    mutable std::mutex mutex_;
    std::condition_variable hostReadable_;   // bytes for the host, or the session ended
    std::condition_variable deviceReadable_; // bytes for the device, or the session ended
    std::uint64_t session_ = 0;              // current session number; 0 = not open
    bool sessionClosed_ = false;
    bool unplugged_ = false;
    std::deque<std::string> toHost_;
    std::size_t toHostOffset_ = 0;
    std::deque<std::string> toDevice_;
    std::size_t toDeviceOffset_ = 0;
    int stallsIn_ = 0;
    int stallsOut_ = 0;
    std::size_t readLimit_ = 0;
    int zeroReads_ = 0;
    std::optional<std::pair<usb::UsbStatus, usb::UsbOpenStep>> openFailure_;
    bool endpointQueryFails_ = false;
    std::optional<std::chrono::milliseconds> readWaitLimit_;
    std::function<void(std::chrono::milliseconds)> readTimeoutHook_;
    bool recording_ = false;
    std::vector<std::string> hostTransfers_;
    std::size_t zeroLengthPackets_ = 0;
    std::vector<std::uint8_t> cleared_;
    std::size_t opens_ = 0;
};

class MemoryUsbBackend final : public usb::UsbBackend {
public:
    void attach(std::shared_ptr<MemoryUsbDevice> device);
    // Listing the bus fails with status from now on (0 = works again).
    void failListing(usb::UsbStatus status);

    std::vector<usb::UsbInterfaceInfo> listInterfaces(usb::UsbStatus* status) override;
    std::unique_ptr<usb::UsbInterfaceHandle> openInterface(const usb::UsbInterfaceInfo& info,
                                                           usb::UsbStatus* status,
                                                           usb::UsbOpenStep* failedStep) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<MemoryUsbDevice>> devices_;
    usb::UsbStatus listFailure_ = usb::kUsbSuccess;
};

} // namespace driftwell::support
