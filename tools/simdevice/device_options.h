#pragma once
// The command line of driftwell-simdevice.

#include "device_config.h"

#include <optional>
#include <string>
#include <vector>

namespace driftwell::simdevice {

struct DeviceOptions {
    int port = 0; // 0: any free port
    bool trace = false;
    bool help = false;
    bool version = false;
    DeviceConfig config;
};

// args without the program name. Fails, with a message, on an unknown option, a missing or
// bad value, or a trusted-keys file that cannot be read.
std::optional<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args,
                                                std::string* error = nullptr);

std::string deviceUsage();

} // namespace driftwell::simdevice
