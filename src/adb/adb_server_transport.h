#pragma once
// The adb server transport: the server's smart-socket protocol on 127.0.0.1 (ADBClient), the
// server started with the adb tool when it is not running.

#include "adb/device_transport.h"
#include "adb/request_group.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftwell::adb {

class ADBServerTransport final : public DeviceTransport {
public:
    // The blocking calls it is made of; each defaults to the real one, tests replace some.
    struct Calls {
        // False, with the reason when there is one, when no server can be reached.
        std::function<bool(std::string* error)> startServer;
        // The server's device lines ("host:devices-l").
        std::function<std::optional<std::vector<std::string>>(std::string* error)> listDevices;
        // A socket carrying the output of command on serial, or -1.
        std::function<int(const std::string& serial, const std::string& command,
                          std::string* error)>
            openShellStream;
        std::function<std::optional<std::string>(const std::string& command,
                                                 const std::string& serial, std::string* error)>
            runShellCommand;
    };

    explicit ADBServerTransport(Calls calls = {});

    // Starts the server first; lists the devices in the "device" state.
    std::optional<std::vector<std::string>> listDevices(std::string* error) override;
    // "adb server is not available" when the server cannot be started, else
    // "Failed to open logcat stream: %@"; both diagnostic lines.
    std::unique_ptr<LogStream> openLogStream(const std::string& serial,
                                             const LogcatRequest& request,
                                             LogStreamHandlers handlers,
                                             OpenFailure* failure) override;
    std::optional<std::string> runShellCommand(const std::string& serial, std::string_view command,
                                               std::string* error) override;
    void cancelRequests() override { requests_->cancel(); }

private:
    std::shared_ptr<RequestGroup> requests_ = std::make_shared<RequestGroup>();
    Calls calls_;
};

} // namespace driftwell::adb
