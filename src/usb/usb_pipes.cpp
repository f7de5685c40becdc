#include "usb/usb_pipes.h"

#include <cstdio>
#include <thread>
#include <utility>

namespace driftwell::usb {

namespace {

constexpr std::uint8_t kClassVendorSpecific = 0xFF;
constexpr std::uint8_t kSubClassADB = 0x42;
constexpr std::uint8_t kProtocolADB = 0x01;

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

} // namespace

bool matchADBInterface(const UsbInterfaceInfo& info) {
    return info.interfaceClass == kClassVendorSpecific && info.interfaceSubClass == kSubClassADB &&
           info.interfaceProtocol == kProtocolADB;
}

std::string deviceDisplayString(std::string_view serial, std::string_view product) {
    if (product.empty()) {
        return std::string(serial);
    }
    std::string name(product);
    for (char& c : name) {
        if (c == '_') {
            c = ' ';
        }
    }
    std::string display(serial);
    display += " (";
    display += name;
    display += ')';
    return display;
}

std::vector<std::string> enumerateDevices(UsbBackend& backend, UsbStatus* status) {
    UsbStatus listed = kUsbSuccess;
    std::vector<std::string> devices;
    for (const UsbInterfaceInfo& info : backend.listInterfaces(&listed)) {
        if (matchADBInterface(info) && !info.serial.empty()) {
            devices.push_back(deviceDisplayString(info.serial, info.product));
        }
    }
    if (status != nullptr) {
        *status = listed;
    }
    return devices;
}

std::optional<UsbInterfaceInfo> findADBInterfaceForSerial(UsbBackend& backend,
                                                          std::string_view serial) {
    UsbStatus status = kUsbSuccess;
    for (UsbInterfaceInfo& info : backend.listInterfaces(&status)) {
        if (matchADBInterface(info) && info.serial == serial) {
            return std::move(info);
        }
    }
    return std::nullopt;
}

std::string statusHex(UsbStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x",
                  static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    return text;
}

std::string openFailureText(UsbStatus status, UsbOpenStep step) {
    // Without permission every step fails the same way, and the fix is the same.
    if (status == kUsbErrorAccess) {
        return std::string(kNoPermissionText);
    }
    switch (step) {
    case UsbOpenStep::OpenDevice:
        return "IOCreatePlugInInterfaceForService failed (" + statusHex(status) + ")";
    case UsbOpenStep::SelectInterface:
        return std::string(kQueryInterfaceFailedText);
    case UsbOpenStep::Claim:
        break;
    }
    // On Linux a running adb server is what usually holds the interface.
    if (status == kUsbErrorBusy) {
        return std::string(kHeldExclusivelyText);
    }
    return "USBInterfaceOpenSeize failed (" + statusHex(status) + ")";
}

UsbPipes::UsbPipes(std::shared_ptr<UsbBackend> backend, SleepFunction sleep)
    : backend_(std::move(backend)), sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    }
}

bool UsbPipes::openInterface(const UsbInterfaceInfo& info, std::string* error) {
    UsbStatus status = kUsbSuccess;
    UsbOpenStep step = UsbOpenStep::OpenDevice;
    std::unique_ptr<UsbInterfaceHandle> opened = backend_->openInterface(info, &status, &step);
    if (!opened) {
        setError(error, openFailureText(status == kUsbSuccess ? kUsbErrorOther : status, step));
        return false;
    }
    std::lock_guard lock(handleMutex_);
    handle_ = std::move(opened);
    return true;
}

bool UsbPipes::findBulkEndpointsWithError(std::string* error) {
    std::shared_ptr<UsbInterfaceHandle> open = handle();
    if (!open) {
        setError(error, std::string(kGetNumEndpointsFailedText));
        return false;
    }
    UsbStatus status = kUsbSuccess;
    std::vector<UsbEndpointInfo> endpoints = open->endpoints(&status);
    if (status != kUsbSuccess) {
        setError(error, std::string(kGetNumEndpointsFailedText));
        return false;
    }
    inPipe_ = 0;
    outPipe_ = 0;
    for (std::size_t index = 0; index < endpoints.size() && index < 255; ++index) {
        const UsbEndpointInfo& endpoint = endpoints[index];
        if (endpoint.transferType != UsbTransferType::Bulk) {
            continue;
        }
        const auto pipe = static_cast<std::uint8_t>(index + 1);
        if (endpoint.direction == UsbDirection::In && inPipe_ == 0) {
            inPipe_ = pipe;
            inAddress_ = endpoint.address;
        } else if (endpoint.direction == UsbDirection::Out && outPipe_ == 0) {
            outPipe_ = pipe;
            outAddress_ = endpoint.address;
            outMaxPacketSize_ = endpoint.maxPacketSize;
        }
    }
    if (inPipe_ == 0 || outPipe_ == 0) {
        setError(error, std::string(kBulkEndpointsNotFoundText));
        return false;
    }
    return true;
}

