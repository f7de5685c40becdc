/*
 * Turns the log source options into settings of a DeviceConfig in two phases. parseLogSourceOption
 * takes one option at a time and records it, while finishLogSourceOptions has to run after the
 * last one, because its checks between options and the loading of the capture depend on the whole
 * command line. Both report failure through an error string that may be null.
 */
#include "log_source_options.h"

#include <algorithm>

namespace driftwell::simdevice {

namespace {

// Matches "--rate" and "--rate=5" but not "--rates". The arguments are searched because the config
// does not show whether a setting was given or is a default.
bool given(const std::vector<std::string>& args, const std::string& name) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
        return arg == name || arg.starts_with(name + "=");
    });
}

LogSourceOption failed(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return LogSourceOption::Failed;
}

} // namespace

LogSourceOption parseLogSourceOption(const std::string& name,
                                     const std::function<std::optional<std::string>()>& value,
                                     DeviceConfig& config, std::string& replayPath,
                                     std::string* error) {
    if (name == "--loop") {
        config.replayLoop = true;
        return LogSourceOption::Taken;
    }
    if (name != "--content" && name != "--replay") {
        return LogSourceOption::Other;
    }
    // Asked for only once the name is known to take a value, so the arguments of other options are
    // not consumed.
    const auto text = value();
    if (!text) {
        return failed(error, name + " needs a value");
    }
    if (name == "--replay") {
        // finishLogSourceOptions reads an empty path as no replay at all, so an empty value has to
        // be refused here or it would be silently ignored.
        if (text->empty()) {
            return failed(error, "invalid value for --replay: empty");
        }
        replayPath = *text;
        return LogSourceOption::Taken;
    }
    const auto content = logContentFromName(*text);
    if (!content) {
        return failed(error,
                      "invalid value for --content: " + *text + " (ascii, default or mixed)");
    }
    config.content = *content;
    return LogSourceOption::Taken;
}

bool finishLogSourceOptions(const std::vector<std::string>& args, const std::string& replayPath,
                            DeviceConfig& config, std::string* error) {
    if (replayPath.empty()) {
        if (config.replayLoop) {
            failed(error, "--loop needs --replay");
            return false;
        }
        return true;
    }
    if (given(args, "--content")) {
        failed(error, "--content and --replay exclude each other");
        return false;
    }
    std::string reason;
    config.replay = CapturedLog::readFile(replayPath, &reason);
    if (!config.replay) {
        failed(error, "--replay: " + reason);
        return false;
    }
    // Set after parsing, so that an explicit --history wins wherever it stands on the command
    // line.
    if (!given(args, "--history")) {
        config.history = 0;
    }
    config.replayAtOwnPace = !given(args, "--rate");
    return true;
}

const char* logSourceUsage() {
    return R"(  --content ascii|default|mixed   what the generated messages hold: ASCII only, a few
                      non-ASCII ones, or a real phone's mix (CJK, emoji, accented Latin,
                      Cyrillic, Greek, Arabic, Hebrew, 2-4 KB lines, crash traces) [default]
  --replay FILE       the log is a captured threadtime file played as live lines, at the
                      pace of its time stamps (pauses above 10 s shortened to 10 s), or at
                      --rate when given; --history N puts its first N lines in the buffer [0]
  --loop              play the capture again and again instead of once
)";
}

} // namespace driftwell::simdevice
