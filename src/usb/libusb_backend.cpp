/*
 * Lists the USB interfaces that libusb can see and opens one of them for bulk transfers. Listing
 * gives each interface a location string built from its device's bus, ports and address; opening
 * walks a fresh device list, rebuilds those strings and takes the device whose string matches, so
 * a list entry stays usable without holding any libusb object. An opened interface is a handle
 * that owns its claim and its device handle, and shares the libusb context with the backend.
 * libusb's status codes go back to the caller as they are, next to an empty or null result on
 * failure.
 */
#include "usb/libusb_backend.h"

#include "base/utf8.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace driftwell::usb {

// Statuses pass through unchanged, so ours must be libusb's.
static_assert(
    kUsbSuccess == LIBUSB_SUCCESS && kUsbErrorIo == LIBUSB_ERROR_IO &&
    kUsbErrorInvalidParam == LIBUSB_ERROR_INVALID_PARAM && kUsbErrorAccess == LIBUSB_ERROR_ACCESS &&
    kUsbErrorNoDevice == LIBUSB_ERROR_NO_DEVICE && kUsbErrorNotFound == LIBUSB_ERROR_NOT_FOUND &&
    kUsbErrorBusy == LIBUSB_ERROR_BUSY && kUsbErrorTimeout == LIBUSB_ERROR_TIMEOUT &&
    kUsbErrorOverflow == LIBUSB_ERROR_OVERFLOW && kUsbErrorPipe == LIBUSB_ERROR_PIPE &&
    kUsbErrorInterrupted == LIBUSB_ERROR_INTERRUPTED && kUsbErrorNoMem == LIBUSB_ERROR_NO_MEM &&
    kUsbErrorNotSupported == LIBUSB_ERROR_NOT_SUPPORTED && kUsbErrorOther == LIBUSB_ERROR_OTHER);

namespace {

// Matches the vendor-specific class 0xFF with subclass 0x42 and protocol 1, the triple by which
// ADB interfaces are recognised. All three must match, since class 0xFF alone is shared by many
// unrelated devices.
bool isADBSetting(const libusb_interface_descriptor& setting) {
    return setting.bInterfaceClass == 0xFF && setting.bInterfaceSubClass == 0x42 &&
           setting.bInterfaceProtocol == 0x01;
}

// A string descriptor by index, in the device's first language; empty on failure.
std::string readStringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
    // In USB descriptors index 0 means that the device has no such string; asking for it would
    // return the language list instead.
    if (index == 0) {
        return {};
    }
    unsigned char buffer[256];
    // Descriptor 0 lists the languages.
    int length = libusb_get_string_descriptor(handle, 0, 0, buffer, sizeof buffer);
    // Two header bytes and one two-byte language id are the least that is usable. The signed
    // comparison also catches libusb's negative error codes.
    if (length < 4) {
        return {};
    }
    // The id is little-endian: bytes 0x09 0x04 give 0x0409.
    const auto language = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
    length = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    // A negative length must be stopped here, before the cast to size_t turns it into a huge one.
    if (length < 2) {
        return {};
    }
    return utf8FromStringDescriptor(buffer, static_cast<std::size_t>(length));
}

// "2-1.4": the device's name under /sys/bus/usb/devices.
std::string sysfsName(libusb_device* device) {
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    // 0 means the device has no port path, as for a root hub, and a negative count is an error.
    // Both give an empty name, which readSysfsAttribute answers with an empty value.
    if (count <= 0) {
        return {};
    }
    std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            name += '.';
        }
        name += std::to_string(ports[i]);
    }
    return name;
}

// Gives the first line of the attribute, or nothing when the file can't be read, which is also the
// outcome on systems without sysfs. Invalid UTF-8 is dropped because the bytes come from the
// device.
std::string readSysfsAttribute(const std::string& device, const char* attribute) {
    if (device.empty()) {
        return {};
    }
    std::ifstream file("/sys/bus/usb/devices/" + device + "/" + attribute);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return {};
    }
    return base::dropInvalidUtf8(line);
}

// Bus, port path and address: a re-plugged device gets a new address, so a stale location
// does not open whatever now sits on the same port.
std::string deviceLocation(libusb_device* device) {
    // Device 7 on bus 2, port 1.4, gives "2-1.4@7/2". The bus is repeated at the end because the
    // port path can be empty, and an address is unique only within its bus.
    return sysfsName(device) + "@" + std::to_string(libusb_get_device_address(device)) + "/" +
           std::to_string(libusb_get_bus_number(device));
}

// Interface 1 with setting 0 on that device gives "2-1.4@7/2:1.0". Listing and opening both build
// the string here and compare it whole, so a change of format must stay common to both.
std::string interfaceLocation(const std::string& device, int interfaceNumber, int setting) {
    return device + ":" + std::to_string(interfaceNumber) + "." + std::to_string(setting);
}

