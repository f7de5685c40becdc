#pragma once
// The USB backend over libusb-1.0: the desktop's real bus.

#include "usb/usb_backend.h"

#include <cstddef>
#include <memory>
#include <string>

namespace driftwell::usb {

// The text of a USB string descriptor (bLength, bDescriptorType 3, UTF-16LE) as UTF-8; unpaired
// surrogates and NULs are dropped. Empty when it is not a string descriptor.
std::string utf8FromStringDescriptor(const unsigned char* descriptor, std::size_t length);

class LibusbBackend final : public UsbBackend {
public:
    LibusbBackend();
    ~LibusbBackend() override;
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    std::vector<UsbInterfaceInfo> listInterfaces(UsbStatus* status) override;
    std::unique_ptr<UsbInterfaceHandle> openInterface(const UsbInterfaceInfo& info,
                                                      UsbStatus* status,
                                                      UsbOpenStep* failedStep) override;

    // What libusb_init answered (0 when the library is usable).
    UsbStatus initStatus() const;

private:
    struct Context;
    std::shared_ptr<Context> context_;
};

} // namespace driftwell::usb
