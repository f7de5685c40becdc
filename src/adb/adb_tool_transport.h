#pragma once
// The adb tool transport: every operation is a run of the adb command-line tool, whose standard
// output is read (devices -l, -s SERIAL logcat ..., -s SERIAL shell ...).

#include "adb/device_transport.h"
#include "adb/request_group.h"
#include "base/executor.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace driftwell::adb {

class ADBToolTransport final : public DeviceTransport {
public:
    // How long the end of the logcat child waits for the rest of its output to be read.
    static constexpr std::chrono::milliseconds kChildOutputGrace{1000};

    // locateTool defaults to ensureADBPath. executor must outlive every stream opened here.
    explicit ADBToolTransport(base::Executor& executor,
                              std::function<std::optional<std::string>()> locateTool = {});

    // "adb binary not found" when there is no tool; "Failed to launch logcat: %@" when it
    // cannot be started. Both are diagnostic lines.
    std::optional<std::vector<std::string>> listDevices(std::string* error) override;
    std::unique_ptr<LogStream> openLogStream(const std::string& serial,
                                             const LogcatRequest& request,
                                             LogStreamHandlers handlers,
                                             OpenFailure* failure) override;
    std::optional<std::string> runShellCommand(const std::string& serial, std::string_view command,
                                               std::string* error) override;

    // Kills the tool runs under way (not the log stream's).
    void cancelRequests() override { requests_.cancel(); }

    // The tool's path once found; a failed search is tried again next time.
    std::optional<std::string> adbPath();

private:
    RequestGroup requests_;
    base::Executor& executor_;
    std::function<std::optional<std::string>()> locateTool_;
    std::mutex pathMutex_;
    std::optional<std::string> path_;
};

} // namespace driftwell::adb
