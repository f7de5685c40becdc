/*
 * Simulates USB devices in memory, so that host code can list, claim and transfer without
 * hardware. The backend lists the interfaces of plugged-in devices under location strings that
 * later lead openInterface() back to the device. Opening starts a numbered session and gives a
 * handle; host and device then exchange transfers through two queues guarded by the device's
 * mutex. The device's end is either a SimulatedDevice, served on a thread of the handle, or the
 * test itself, which sends and receives by hand. Unplugging the device or ending the session wakes
 * waiters on both sides.
 */
#include "support/memory_usb_backend.h"

#include "byte_pipe.h"
#include "device_config.h"
#include "simulated_device.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace driftwell::support {

using usb::UsbStatus;

// The simulated device's end of one session.
class MemoryUsbDevice::DevicePipe final : public simdevice::BytePipe {
public:
    DevicePipe(MemoryUsbDevice& device, std::uint64_t session)
        : device_(device), session_(session) {}

    std::size_t read(char* buffer, std::size_t capacity) override {
        return device_.deviceRead(session_, buffer, capacity);
    }
    bool write(std::string_view bytes) override { return device_.deviceWrite(session_, bytes); }
    void close() override { device_.deviceClose(session_); }

private:
    MemoryUsbDevice& device_;
    std::uint64_t session_;
};

// The host's claim on one interface, which lasts as long as the object. It holds shared ownership
// of the device, so the device outlives the session and the server thread.
class MemoryUsbDevice::Handle final : public usb::UsbInterfaceHandle {
public:
    Handle(std::shared_ptr<MemoryUsbDevice> device, std::size_t interfaceIndex,
           std::uint64_t session)
        : device_(std::move(device)), interfaceIndex_(interfaceIndex), session_(session),
          pipe_(*device_, session) {
        // A scripted device has no simulation and gets no thread; the test plays its part with
        // sendToHost() and receiveFromHost().
        if (simdevice::SimulatedDevice* simulated = device_->simulated_.get()) {
            server_ = std::thread([this, simulated] { simulated->serve(pipe_); });
        }
    }
    ~Handle() override {
        // Must come before the join: the server thread may be blocked in deviceRead(), which has
        // no time-out and returns once the session is over.
        device_->endSession(session_);
        if (server_.joinable()) {
            server_.join();
        }
    }
    // The server thread holds this and uses pipe_, so the object has to stay at one address.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    std::vector<usb::UsbEndpointInfo> endpoints(UsbStatus* status) override {
        std::lock_guard lock(device_->mutex_);
        if (device_->unplugged_) {
            *status = usb::kUsbErrorNoDevice;
            return {};
        }
        if (device_->endpointQueryFails_) {
            *status = usb::kUsbErrorIo;
            return {};
        }
        *status = usb::kUsbSuccess;
        // Looked up by index at the time of the call, so a list given to setInterfaces() while a
        // handle is open must still contain that index.
        return device_->interfaces_[interfaceIndex_].endpoints;
    }

    UsbStatus bulkWrite(std::uint8_t endpoint, const unsigned char* data, std::size_t length,
                        std::size_t* transferred, std::chrono::milliseconds) override {
        *transferred = 0;
        // The top bit of an endpoint address gives the direction, set for device to host: 0x81 is
        // an IN endpoint and is refused here, 0x01 is OUT and passes.
        if ((endpoint & 0x80) != 0) {
            return usb::kUsbErrorInvalidParam;
        }
        return device_->write(session_, data, length, transferred);
    }

    UsbStatus bulkRead(std::uint8_t endpoint, unsigned char* buffer, std::size_t capacity,
                       std::size_t* received, std::chrono::milliseconds timeout) override {
        *received = 0;
        if ((endpoint & 0x80) == 0) {
            return usb::kUsbErrorInvalidParam;
        }
        return device_->read(session_, buffer, capacity, received, timeout);
    }

    UsbStatus clearHalt(std::uint8_t endpoint) override {
        return device_->clearHalt(session_, endpoint);
    }

private:
    std::shared_ptr<MemoryUsbDevice> device_;
    std::size_t interfaceIndex_;
    std::uint64_t session_;
    DevicePipe pipe_;
    std::thread server_;
};