// Owns one configuration descriptor: the active one, or the first one when the active one can't be
// had, for instance on an unconfigured device. config is null when both reads fail, so users must
// check it. Pointers into the descriptor die with this object.
struct ConfigDescriptor {
    libusb_config_descriptor* config = nullptr;
    explicit ConfigDescriptor(libusb_device* device) {
        if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
            // Reset so that the destructor frees only a descriptor that was really obtained.
            config = nullptr;
            if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
                config = nullptr;
            }
        }
    }
    ~ConfigDescriptor() {
        if (config != nullptr) {
            libusb_free_config_descriptor(config);
        }
    }
    ConfigDescriptor(const ConfigDescriptor&) = delete;
    ConfigDescriptor& operator=(const ConfigDescriptor&) = delete;
};

// Owns libusb's device list. A negative count is libusb's error code, kept for the caller to
// report.
struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    explicit DeviceList(libusb_context* context) {
        count = libusb_get_device_list(context, &devices);
        if (count < 0) {
            devices = nullptr;
        }
    }
    ~DeviceList() {
        if (devices != nullptr) {
            // The 1 also drops the list's reference on each device, so a device pointer taken from
            // the list must not be used after it unless something else, such as an open handle,
            // holds a reference.
            libusb_free_device_list(devices, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

} // namespace

// Decodes a string descriptor: a length byte, a type byte, then UTF-16LE units. Units that can't
// be decoded are left out rather than failing the whole string.
std::string utf8FromStringDescriptor(const unsigned char* descriptor, std::size_t length) {
    if (length < 2 || descriptor[1] != LIBUSB_DT_STRING) {
        return {};
    }
    // The descriptor's own length byte may be larger than what was received, or smaller, so the
    // lesser of the two bounds every read below.
    const std::size_t end = std::min<std::size_t>(length, descriptor[0]);
    auto unitAt = [&](std::size_t at) {
        return static_cast<char32_t>(descriptor[at] | (descriptor[at + 1] << 8));
    };
    std::string text;
    // Needs both bytes of a unit within the bound, so an odd last byte is ignored.
    for (std::size_t at = 2; at + 1 < end; at += 2) {
        const char32_t unit = unitAt(at);
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < end) {
            const char32_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                base::appendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), text);
                // Steps over the low half; the loop's own increment then passes the high half.
                at += 2;
            }
            // A high half with no low half after it is dropped alone; the unit that follows is
            // decoded on its own in the next pass.
            continue;
        }
        // Catches a stray low half, a high half in the last position, and NUL units such as
        // padding.
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0) {
            continue;
        }
        base::appendCodePoint(unit, text);
    }
    return text;
}

