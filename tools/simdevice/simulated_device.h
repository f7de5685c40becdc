#pragma once
// A simulated Android device: the device side of the ADB wire protocol over any BytePipe,
// with a synthetic log, a process table and key authentication. One device serves any number
// of host connections, at once and one after another; what they share (the log buffer, the
// keys the simulated user accepted) lives here.

#include "byte_pipe.h"
#include "device_config.h"
#include "device_log.h"
#include "log_generator.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace driftwell::simdevice {

class SimulatedDevice {
public:
    explicit SimulatedDevice(DeviceConfig config);
    // Ends every connection still being served; serve() calls must have returned before the
    // object is destroyed (stopAll() makes them return).
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Runs the device side of the protocol on pipe until the host goes away, the stream gets
    // out of sync or stopAll() is called; then closes pipe. Blocks: run it on a thread of
    // its own per connection. Returns at once after stopAll().
    void serve(BytePipe& pipe);
    // Closes every pipe being served and refuses new ones. Safe from any thread.
    void stopAll();

    const DeviceConfig& config() const { return config_; }
    const LogGenerator& generator() const { return generator_; }
    DeviceLog& log() { return log_; }

    // Record seq of the log (generated, or the replayed capture) with its line feed, and
    // before it the section lines logcat shows there, each with its line feed; the first
    // record of a stream always follows "--------- beginning of main".
    void appendLine(std::uint64_t seq, std::string& out) const;
    void appendSectionsBefore(std::uint64_t seq, bool firstOfStream, std::string& out) const;

    // The CNXN payload: "device::ro.product.name=...;ro.product.model=...;...;features=".
    std::string banner() const;
    // The system properties getprop shows, sorted by name.
    const std::vector<std::pair<std::string, std::string>>& properties() const {
        return properties_;
    }

    // True when one of the trusted keys made signature over token.
    bool verifySignature(std::string_view token, std::string_view signature) const;
    // Trusts key for the rest of the device's life (the simulated user said yes).
    void trust(ADBPublicKey key);
    std::size_t trustedKeyCount() const;

    // Connections served so far, and logcat streams opened so far (for tests and traces).
    std::uint64_t connectionsServed() const;
    std::uint64_t logcatStreamsOpened() const;
    void noteLogcatStream();

    void trace(std::string_view line) const;
    bool tracing() const { return static_cast<bool>(config_.trace); }

private:
    DeviceConfig config_;
    LogGenerator generator_;
    DeviceLog log_;
    std::vector<std::pair<std::string, std::string>> properties_;

    mutable std::mutex mutex_;
    std::vector<ADBPublicKey> trusted_;
    std::set<BytePipe*> active_;
    bool stopping_ = false;
    std::uint64_t connections_ = 0;
    std::uint64_t logcatStreams_ = 0;
};

} // namespace driftwell::simdevice
