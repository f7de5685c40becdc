#pragma once
// The device commands of driftwell-cli: listing the attached devices and streaming one device's
// log through the connection manager and the filter chain.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::cli {

extern const char* const kDeviceCommandsUsage;

// Exit status: 0 on success (and after Ctrl-C for stream), 1 when no stream could be had or it
// ended by itself, 2 for bad arguments.
int runDevices(const std::vector<std::string>& args);
int runStream(const std::vector<std::string>& args);

// Which device to connect to, as the window's Connect button chooses: the one whose display name
// or serial is wanted, else the only one. Without a target, message says why and lists them.
struct DevicePick {
    std::optional<std::string> target;
    std::string message;
};
DevicePick pickDevice(const std::vector<std::string>& devices,
                      const std::optional<std::string>& wanted);

} // namespace driftwell::cli
