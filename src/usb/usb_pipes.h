#pragma once
// Finding ADB interfaces on the bus, opening one, locating its bulk endpoints, and the two
// transfer primitives with stall recovery that the packet layer writes and reads through.

#include "usb/usb_backend.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::usb {

inline constexpr std::string_view kHeldExclusivelyText =
    "USB interface is held exclusively. Quit Android Studio (or any tool that opened the device "
    "for debugging) and try again, or switch to TCP/Subprocess transport.";
inline constexpr std::string_view kNoPermissionText =
    "No permission to open the USB device. Allow your user to access Android devices (a udev "
    "rule for Android devices, and membership of the plugdev group), then reconnect the "
    "device and try again, or switch to TCP/Subprocess transport.";
inline constexpr std::string_view kQueryInterfaceFailedText =
    "QueryInterface(IOUSBInterfaceInterfaceID300) failed";
inline constexpr std::string_view kGetNumEndpointsFailedText = "GetNumEndpoints failed";
inline constexpr std::string_view kBulkEndpointsNotFoundText =
    "Bulk IN/OUT endpoints not found on this interface";

// Completion time-out of every write.
inline constexpr std::chrono::milliseconds kWriteTimeout{5000};
// Sleeps after the first to fourth stall in a row; after the fourth the stall is returned.
inline constexpr std::array<std::chrono::milliseconds, 4> kStallRetrySleeps{
    std::chrono::milliseconds{50}, std::chrono::milliseconds{150}, std::chrono::milliseconds{250},
    std::chrono::milliseconds{350}};

// Class 0xFF (vendor specific), subclass 0x42, protocol 0x01.
bool matchADBInterface(const UsbInterfaceInfo& info);
// "SERIAL (Product Name)" with the product's underscores as blanks; the serial alone when the
// product is empty.
std::string deviceDisplayString(std::string_view serial, std::string_view product);
// One display string per ADB interface with a serial, in bus order; duplicates kept. Empty
// when nothing is attached or the bus cannot be read; status (when given) tells which.
std::vector<std::string> enumerateDevices(UsbBackend& backend, UsbStatus* status = nullptr);
// The first ADB interface whose serial equals serial exactly, or none.
std::optional<UsbInterfaceInfo> findADBInterfaceForSerial(UsbBackend& backend,
                                                          std::string_view serial);
// The text for an open that failed with status at step.
std::string openFailureText(UsbStatus status, UsbOpenStep step);
// "0x%x" of the status as an unsigned 32-bit number.
std::string statusHex(UsbStatus status);

// The USB side of one connection: the claimed interface, its two bulk pipes and the transfers.
// Transfers may run on several threads (one reader, one writer, clearStalls); closeInterface()
// may come while one is under way: the interface is then released when that transfer ends.
// Transfers on a closed (or never opened) interface fail with kUsbErrorNoDevice.
class UsbPipes {
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    // sleep defaults to sleeping the calling thread; tests pass one that records.
    explicit UsbPipes(std::shared_ptr<UsbBackend> backend, SleepFunction sleep = {});
    UsbPipes(const UsbPipes&) = delete;
    UsbPipes& operator=(const UsbPipes&) = delete;

    bool openInterface(const UsbInterfaceInfo& info, std::string* error);
    bool findBulkEndpointsWithError(std::string* error);

    // Writes length bytes to the OUT pipe (5 s), then a zero-length packet when length is a
    // non-zero multiple of the pipe's maximum packet size: devices wait for it otherwise.
    UsbStatus writePipeWithRetry(const void* bytes, std::size_t length);
    // Reads into buffer from the IN pipe. *size is the capacity on entry and the bytes received
    // afterwards, except after the final stall, when it is left unchanged.
    UsbStatus readPipeWithRetry(void* buffer, std::size_t* size, std::chrono::milliseconds timeout);
    // One plain read from the IN pipe without stall recovery (payload bodies).
    UsbStatus readPipe(void* buffer, std::size_t* size, std::chrono::milliseconds timeout);

    // Clears the stall on the IN pipe, then on the OUT pipe.
    void clearStalls();
    // Releases the claim and closes the device. Idempotent.
    void closeInterface();

    bool isOpen() const;
    std::uint8_t inPipe() const { return inPipe_; }
    std::uint8_t outPipe() const { return outPipe_; }
    std::uint16_t outMaxPacketSize() const { return outMaxPacketSize_; }

private:
    std::shared_ptr<UsbInterfaceHandle> handle() const;
    void clearStalls(UsbInterfaceHandle& handle);
    template <typename Transfer>
    UsbStatus withStallRetry(UsbInterfaceHandle& handle, Transfer transfer);

    std::shared_ptr<UsbBackend> backend_;
    SleepFunction sleep_;
    mutable std::mutex handleMutex_;
    std::shared_ptr<UsbInterfaceHandle> handle_;
    std::uint8_t inPipe_ = 0;
    std::uint8_t outPipe_ = 0;
    std::uint8_t inAddress_ = 0;
    std::uint8_t outAddress_ = 0;
    std::uint16_t outMaxPacketSize_ = 0;
};

} // namespace driftwell::usb