// Owns the libusb context and remembers how its initialisation went. It is shared by the backend
// and its open handles, so libusb_exit runs after the last of them is gone.
struct LibusbBackend::Context {
    libusb_context* context = nullptr;
    int initStatus = LIBUSB_SUCCESS;
    Context() {
        initStatus = libusb_init(&context);
        if (initStatus != LIBUSB_SUCCESS) {
            context = nullptr;
        }
    }
    ~Context() {
        if (context != nullptr) {
            libusb_exit(context);
        }
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

namespace {

// One claimed interface on an open device. It takes over handle from openInterface, already
// claimed and with its setting selected.
class LibusbInterfaceHandle final : public UsbInterfaceHandle {
public:
    LibusbInterfaceHandle(std::shared_ptr<void> context, libusb_device_handle* handle,
                          int interfaceNumber, int setting)
        : context_(std::move(context)), handle_(handle), interfaceNumber_(interfaceNumber),
          setting_(setting) {}
    ~LibusbInterfaceHandle() override {
        // The claim must be released while the handle is still open. context_ is destroyed after
        // this body, so the context outlives the close.
        libusb_release_interface(handle_, interfaceNumber_);
        libusb_close(handle_);
    }
    LibusbInterfaceHandle(const LibusbInterfaceHandle&) = delete;
    LibusbInterfaceHandle& operator=(const LibusbInterfaceHandle&) = delete;

    std::vector<UsbEndpointInfo> endpoints(UsbStatus* status) override {
        std::vector<UsbEndpointInfo> result;
        ConfigDescriptor descriptor(libusb_get_device(handle_));
        // A null config is passed on and comes back as a null setting, so one check covers both
        // failures. The result points into descriptor, which therefore has to live until the loop
        // is done.
        const libusb_interface_descriptor* setting = findSetting(descriptor.config);
        if (setting == nullptr) {
            *status = LIBUSB_ERROR_NOT_FOUND;
            return result;
        }
        for (int i = 0; i < setting->bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = setting->endpoint[i];
            UsbEndpointInfo info;
            info.address = endpoint.bEndpointAddress;
            // The top bit of the address gives the direction: 0x81 is IN endpoint 1, 0x01 is OUT
            // endpoint 1.
            info.direction = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0
                                 ? UsbDirection::In
                                 : UsbDirection::Out;
            // The low two bits hold the transfer type; the cast relies on UsbTransferType using
            // the descriptor's numbering.
            info.transferType = static_cast<UsbTransferType>(endpoint.bmAttributes & 0x03);
            info.maxPacketSize = endpoint.wMaxPacketSize;
            info.interval = endpoint.bInterval;
            result.push_back(info);
        }
        *status = kUsbSuccess;
        return result;
    }

    UsbStatus bulkWrite(std::uint8_t endpoint, const unsigned char* data, std::size_t length,
                        std::size_t* transferred, std::chrono::milliseconds timeout) override {
        // libusb has one non-const buffer parameter for both directions; for an OUT endpoint it
        // only reads from it.
        return transfer(endpoint, const_cast<unsigned char*>(data), length, transferred, timeout);
    }

    UsbStatus bulkRead(std::uint8_t endpoint, unsigned char* buffer, std::size_t capacity,
                       std::size_t* received, std::chrono::milliseconds timeout) override {
        return transfer(endpoint, buffer, capacity, received, timeout);
    }

    UsbStatus clearHalt(std::uint8_t endpoint) override {
        return libusb_clear_halt(handle_, endpoint);
    }

private:
    // Compares the numbers in the descriptors instead of using them as array indexes, since
    // interface numbers need not be contiguous or in order.
    const libusb_interface_descriptor* findSetting(const libusb_config_descriptor* config) const {
        if (config == nullptr) {
            return nullptr;
        }
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& interface = config->interface[i];
            for (int s = 0; s < interface.num_altsetting; ++s) {
                const libusb_interface_descriptor& setting = interface.altsetting[s];
                if (setting.bInterfaceNumber == interfaceNumber_ &&
                    setting.bAlternateSetting == setting_) {
                    return &setting;
                }
            }
        }
        return nullptr;
    }

    UsbStatus transfer(std::uint8_t endpoint, unsigned char* data, std::size_t length,
                       std::size_t* moved, std::chrono::milliseconds timeout) {
        *moved = 0;
        // libusb takes the length as an int, so a larger one would be mangled by the cast below.
        if (length > static_cast<std::size_t>(INT_MAX)) {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        int count = 0;
        // libusb waits for completion only; 0 would mean "no time-out".
        const auto milliseconds = static_cast<unsigned>(std::max<long long>(1, timeout.count()));
        // A transfer that fails, a timed-out one above all, may still have moved some bytes. The
        // count is therefore reported whatever the status is, and callers have to look at both.
        const int status = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length),
                                                &count, milliseconds);
        *moved = count > 0 ? static_cast<std::size_t>(count) : 0;
        return status;
    }

    // Never read; held so that the context exists for as long as handle_ does.
    std::shared_ptr<void> context_;
    libusb_device_handle* handle_;
    int interfaceNumber_;
    int setting_;
};

} // namespace

// A failed initialisation doesn't throw: it is kept in the context, and listing and opening then
// return its status.
LibusbBackend::LibusbBackend() : context_(std::make_shared<Context>()) {}

LibusbBackend::~LibusbBackend() = default;

UsbStatus LibusbBackend::initStatus() const {
    return context_->initStatus;
}