// Gives one IN and one OUT endpoint; the second starts as a copy of the first, so both share the
// transfer type and packet size.
std::vector<usb::UsbEndpointInfo> MemoryUsbDevice::bulkEndpoints(std::uint16_t maxPacketSize) {
    usb::UsbEndpointInfo in;
    in.address = 0x81;
    in.direction = usb::UsbDirection::In;
    in.transferType = usb::UsbTransferType::Bulk;
    in.maxPacketSize = maxPacketSize;
    usb::UsbEndpointInfo out = in;
    out.address = 0x01;
    out.direction = usb::UsbDirection::Out;
    return {in, out};
}

std::shared_ptr<MemoryUsbDevice> MemoryUsbDevice::simulated(const simdevice::DeviceConfig& config) {
    return std::shared_ptr<MemoryUsbDevice>(new MemoryUsbDevice(
        config.serial, config.model, std::make_unique<simdevice::SimulatedDevice>(config)));
}

std::shared_ptr<MemoryUsbDevice> MemoryUsbDevice::scripted(std::string serial,
                                                           std::string product) {
    return std::shared_ptr<MemoryUsbDevice>(
        new MemoryUsbDevice(std::move(serial), std::move(product), nullptr));
}

MemoryUsbDevice::MemoryUsbDevice(std::string serial, std::string product,
                                 std::unique_ptr<simdevice::SimulatedDevice> simulated)
    : serial_(std::move(serial)), product_(std::move(product)),
      simulated_(std::move(simulated)), interfaces_{Interface{0xFF, 0x42, 0x01, bulkEndpoints()}} {}

MemoryUsbDevice::~MemoryUsbDevice() {
    // Handles keep the device alive, so no session is being served any more.
    if (simulated_) {
        simulated_->stopAll();
    }
}

void MemoryUsbDevice::setInterfaces(std::vector<Interface> interfaces) {
    std::lock_guard lock(mutex_);
    interfaces_ = std::move(interfaces);
}

// Sets how many of the next transfers in that direction fail with a pipe error. A new call
// replaces what is left of the old count and does not add to it.
void MemoryUsbDevice::stallTransfers(usb::UsbDirection direction, int count) {
    std::lock_guard lock(mutex_);
    (direction == usb::UsbDirection::In ? stallsIn_ : stallsOut_) = count;
}

void MemoryUsbDevice::limitReadSize(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    readLimit_ = bytes;
}

void MemoryUsbDevice::zeroByteReads(int count) {
    std::lock_guard lock(mutex_);
    zeroReads_ = count;
}

// The failure stays in force: open() reads it without clearing it, so repeated attempts fail the
// same way.
void MemoryUsbDevice::failOpen(UsbStatus status, usb::UsbOpenStep step) {
    std::lock_guard lock(mutex_);
    openFailure_ = std::make_pair(status, step);
}

void MemoryUsbDevice::failEndpointQuery() {
    std::lock_guard lock(mutex_);
    endpointQueryFails_ = true;
}

void MemoryUsbDevice::unplug() {
    {
        std::lock_guard lock(mutex_);
        unplugged_ = true;
    }
    // Both sides are woken after the mutex is released; a blocked read() then reports the missing
    // device, and a blocked deviceRead() returns 0.
    hostReadable_.notify_all();
    deviceReadable_.notify_all();
}

// Shortens the real wait of a host read, so a test need not sit through long time-outs. The
// time-out hook is still given the time the host asked for.
void MemoryUsbDevice::setReadWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    readWaitLimit_ = limit;
}

void MemoryUsbDevice::onReadTimeout(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard lock(mutex_);
    readTimeoutHook_ = std::move(hook);
}

// One call makes one transfer, which read() does not join with the next. open() empties the queue,
// so whatever is sent before a session starts is lost to it.
void MemoryUsbDevice::sendToHost(std::string transfer) {
    {
        std::lock_guard lock(mutex_);
        toHost_.push_back(std::move(transfer));
    }
    hostReadable_.notify_all();
}

// Takes one whole host transfer. An empty string stands for a zero-length packet of a scripted
// device, while nullopt means that nothing came in time.
std::optional<std::string> MemoryUsbDevice::receiveFromHost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!deviceReadable_.wait_for(lock, timeout, [&] { return !toDevice_.empty(); })) {
        return std::nullopt;
    }
    std::string transfer = std::move(toDevice_.front());
    toDevice_.pop_front();
    return transfer;
}

