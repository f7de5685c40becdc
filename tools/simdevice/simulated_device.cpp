/*
 * Holds what the host connections of one simulated device share: the log, the properties, the
 * trusted keys and the set of pipes being served. serve() registers a pipe, runs a
 * DeviceConnection on it in the caller's thread and then unregisters it, while stopAll() closes
 * the registered pipes to end those runs. The mutex guards the keys, the pipe set, the stop flag
 * and the counters; the configuration and properties are set up in the constructor and read
 * without it. Log text comes from the generator or, when one is configured, from a replayed
 * capture.
 */
#include "simulated_device.h"

#include "device_connection.h"

#include <algorithm>

namespace driftwell::simdevice {

namespace {

// The capacity is never below the history: 500 with a history of 2000 becomes 2000. Zero means
// unset and gives 100000, or the history if that is larger.
std::uint64_t capacityFor(const DeviceConfig& config) {
    if (config.bufferCapacity != 0) {
        return std::max(config.bufferCapacity, config.history);
    }
    return std::max<std::uint64_t>(config.history, 100000);
}

DeviceLog makeLog(const DeviceConfig& config) {
    // Without a capture, return before replay->size() below would dereference null.
    if (!config.replay) {
        return DeviceLog(config.history, config.rate, capacityFor(config));
    }
    return DeviceLog(config.history, config.rate, capacityFor(config),
                     config.replayAtOwnPace ? config.replay : nullptr,
                     config.replayLoop ? 0 : config.replay->size());
}

} // namespace

// The other members read config_, not the moved-from parameter, so config_ must stay declared
// before them in the class.
SimulatedDevice::SimulatedDevice(DeviceConfig config)
    : config_(std::move(config)), generator_(config_.seed, config_.content), log_(makeLog(config_)),
      trusted_(config_.trustedKeys) {
    // Nothing sorts this list later, so a new property must be put in its place by name.
    properties_ = {
        {"persist.sys.usb.config", "adb"},
        {"ro.build.type", "userdebug"},
        {"ro.build.version.release", "13"},
        {"ro.build.version.sdk", "33"},
        {"ro.debuggable", "1"},
        {"ro.product.device", config_.device},
        {"ro.product.manufacturer", "Driftwell"},
        {"ro.product.model", config_.model},
        {"ro.product.name", config_.product},
        {"ro.serialno", config_.serial},
        {"sys.boot_completed", "1"},
    };
}

void SimulatedDevice::appendLine(std::uint64_t seq, std::string& out) const {
    if (!config_.replay) {
        generator_.appendLine(seq, out);
        return;
    }
    // Sequence numbers start at 1 and records at 0, and the capture wraps: with 3 records, seq 4
    // reads record 0 again. The capture must hold at least one record, or the modulo divides by
    // zero.
    out.append(config_.replay->record((seq - 1) % config_.replay->size()));
    out.push_back('\n');
}

void SimulatedDevice::appendSectionsBefore(std::uint64_t seq, bool firstOfStream,
                                           std::string& out) const {
    static constexpr std::string_view kMain = "--------- beginning of main\n";
    if (firstOfStream) {
        out.append(kMain);
    }
    if (!config_.replay) {
        if (const auto section = generator_.sectionBefore(seq);
            !firstOfStream && !section.empty()) {
            out.append(section);
            out.push_back('\n');
        }
        return;
    }
    const std::string_view sections =
        config_.replay->sectionsBefore((seq - 1) % config_.replay->size());
    // Skips the capture's own main header when it would repeat the one just written; any other
    // sections still follow it.
    if (!(firstOfStream && sections == kMain)) {
        out.append(sections);
    }
}

SimulatedDevice::~SimulatedDevice() {
    stopAll();
}

void SimulatedDevice::serve(BytePipe& pipe) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the insert, so a pipe is either refused here or already
        // in active_ when stopAll() walks the set.
        if (stopping_) {
            pipe.close();
            return;
        }
        active_.insert(&pipe);
        ++connections_;
    }
    {
        // Runs without the mutex, which other connections and stopAll() need meanwhile. The inner
        // scope destroys the connection before its pipe is unregistered.
        DeviceConnection connection(*this, pipe);
        connection.run();
    }
    std::lock_guard lock(mutex_);
    active_.erase(&pipe);
}

void SimulatedDevice::stopAll() {
    // Holding the lock for the whole loop keeps serve() from unregistering a pipe, and its owner
    // from destroying it, before it is closed here. This does not wait for the serve() calls to
    // return.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (BytePipe* pipe : active_) {
        pipe->close();
    }
}

std::string SimulatedDevice::banner() const {
    // No shell_v2 in the features: hosts then use the raw shell protocol, which is all this
    // device speaks.
    return "device::ro.product.name=" + config_.product + ";ro.product.model=" + config_.model +
           ";ro.product.device=" + config_.device + ";features=";
}

bool SimulatedDevice::verifySignature(std::string_view token, std::string_view signature) const {
    std::lock_guard lock(mutex_);
    return std::any_of(trusted_.begin(), trusted_.end(),
                       [&](const ADBPublicKey& key) { return key.verify(token, signature); });
}

void SimulatedDevice::trust(ADBPublicKey key) {
    std::lock_guard lock(mutex_);
    // Keys are compared by identity, so accepting the same key again does not raise
    // trustedKeyCount().
    const bool known = std::any_of(trusted_.begin(), trusted_.end(), [&](const ADBPublicKey& k) {
        return k.identity() == key.identity();
    });
    if (!known) {
        trusted_.push_back(std::move(key));
    }
}

std::size_t SimulatedDevice::trustedKeyCount() const {
    std::lock_guard lock(mutex_);
    return trusted_.size();
}

std::uint64_t SimulatedDevice::connectionsServed() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::uint64_t SimulatedDevice::logcatStreamsOpened() const {
    std::lock_guard lock(mutex_);
    return logcatStreams_;
}

void SimulatedDevice::noteLogcatStream() {
    std::lock_guard lock(mutex_);
    ++logcatStreams_;
}

void SimulatedDevice::trace(std::string_view line) const {
    // The callback runs without the mutex, so calls from several connection threads may overlap in
    // it.
    if (config_.trace) {
        config_.trace(line);
    }
}

} // namespace driftwell::simdevice
