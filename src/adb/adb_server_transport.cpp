/*
 * Reaches devices through a running adb server. Listing and opening a log first make sure that the
 * server answers and then send their own request, while runShellCommand goes straight to its call.
 * The blocking calls sit in replaceable functions, and the defaults share one request group, so
 * cancelRequests reaches them. An opened stream owns its socket and reader and needs nothing from
 * the transport afterwards.
 */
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
        : socket_(socket), reader_(socket, std::move(handlers.onChunk), std::move(handlers.onEnd),
                  std::move(handlers.mayRead)) {
    }
    ~ServerLogStream() override {
        // The reader has to stop before the descriptor is closed, or it could go on reading a
        // number the system has already given to another file.
        reader_.stop();
        ::close(socket_);
    }

private:
    int socket_;
    StreamReader reader_;
};

} // namespace

ADBServerTransport::ADBServerTransport(Calls calls) : calls_(std::move(calls)) {
    // The default calls end at once when the transport's requests are cancelled.
    RequestGroup* group = requests_.get();
    // The raw group pointer stays valid inside these functions because requests_ is declared
    // before calls_ and is therefore destroyed after them. A call supplied by the creator is not
    // handed the group.
    if (!calls_.startServer) {
        calls_.startServer = [group](std::string* error) {
            return ensureServerRunning(group, error);
        };
    }
    if (!calls_.listDevices) {
        calls_.listDevices = [group](std::string* error) {
            return ADBClient::listDevicesWithError(error, group);
        };
    }
    if (!calls_.openShellStream) {
        calls_.openShellStream = [group](const std::string& serial, const std::string& command,
                                         std::string* error) {
            return ADBClient::openShellStreamOnSerial(serial, command, error, group);
        };
    }
    if (!calls_.runShellCommand) {
        calls_.runShellCommand = [group](const std::string& command, const std::string& serial,
                                         std::string* error) {
            return ADBClient::runShellCommand(command, serial, error, group);
        };
    }
}

std::optional<std::vector<std::string>> ADBServerTransport::listDevices(std::string* error) {
    std::string startError;
    if (!calls_.startServer(&startError)) {
        // No server at all lists no devices, which is not an error; one that is stalled is.
        if (startError.empty()) {
            return std::vector<std::string>{};
        }
        if (error) {
            *error = startError;
        }
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> lines = calls_.listDevices(error);
    if (!lines) {
        return std::nullopt;
    }
    // Lines that yield no display name are left out, so three lines of which one has none give two
    // names.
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
    std::string startError;
    if (!calls_.startServer(&startError)) {
        // A server that is there but stalled is worth an alert; no server is the normal
        // diagnostic.
        *failure = {startError.empty() ? "adb server is not available" : startError,
                    !startError.empty()};
        return nullptr;
    }
    std::string error;
    const int socket = calls_.openShellStream(serial, logcatCommandLine(request), &error);
    // Zero is a valid descriptor, so only negative values mean failure. A server that stalled is
    // recognised by kDidNotAnswerText inside the message, which ties this check to that wording.
    if (socket < 0) {
        *failure = {"Failed to open logcat stream: " + error,
                    error.find(kDidNotAnswerText) != std::string::npos};
        return nullptr;
    }
    return std::make_unique<ServerLogStream>(socket, std::move(handlers));
}

std::optional<std::string> ADBServerTransport::runShellCommand(const std::string& serial,
                                                               std::string_view command,
                                                               std::string* error) {
    // The call takes the command before the serial, the reverse of this method. Both are strings,
    // so the compiler would not notice a swap.
    return calls_.runShellCommand(std::string(command), serial, error);
}

} // namespace driftwell::adb
