#include "adb/adb_server_transport.h"

#include "adb/adb_client.h"
#include "adb/adb_tool_locator.h"
#include "adb/device_names.h"
#include "adb/stream_reader.h"

#include <unistd.h>

namespace driftwell::adb {

namespace {

// The socket and the thread that reads it; closing both ends the stream.
class ServerLogStream final : public LogStream {
public:
    ServerLogStream(int socket, LogStreamHandlers handlers)
        : socket_(socket), reader_(socket, std::move(handlers.onChunk), std::move(handlers.onEnd)) {
    }
    ~ServerLogStream() override {
        reader_.stop();
        ::close(socket_);
    }

private:
    int socket_;
    StreamReader reader_;
};

} // namespace

ADBServerTransport::ADBServerTransport(Calls calls) : calls_(std::move(calls)) {
    if (!calls_.startServer) {
        calls_.startServer = [] { return ensureServerRunning(); };
    }
    if (!calls_.listDevices) {
        calls_.listDevices = [](std::string* error) {
            return ADBClient::listDevicesWithError(error);
        };
    }
    if (!calls_.openShellStream) {
        calls_.openShellStream = [](const std::string& serial, const std::string& command,
                                    std::string* error) {
            return ADBClient::openShellStreamOnSerial(serial, command, error);
        };
    }
    if (!calls_.runShellCommand) {
        calls_.runShellCommand = [](const std::string& command, const std::string& serial,
                                    std::string* error) {
            return ADBClient::runShellCommand(command, serial, error);
        };
    }
}

std::optional<std::vector<std::string>> ADBServerTransport::listDevices(std::string* error) {
    calls_.startServer(); // a server that cannot be started lists nothing below
    const std::optional<std::vector<std::string>> lines = calls_.listDevices(error);
    if (!lines) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const std::string& line : *lines) {
        if (auto name = displayNameFromServerLine(line)) {
            names.push_back(std::move(*name));
        }
    }
    return names;
}

std::unique_ptr<LogStream> ADBServerTransport::openLogStream(const std::string& serial,
                                                             const LogcatRequest& request,
                                                             LogStreamHandlers handlers,
                                                             OpenFailure* failure) {
    if (!calls_.startServer()) {
        *failure = {"adb server is not available", false};
        return nullptr;
    }
    std::string error;
    const int socket = calls_.openShellStream(serial, logcatCommandLine(request), &error);
    if (socket < 0) {
        *failure = {"Failed to open logcat stream: " + error, false};
        return nullptr;
    }
    return std::make_unique<ServerLogStream>(socket, std::move(handlers));
}

std::optional<std::string> ADBServerTransport::runShellCommand(const std::string& serial,
                                                               std::string_view command,
                                                               std::string* error) {
    return calls_.runShellCommand(std::string(command), serial, error);
}

} // namespace driftwell::adb