// The recording is a separate copy of the host's transfers, so it neither uses up nor delays what
// the device's end receives.
void MemoryUsbDevice::recordHostTransfers(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

std::vector<std::string> MemoryUsbDevice::hostTransfers() const {
    std::lock_guard lock(mutex_);
    return hostTransfers_;
}

std::size_t MemoryUsbDevice::zeroLengthPackets() const {
    std::lock_guard lock(mutex_);
    return zeroLengthPackets_;
}

std::vector<std::uint8_t> MemoryUsbDevice::clearedEndpoints() const {
    std::lock_guard lock(mutex_);
    return cleared_;
}

std::size_t MemoryUsbDevice::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool MemoryUsbDevice::isOpen() const {
    std::lock_guard lock(mutex_);
    // Session number 0 means that no handle holds the device. It stays nonzero after
    // deviceClose(), as the host's claim then still stands.
    return session_ != 0;
}

bool MemoryUsbDevice::isUnplugged() const {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

std::unique_ptr<usb::UsbInterfaceHandle>
MemoryUsbDevice::open(std::shared_ptr<MemoryUsbDevice> self, std::size_t interfaceIndex,
                      UsbStatus* status, usb::UsbOpenStep* failedStep) {
    std::uint64_t session = 0;
    {
        // The checks run in a fixed order, so an unplugged device reports that even when an open
        // failure is set or another handle has the claim.
        std::lock_guard lock(mutex_);
        *failedStep = usb::UsbOpenStep::OpenDevice;
        if (unplugged_) {
            *status = usb::kUsbErrorNoDevice;
            return nullptr;
        }
        if (openFailure_) {
            *status = openFailure_->first;
            *failedStep = openFailure_->second;
            return nullptr;
        }
        if (session_ != 0) {
            // Claims are exclusive.
            *status = usb::kUsbErrorBusy;
            *failedStep = usb::UsbOpenStep::Claim;
            return nullptr;
        }
        if (interfaceIndex >= interfaces_.size()) {
            *status = usb::kUsbErrorNotFound;
            *failedStep = usb::UsbOpenStep::SelectInterface;
            return nullptr;
        }
        // The open count doubles as the session number, so each session gets a new one and calls
        // made for an earlier session no longer match session_.
        session = ++opens_;
        session_ = session;
        sessionClosed_ = false;
        // Leftovers of the previous session must not reach the new one. The offsets go back to 0
        // together with the queues; a stale one would skip the first bytes of the next transfer.
        toHost_.clear();
        toHostOffset_ = 0;
        toDevice_.clear();
        toDeviceOffset_ = 0;
    }
    *status = usb::kUsbSuccess;
    // Passing self on gives the handle its share in the device. For a simulated device, the
    // handle's constructor also starts the server thread.
    return std::make_unique<Handle>(std::move(self), interfaceIndex, session);
}

void MemoryUsbDevice::endSession(std::uint64_t session) {
    {
        std::lock_guard lock(mutex_);
        // A call for a session that is no longer current leaves the present one alone.
        if (session_ != session) {
            return;
        }
        session_ = 0;
        sessionClosed_ = true;
    }
    hostReadable_.notify_all();
    deviceReadable_.notify_all();
}

// The caller must hold mutex_, as nothing is locked here. This is the device side's test; host
// reads and writes compare just the session number and the plug state, so the host can still fetch
// queued data after the device's end has closed.
bool MemoryUsbDevice::sessionLive(std::uint64_t session) const {
    return session_ == session && !sessionClosed_ && !unplugged_;
}

UsbStatus MemoryUsbDevice::write(std::uint64_t session, const unsigned char* data,
                                 std::size_t length, std::size_t* transferred) {
    {
        std::lock_guard lock(mutex_);
        if (unplugged_) {
            return usb::kUsbErrorNoDevice;
        }
        if (session_ != session) {
            return usb::kUsbErrorIo;
        }
        // A stalled write uses up one count and leaves no trace: it is neither recorded nor
        // queued, and the transferred count stays at the 0 set by bulkWrite().
        if (stallsOut_ > 0) {
            --stallsOut_;
            return usb::kUsbErrorPipe;
        }
        std::string transfer(reinterpret_cast<const char*>(data), length);
        if (recording_) {
            hostTransfers_.push_back(transfer);
        }
        if (length == 0) {
            ++zeroLengthPackets_;
        }
        // The simulated device reads a byte stream, in which a zero-length packet is nothing;
        // a scripted device sees it as an empty transfer.
        if (length != 0 || !simulated_) {
            toDevice_.push_back(std::move(transfer));
        }
        *transferred = length;
    }
    // Wakes whichever end is listening, deviceRead() for a simulated device or receiveFromHost()
    // for a scripted one.
    deviceReadable_.notify_all();
    return usb::kUsbSuccess;
}

// Failures and stalls are settled before any wait. After that the call waits for a transfer and
// hands out at most one, or reports a time-out.
UsbStatus MemoryUsbDevice::read(std::uint64_t session, unsigned char* buffer, std::size_t capacity,
                                std::size_t* received, std::chrono::milliseconds timeout) {
    std::function<void(std::chrono::milliseconds)> hook;
    {
        std::unique_lock lock(mutex_);
        if (unplugged_) {
            return usb::kUsbErrorNoDevice;
        }
        if (session_ != session) {
            return usb::kUsbErrorIo;
        }
        if (stallsIn_ > 0) {
            --stallsIn_;
            return usb::kUsbErrorPipe;
        }
        // Reports success with the received count still at the 0 set by bulkRead(); queued data
        // stays for a later read.
        if (zeroReads_ > 0) {
            --zeroReads_;
            return usb::kUsbSuccess;
        }
        // With a limit of 5 ms and a requested timeout of 1000 ms, the thread waits at most about
        // 5 ms, yet the hook below is told 1000 ms.
        const auto wait = readWaitLimit_ ? std::min(*readWaitLimit_, timeout) : timeout;
        // A close by the device's end is not among the conditions, so the host then sees ordinary
        // time-outs and no error.
        hostReadable_.wait_for(
            lock, wait, [&] { return !toHost_.empty() || unplugged_ || session_ != session; });
        // Tested again because the mutex was free during the wait, so the device may have been
        // unplugged or the session ended meanwhile.
        if (unplugged_) {
            return usb::kUsbErrorNoDevice;
        }
        if (session_ != session) {
            return usb::kUsbErrorIo;
        }
        if (!toHost_.empty()) {
            const std::string& front = toHost_.front();
            // A read stays within the front transfer. Of 100 bytes, a buffer of 64 gets 64 and the
            // next read the remaining 36, even if another transfer is queued behind; a read limit
            // of 10 cuts each piece to 10 at most.
            std::size_t take = std::min(capacity, front.size() - toHostOffset_);
            if (readLimit_ != 0) {
                take = std::min(take, readLimit_);
            }
            std::memcpy(buffer, front.data() + toHostOffset_, take);
            toHostOffset_ += take;
            // An empty transfer from sendToHost() also ends here: 0 bytes are taken, 0 equals its
            // size, and it is removed as a successful read of nothing.
            if (toHostOffset_ == front.size()) {
                toHost_.pop_front();
                toHostOffset_ = 0;
            }
            *received = take;
            return usb::kUsbSuccess;
        }
        // Copied under the lock and called without it, so that the hook may use methods such as
        // sendToHost(), which lock the same mutex.
        hook = readTimeoutHook_;
    }
    if (hook) {
        hook(timeout);
    }
    return usb::kUsbErrorTimeout;
}

UsbStatus MemoryUsbDevice::clearHalt(std::uint64_t session, std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    if (unplugged_) {
        return usb::kUsbErrorNoDevice;
    }
    if (session_ != session) {
        return usb::kUsbErrorIo;
    }
    // Just notes the endpoint for the test to check. The stall counts are left as they are, so
    // stalls still pending go on failing transfers.
    cleared_.push_back(endpoint);
    return usb::kUsbSuccess;
}

// Blocks with no time-out until the host has sent something or the session is over. For a nonzero
// capacity, a result of 0 therefore means the end of the stream.
std::size_t MemoryUsbDevice::deviceRead(std::uint64_t session, char* buffer, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    std::unique_lock lock(mutex_);
    deviceReadable_.wait(lock, [&] { return !toDevice_.empty() || !sessionLive(session); });
    // Once the session is over, bytes still in the queue are not delivered.
    if (!sessionLive(session) || toDevice_.empty()) {
        return 0;
    }
    // Hands out a transfer in pieces if the buffer is smaller: 24 bytes read into a buffer of 10
    // come as 10, 10 and 4. The caller sees a byte stream and has to find message borders itself.
    const std::string& front = toDevice_.front();
    const std::size_t take = std::min(capacity, front.size() - toDeviceOffset_);
    std::memcpy(buffer, front.data() + toDeviceOffset_, take);
    toDeviceOffset_ += take;
    if (toDeviceOffset_ == front.size()) {
        toDevice_.pop_front();
        toDeviceOffset_ = 0;
    }
    return take;
}

bool MemoryUsbDevice::deviceWrite(std::uint64_t session, std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!sessionLive(session)) {
            return false;
        }
        // Nothing is queued for an empty write, as the host would receive it as a transfer of 0
        // bytes.
        if (bytes.empty()) {
            return true;
        }
        toHost_.emplace_back(bytes);
    }
    hostReadable_.notify_all();
    return true;
}