std::shared_ptr<UsbInterfaceHandle> UsbPipes::handle() const {
    std::lock_guard lock(handleMutex_);
    return handle_;
}

bool UsbPipes::isOpen() const {
    return handle() != nullptr;
}

void UsbPipes::clearStalls(UsbInterfaceHandle& open) {
    open.clearHalt(inAddress_);
    open.clearHalt(outAddress_);
}

void UsbPipes::clearStalls() {
    if (std::shared_ptr<UsbInterfaceHandle> open = handle()) {
        clearStalls(*open);
    }
}

void UsbPipes::closeInterface() {
    std::shared_ptr<UsbInterfaceHandle> released;
    {
        std::lock_guard lock(handleMutex_);
        released = std::move(handle_);
        handle_.reset();
    }
    // The last reference (ours, or a transfer's still under way) releases the claim.
}

template <typename Transfer>
UsbStatus UsbPipes::withStallRetry(UsbInterfaceHandle& open, Transfer transfer) {
    for (std::size_t stalls = 0;; ++stalls) {
        const UsbStatus status = transfer();
        if (status != kUsbErrorPipe) {
            return status;
        }
        clearStalls(open);
        sleep_(kStallRetrySleeps[stalls]);
        if (stalls + 1 == kStallRetrySleeps.size()) {
            return status;
        }
    }
}

UsbStatus UsbPipes::writePipeWithRetry(const void* bytes, std::size_t length) {
    std::shared_ptr<UsbInterfaceHandle> open = handle();
    if (!open || outPipe_ == 0) {
        return kUsbErrorNoDevice;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    auto writeAll = [&](std::size_t count) {
        std::size_t transferred = 0;
        const UsbStatus status =
            open->bulkWrite(outAddress_, data, count, &transferred, kWriteTimeout);
        if (status == kUsbSuccess && transferred != count) {
            return kUsbErrorIo;
        }
        return status;
    };
    const UsbStatus status = withStallRetry(*open, [&] { return writeAll(length); });
    if (status != kUsbSuccess || length == 0 || outMaxPacketSize_ == 0 ||
        length % outMaxPacketSize_ != 0) {
        return status;
    }
    // A transfer that fills its last packet exactly has no short packet to end it.
    return withStallRetry(*open, [&] { return writeAll(0); });
}

UsbStatus UsbPipes::readPipeWithRetry(void* buffer, std::size_t* size,
                                      std::chrono::milliseconds timeout) {
    std::shared_ptr<UsbInterfaceHandle> open = handle();
    if (!open || inPipe_ == 0) {
        return kUsbErrorNoDevice;
    }
    const std::size_t capacity = *size;
    auto* data = static_cast<unsigned char*>(buffer);
    std::size_t received = 0;
    const UsbStatus status = withStallRetry(*open, [&] {
        received = 0;
        return open->bulkRead(inAddress_, data, capacity, &received, timeout);
    });
    if (status != kUsbErrorPipe) {
        *size = received;
    }
    return status;
}

UsbStatus UsbPipes::readPipe(void* buffer, std::size_t* size, std::chrono::milliseconds timeout) {
    std::shared_ptr<UsbInterfaceHandle> open = handle();
    if (!open || inPipe_ == 0) {
        return kUsbErrorNoDevice;
    }
    std::size_t received = 0;
    const UsbStatus status =
        open->bulkRead(inAddress_, static_cast<unsigned char*>(buffer), *size, &received, timeout);
    *size = received;
    return status;
}

} // namespace driftwell::usb
