#pragma once
// The USB operations the ADB transport needs, behind an interface of our own: list interfaces,
// open and claim one exclusively, read its endpoint descriptors, bulk transfers, clear a stall.
// libusb provides them on the desktop (libusb_backend.h); tests use an in-memory device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace driftwell::usb {

// A transfer or open status: 0 is success, the rest are libusb's error numbers, which every
// backend uses so that texts show the same values whichever backend made them.
using UsbStatus = std::int32_t;
inline constexpr UsbStatus kUsbSuccess = 0;
inline constexpr UsbStatus kUsbErrorIo = -1;
inline constexpr UsbStatus kUsbErrorInvalidParam = -2;
inline constexpr UsbStatus kUsbErrorAccess = -3;   // no permission to open the device
inline constexpr UsbStatus kUsbErrorNoDevice = -4; // the device is gone (unplugged)
inline constexpr UsbStatus kUsbErrorNotFound = -5;
inline constexpr UsbStatus kUsbErrorBusy = -6; // another process holds the interface
inline constexpr UsbStatus kUsbErrorTimeout = -7;
inline constexpr UsbStatus kUsbErrorOverflow = -8;
inline constexpr UsbStatus kUsbErrorPipe = -9; // the endpoint stalled
inline constexpr UsbStatus kUsbErrorInterrupted = -10;
inline constexpr UsbStatus kUsbErrorNoMem = -11;
inline constexpr UsbStatus kUsbErrorNotSupported = -12;
inline constexpr UsbStatus kUsbErrorOther = -99;

enum class UsbDirection : std::uint8_t { Out = 0, In = 1 };
enum class UsbTransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// One endpoint descriptor of an interface.
struct UsbEndpointInfo {
    std::uint8_t address = 0; // bEndpointAddress: number in the low bits, 0x80 set for IN
    UsbDirection direction = UsbDirection::Out;
    UsbTransferType transferType = UsbTransferType::Bulk;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};

// One interface of an attached device, as the bus lists it.
struct UsbInterfaceInfo {
    // Opaque to everyone but the backend that listed it; names the device and interface.
    std::string location;
    std::uint8_t interfaceNumber = 0;
    // The alternate setting the class triple below comes from: the first one that is an ADB
    // interface, else setting 0.
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    // Empty when the device has none (or it could not be read).
    std::string serial;
    std::string product;
};

// Which step of opening an interface failed.
enum class UsbOpenStep {
    OpenDevice,      // opening the device itself
    Claim,           // claiming the interface exclusively
    SelectInterface, // finding the interface or selecting its alternate setting
};

// An opened, exclusively claimed interface. Destroying it releases the claim and closes the
// device. A read, a write and clearHalt may run on different threads at the same time; two
// reads or two writes never do.
class UsbInterfaceHandle {
public:
    virtual ~UsbInterfaceHandle() = default;

    // The interface's endpoint descriptors in descriptor order (pipe number = index + 1).
    virtual std::vector<UsbEndpointInfo> endpoints(UsbStatus* status) = 0;

    // One bulk transfer on endpoint (its address). The time-out is the completion time-out:
    // the transfer fails with kUsbErrorTimeout when it has not completed in that time (libusb
    // has no separate no-data time-out). transferred/received is set in every case, also to
    // the bytes moved before a failure. A write of length 0 sends a zero-length packet.
    virtual UsbStatus bulkWrite(std::uint8_t endpoint, const unsigned char* data,
                                std::size_t length, std::size_t* transferred,
                                std::chrono::milliseconds timeout) = 0;
    virtual UsbStatus bulkRead(std::uint8_t endpoint, unsigned char* buffer, std::size_t capacity,
                               std::size_t* received, std::chrono::milliseconds timeout) = 0;

    // Clears a stall on the host side and sends CLEAR_FEATURE(ENDPOINT_HALT) to the device.
    virtual UsbStatus clearHalt(std::uint8_t endpoint) = 0;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;

    // Every interface of every attached device, ADB or not, in the order the bus lists them.
    // Empty with a non-zero status when the bus cannot be read.
    virtual std::vector<UsbInterfaceInfo> listInterfaces(UsbStatus* status) = 0;

    // Opens the device, claims the interface exclusively and selects its alternate setting.
    // Null on failure, with the status and the step that failed; nothing is held then.
    virtual std::unique_ptr<UsbInterfaceHandle>
    openInterface(const UsbInterfaceInfo& info, UsbStatus* status, UsbOpenStep* failedStep) = 0;
};

} // namespace driftwell::usb
