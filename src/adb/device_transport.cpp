/*
 * Maps stored settings to a transport and a log mode, and builds one logcat request in two forms,
 * a command string and an argument vector.
 */
#include "adb/device_transport.h"

namespace driftwell::adb {

TransportKind transportFromSetting(std::int64_t stored) {
    switch (stored) {
    case 0:
        return TransportKind::Subprocess;
    case 2:
        return TransportKind::USB;
    default:
        return TransportKind::TCP;
    }
}

LogMode logModeFromSetting(std::int64_t stored) {
    // Only 0 asks for everything; an unknown value such as 7 gives the bounded tail.
    return stored == 0 ? LogMode::All : LogMode::Tail;
}

std::string logcatCommandLine(const LogcatRequest& request) {
    std::string command = "logcat -v threadtime";
    if (request.mode == LogMode::Tail) {
        command += " -T " + std::to_string(request.tailLines);
    }
    return command;
}

std::vector<std::string> logcatArguments(const LogcatRequest& request) {
    std::vector<std::string> args = {"logcat", "-v", "threadtime"};
    if (request.mode == LogMode::Tail) {
        // Option and number are separate arguments: "-T", "10" by default.
        args.emplace_back("-T");
        args.push_back(std::to_string(request.tailLines));
    }
    return args;
}

} // namespace driftwell::adb
