#pragma once
// The options of driftwell-simdevice that choose what its log is: the generated content
// (--content) or a captured file played back (--replay, --loop).

#include "device_config.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace driftwell::simdevice {

enum class LogSourceOption { Other, Taken, Failed };

// name is one option of the command line; value gives its value (the next argument) when
// the option takes one. Failed comes with a message.
LogSourceOption parseLogSourceOption(const std::string& name,
                                     const std::function<std::optional<std::string>()>& value,
                                     DeviceConfig& config, std::string& replayPath,
                                     std::string* error);

// After every option is read: loads the capture and sets what follows from replaying it (an
// empty buffer at start unless --history is given, the file's own pace unless --rate is).
bool finishLogSourceOptions(const std::vector<std::string>& args, const std::string& replayPath,
                            DeviceConfig& config, std::string* error);

// The lines of the usage text for these options.
const char* logSourceUsage();

} // namespace driftwell::simdevice