std::vector<UsbInterfaceInfo> LibusbBackend::listInterfaces(UsbStatus* status) {
    std::vector<UsbInterfaceInfo> result;
    if (context_->context == nullptr) {
        *status = context_->initStatus;
        return result;
    }
    DeviceList list(context_->context);
    if (list.count < 0) {
        *status = static_cast<UsbStatus>(list.count);
        return result;
    }
    *status = kUsbSuccess;
    for (ssize_t d = 0; d < list.count; ++d) {
        libusb_device* device = list.devices[d];
        libusb_device_descriptor deviceDescriptor{};
        // A device whose descriptors can't be read is left out, and the listing as a whole still
        // counts as a success.
        if (libusb_get_device_descriptor(device, &deviceDescriptor) != LIBUSB_SUCCESS) {
            continue;
        }
        ConfigDescriptor descriptor(device);
        if (descriptor.config == nullptr) {
            continue;
        }
        const std::string location = deviceLocation(device);
        // Marks where this device's entries begin, so that its strings can be filled in once they
        // are known.
        const std::size_t first = result.size();
        bool anyADB = false;
        for (int i = 0; i < descriptor.config->bNumInterfaces; ++i) {
            const libusb_interface& interface = descriptor.config->interface[i];
            if (interface.num_altsetting <= 0) {
                continue;
            }
            // Each interface yields one entry: its first ADB setting if it has one, otherwise the
            // first setting listed.
            const libusb_interface_descriptor* chosen = &interface.altsetting[0];
            for (int s = 0; s < interface.num_altsetting; ++s) {
                if (isADBSetting(interface.altsetting[s])) {
                    chosen = &interface.altsetting[s];
                    break;
                }
            }
            anyADB = anyADB || isADBSetting(*chosen);
            UsbInterfaceInfo info;
            info.location =
                interfaceLocation(location, chosen->bInterfaceNumber, chosen->bAlternateSetting);
            info.interfaceNumber = chosen->bInterfaceNumber;
            info.alternateSetting = chosen->bAlternateSetting;
            info.interfaceClass = chosen->bInterfaceClass;
            info.interfaceSubClass = chosen->bInterfaceSubClass;
            info.interfaceProtocol = chosen->bInterfaceProtocol;
            result.push_back(std::move(info));
        }
        // Only ADB devices are opened to read their strings.
        if (!anyADB) {
            continue;
        }
        std::string serial;
        std::string product;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(device, &handle) == LIBUSB_SUCCESS) {
            serial = readStringDescriptor(handle, deviceDescriptor.iSerialNumber);
            product = readStringDescriptor(handle, deviceDescriptor.iProduct);
            libusb_close(handle);
        }
        // Without permission to open it the device is still listed, from sysfs.
        const std::string name = sysfsName(device);
        // Each string falls back on its own, so this also helps when the device opened but gave no
        // serial.
        if (serial.empty()) {
            serial = readSysfsAttribute(name, "serial");
        }
        if (product.empty()) {
            product = readSysfsAttribute(name, "product");
        }
        for (std::size_t i = first; i < result.size(); ++i) {
            result[i].serial = serial;
            result[i].product = product;
        }
    }
    return result;
}

// Finds the device again by location, then opens it, claims the interface and selects the setting.
// failedStep is set ahead of each step, so on an early return it names the one that failed; after
// a success it has no meaning. Each failure path undoes the steps before it.
std::unique_ptr<UsbInterfaceHandle> LibusbBackend::openInterface(const UsbInterfaceInfo& info,
                                                                 UsbStatus* status,
                                                                 UsbOpenStep* failedStep) {
    *failedStep = UsbOpenStep::OpenDevice;
    if (context_->context == nullptr) {
        *status = context_->initStatus;
        return nullptr;
    }
    DeviceList list(context_->context);
    if (list.count < 0) {
        *status = static_cast<UsbStatus>(list.count);
        return nullptr;
    }
    libusb_device* device = nullptr;
    for (ssize_t d = 0; d < list.count && device == nullptr; ++d) {
        // An unplugged or re-plugged device matches nothing, because its address is part of the
        // string, and ends as LIBUSB_ERROR_NO_DEVICE.
        if (interfaceLocation(deviceLocation(list.devices[d]), info.interfaceNumber,
                              info.alternateSetting) == info.location) {
            device = list.devices[d];
        }
    }
    if (device == nullptr) {
        *status = LIBUSB_ERROR_NO_DEVICE;
        return nullptr;
    }
    libusb_device_handle* handle = nullptr;
    *status = libusb_open(device, &handle);
    if (*status != LIBUSB_SUCCESS) {
        return nullptr;
    }
    // Not every platform has kernel drivers to detach; failure here is harmless.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    *failedStep = UsbOpenStep::Claim;
    *status = libusb_claim_interface(handle, info.interfaceNumber);
    if (*status != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return nullptr;
    }
    // Setting 0 is an interface's default, so no request is sent for it. Another setting can be
    // selected only after the claim.
    if (info.alternateSetting != 0) {
        *failedStep = UsbOpenStep::SelectInterface;
        *status =
            libusb_set_interface_alt_setting(handle, info.interfaceNumber, info.alternateSetting);
        if (*status != LIBUSB_SUCCESS) {
            libusb_release_interface(handle, info.interfaceNumber);
            libusb_close(handle);
            return nullptr;
        }
    }
    *status = kUsbSuccess;
    // Shares ownership with context_ under a void type, so the returned handle may outlive the
    // backend.
    std::shared_ptr<void> keepAlive(context_, context_.get());
    return std::make_unique<LibusbInterfaceHandle>(std::move(keepAlive), handle,
                                                   info.interfaceNumber, info.alternateSetting);
}

} // namespace driftwell::usb