void MemoryUsbDevice::deviceClose(std::uint64_t session) {
    {
        std::lock_guard lock(mutex_);
        // The daemon's end closed; the host keeps its claim and simply hears nothing more.
        if (session_ == session) {
            // session_ is kept, so the device still counts as claimed and a second open() is
            // refused as busy until the handle goes.
            sessionClosed_ = true;
        }
    }
    hostReadable_.notify_all();
    deviceReadable_.notify_all();
}

void MemoryUsbBackend::attach(std::shared_ptr<MemoryUsbDevice> device) {
    std::lock_guard lock(mutex_);
    // The position in this list becomes part of the location string, so devices are only added at
    // the end.
    devices_.push_back(std::move(device));
}

void MemoryUsbBackend::failListing(UsbStatus status) {
    std::lock_guard lock(mutex_);
    listFailure_ = status;
}

std::vector<usb::UsbInterfaceInfo> MemoryUsbBackend::listInterfaces(UsbStatus* status) {
    std::lock_guard lock(mutex_);
    std::vector<usb::UsbInterfaceInfo> result;
    *status = listFailure_;
    if (listFailure_ != usb::kUsbSuccess) {
        return result;
    }
    for (std::size_t d = 0; d < devices_.size(); ++d) {
        const MemoryUsbDevice& device = *devices_[d];
        // Skipped but not removed, so the devices after it keep their positions and the locations
        // already given out stay valid. isUnplugged() locks the device's mutex itself and so has
        // to be called before deviceLock is taken.
        if (device.isUnplugged()) {
            continue;
        }
        std::vector<MemoryUsbDevice::Interface> interfaces;
        {
            std::lock_guard deviceLock(device.mutex_);
            // Copied so that the device's mutex is held briefly and the entries are built from one
            // consistent list.
            interfaces = device.interfaces_;
        }
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            usb::UsbInterfaceInfo info;
            // The second interface of the first device becomes "memory:0:1". openInterface() takes
            // this form apart again, so both places must change together.
            info.location = "memory:" + std::to_string(d) + ":" + std::to_string(i);
            info.interfaceNumber = static_cast<std::uint8_t>(i);
            info.interfaceClass = interfaces[i].interfaceClass;
            info.interfaceSubClass = interfaces[i].interfaceSubClass;
            info.interfaceProtocol = interfaces[i].interfaceProtocol;
            info.serial = device.serial();
            info.product = device.product();
            result.push_back(std::move(info));
        }
    }
    return result;
}

