#pragma once
// What the connection manager needs of a way to reach devices (the adb tool, the adb server, or
// direct USB): list the devices, open one device's log stream, run a shell command on a device.
// Each transport is its own class behind this interface; the manager picks one by its kind.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

// The stored transport values are 0, 1 and 2; every other stored value counts as TCP.
enum class TransportKind { Subprocess = 0, TCP = 1, USB = 2 };
// The stored log mode values: 0 all, 1 tail.
enum class LogMode { All = 0, Tail = 1 };

TransportKind transportFromSetting(std::int64_t stored);
LogMode logModeFromSetting(std::int64_t stored);

// How a log stream starts: the whole device history, or its last tailLines lines.
struct LogcatRequest {
    LogMode mode = LogMode::Tail;
    std::int64_t tailLines = 10;
};

// "logcat -v threadtime", with " -T N" in tail mode: the shell command line.
std::string logcatCommandLine(const LogcatRequest& request);
// The same as arguments of the adb tool after "-s SERIAL".
std::vector<std::string> logcatArguments(const LogcatRequest& request);

// The process list command every transport runs for the process name map.
inline constexpr std::string_view kProcessListCommand = "ps -A -o PID,NAME";

// One open log stream. Destroying it closes it: once the destructor has returned no handler
// of the stream runs. Main thread.
class LogStream {
public:
    virtual ~LogStream() = default;
};

struct LogStreamHandlers {
    // Every piece of the output in order, on a background thread.
    std::function<void(std::string bytes)> onChunk;
    // Once, after the last piece, when the stream ends by itself.
    std::function<void()> onEnd;
    // Asked before each read where the transport can wait (a socket or a pipe): while it says
    // false the stream is left unread, so the sender's own flow control holds the device back.
    std::function<bool()> mayRead;
};

// Why a log stream did not open. forUser: the message is for the user (an alert); otherwise it
// is only a diagnostic line.
struct OpenFailure {
    std::string message;
    bool forUser = false;
};

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;

    // Every call below may block; the manager makes them on background threads, any number at
    // the same time.

    // The display names of the devices ready for use ("SERIAL (Model)" or "SERIAL"), possibly
    // none; no list, with the reason in error, when the listing failed.
    virtual std::optional<std::vector<std::string>> listDevices(std::string* error) = 0;
    // The log stream of the device serial, or null with the reason in failure.
    virtual std::unique_ptr<LogStream> openLogStream(const std::string& serial,
                                                     const LogcatRequest& request,
                                                     LogStreamHandlers handlers,
                                                     OpenFailure* failure) = 0;
    // The whole output of command on the device serial; none with the reason in error (left
    // empty when the output is not valid UTF-8).
    virtual std::optional<std::string>
    runShellCommand(const std::string& serial, std::string_view command, std::string* error) = 0;
    // Put before the diagnostic line of a failed log clear ("clearLog: ...").
    virtual std::string_view diagnosticPrefix() const { return {}; }
    // Any thread: ends every call under way at once with an error, and fails the later ones.
    // For the owner that goes away.
    virtual void cancelRequests() {}
};

} // namespace driftwell::adb