std::unique_ptr<usb::UsbInterfaceHandle>
MemoryUsbBackend::openInterface(const usb::UsbInterfaceInfo& info, UsbStatus* status,
                                usb::UsbOpenStep* failedStep) {
    std::shared_ptr<MemoryUsbDevice> device;
    std::size_t interfaceIndex = 0;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t d = 0; d < devices_.size() && !device; ++d) {
            const std::string prefix = "memory:" + std::to_string(d) + ":";
            // Tests whether the location starts with the prefix. The colon at its end matters:
            // "memory:1:" does not match "memory:12:0", which "memory:1" would.
            if (info.location.rfind(prefix, 0) == 0) {
                device = devices_[d];
                // What follows the prefix must start with a number, as std::stoul throws
                // otherwise. Whether that index exists is checked in open().
                interfaceIndex = std::stoul(info.location.substr(prefix.size()));
            }
        }
    }
    if (!device) {
        *status = usb::kUsbErrorNoDevice;
        *failedStep = usb::UsbOpenStep::OpenDevice;
        return nullptr;
    }
    // Called after the backend's mutex is released, so opening one device does not hold up listing
    // or attaching. The shared pointer is passed along as self, to become the handle's ownership.
    return device->open(device, interfaceIndex, status, failedStep);
}

} // namespace driftwell::support
