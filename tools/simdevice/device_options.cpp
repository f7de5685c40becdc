/*
 * Turns the command line into DeviceOptions and builds the help text. parseDeviceOptions walks the
 * arguments once: plain flags first, then whatever parseLogSourceOption takes, then the options
 * that need a value. The first bad argument ends the parse with a message passed through fail. The
 * final log source step and the reading of the keys file wait until the loop is done.
 */
#include "device_options.h"

#include "log_source_options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace driftwell::simdevice {

namespace {

// The message is dropped when the caller passed no error string. The result is false each time,
// and the callers here return std::nullopt themselves.
bool fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return false;
}

// Accepts decimal digits and nothing else: from_chars skips no spaces and takes no sign for an
// unsigned type, the end check refuses "80x", and a number too big for 64 bits comes back as an
// error in ec. The limit is inclusive, so with max 65535 the text "65535" passes and "65536" does
// not.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseRate(const std::string& text) {
    // strtod converts nothing from an empty text and leaves end at its start, which is also its
    // end, so without this test the check below would accept it as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; isfinite refuses all
    // three. Trailing text such as "20x" leaves end short of the end of the text.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Banner fields may not hold the banner's own separators.
bool isBannerValue(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
        // negative there and count as control characters.
        if (c == ';' || c == '=' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args,
                                                std::string* error) {
    DeviceOptions options;
    std::string keysFile;
    std::string replayPath;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--serial=a=b" gives the name "--serial" and the value
        // "a=b". An argument that does not start with "--" is left whole.
        if (const std::size_t eq = name.find('=');
            name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Does not end the loop: a bad argument after --help still makes the whole parse fail.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version") {
            options.version = true;
            continue;
        }
        if (name == "--trace") {
            options.trace = true;
            continue;
        }
        if (name == "--silent-ps") {
            options.config.silentPs = true;
            continue;
        }
        if (name == "--garbage-handshake") {
            options.config.garbageHandshake = true;
            continue;
        }
        // Call this at most once per option. Without an inline value it steps i onto the next
        // argument, which also keeps the loop from reading that argument as an option; a second
        // call would swallow one more.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        // Returns std::nullopt itself, so that a branch can report and leave in one statement:
        // return bad(...).
        auto bad = [&](const std::string& what) {
            fail(error, "invalid value for " + name + ": " + what);
            return std::nullopt;
        };
        // Receives value as a callable, not a finished string, because the option may not be its
        // own. When it answers Other it must not have called value, or the call further down would
        // take the wrong argument. The continue moves on to the next argument, while break leaves
        // just the switch.
        switch (parseLogSourceOption(name, value, options.config, replayPath, error)) {
        case LogSourceOption::Taken:
            continue;
        case LogSourceOption::Failed:
            return std::nullopt;
        case LogSourceOption::Other:
            break;
        }
        // Checked before value() is called, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value, and args[i] still is the option itself.
        // A name added here needs its own branch below, since the last branch stores the number of
        // a name it does not recognise in config.seed.
        const bool known =
            name == "--port" || name == "--serial" || name == "--model" || name == "--product" ||
            name == "--device" || name == "--rate" || name == "--history" || name == "--buffer" ||
            name == "--close-after" || name == "--stall-after" || name == "--cut-after" ||
            name == "--garbage-after" || name == "--seed" || name == "--auth" ||
            name == "--trusted-keys" || name == "--prompt" || name == "--max-payload";
        if (!known) {
            fail(error, "unknown option: " + args[i]);
            return std::nullopt;
        }
        const auto text = value();
        if (!text) {
            fail(error, name + " needs a value");
            return std::nullopt;
        }
        DeviceConfig& config = options.config;
        if (name == "--port") {
            const auto port = parseUnsigned(*text, 65535);
            if (!port) {
                return bad(*text);
            }
            options.port = static_cast<int>(*port);
        } else if (name == "--serial") {
            if (text->empty()) {
                return bad("empty");
            }
            config.serial = *text;
        } else if (name == "--model" || name == "--product" || name == "--device") {
            // The conditional expression yields a reference to one of the three fields, so one
            // check and one assignment serve all three options.
            if (!isBannerValue(*text)) {
                return bad("'" + *text +
                           "' (empty, or holds ';', '=', ':' or a control character)");
            }
            (name == "--model"     ? config.model
             : name == "--product" ? config.product
                                   : config.device) = *text;
        } else if (name == "--rate") {
            const auto rate = parseRate(*text);
            if (!rate) {
                return bad(*text);
            }
            config.rate = *rate;
        } else if (name == "--max-payload") {
            // The upper limit, 16 times 2^20 or 16777216, fits the 32-bit field, so the cast below
            // loses nothing.
            const auto bytes = parseUnsigned(*text, 16u << 20);
            if (!bytes || *bytes < 64) {
                return bad(*text + " (64 to 16777216 bytes)");
            }
            config.maxPayload = static_cast<std::uint32_t>(*bytes);
        } else if (name == "--auth") {
            if (*text == "none") {
                config.auth = AuthMode::None;
            } else if (*text == "key") {
                config.auth = AuthMode::Key;
            } else {
                return bad(*text + " (none or key)");
            }
        } else if (name == "--trusted-keys") {
            keysFile = *text;
        } else if (name == "--prompt") {
            if (*text == "never") {
                config.prompt = PromptAnswer::Never;
            } else if (text->starts_with("accept:")) {
                // Skips the seven characters of "accept:", so "accept:250" gives 250 ms and a bare
                // "accept:" fails as an empty number. The limit of 86400000 ms is one day.
                const auto ms = parseUnsigned(std::string_view(*text).substr(7), 86400000);
                if (!ms) {
                    return bad(*text + " (accept:MS or never)");
                }
                config.prompt = PromptAnswer::Accept;
                config.promptDelay = std::chrono::milliseconds(*ms);
            } else {
                return bad(*text + " (accept:MS or never)");
            }
        } else {
            // What is left are plain 64-bit numbers without a narrower range; --seed is the one
            // the chain below does not name.
            const auto number = parseUnsigned(*text, UINT64_MAX);
            if (!number) {
                return bad(*text);
            }
            (name == "--history"         ? config.history
             : name == "--buffer"        ? config.bufferCapacity
             : name == "--close-after"   ? config.closeAfter
             : name == "--stall-after"   ? config.stallAfter
             : name == "--cut-after"     ? config.cutAfter
             : name == "--garbage-after" ? config.garbageAfter
                                         : config.seed) = *number;
        }
    }
    // Runs after the loop, so it sees replayPath and the config as the whole command line left
    // them.
    if (!finishLogSourceOptions(args, replayPath, options.config, error)) {
        return std::nullopt;
    }
    // If --trusted-keys is given more than once, the last file is the one read. A file that cannot
    // be read fails the parse even when --help was given.
    if (!keysFile.empty()) {
        std::string reason;
        auto keys = ADBPublicKey::readFile(keysFile, &reason);
        if (!keys) {
            fail(error, "--trusted-keys: " + reason);
            return std::nullopt;
        }
        options.config.trustedKeys = std::move(*keys);
    }
    return options;
}

// The defaults in brackets are plain text, not taken from DeviceConfig, so a changed default has
// to be changed here too. The text of logSourceUsage() goes between the two literals and must end
// with a line break for "Shell services" to start a line of its own.
std::string deviceUsage() {
    return R"(usage: driftwell-simdevice [options]
A simulated Android device that speaks the ADB wire protocol on 127.0.0.1, for trying the
viewer without a phone: connect it with `adb connect 127.0.0.1:PORT`.

  --port N            TCP port on 127.0.0.1 (0, the default, picks a free one); the first
                      line on standard output is "listening on 127.0.0.1:PORT"
  --serial S          serial number (getprop ro.serialno)          [DWSIM0001]
  --model M           model in the device list                     [Driftwell_Sim]
  --product P, --device D   product and device names
  --rate R            log lines per second, 0 = as fast as a stream takes them [20]
  --history N         lines in the log buffer at start, numbered from 1 [200]
  --buffer N          lines the buffer keeps at most               [max(history, 100000)]
  --close-after N     end each logcat stream after N log lines     [never]
  --stall-after N     each logcat stream goes silent after N log lines, staying open [never]
  --cut-after N       after N log lines of each logcat stream, send the header of a data
                      packet and half its payload, then drop the connection      [never]
  --garbage-after N   after N log lines of each logcat stream, send 64 bytes that are no
                      ADB packet, then go on streaming                          [never]
  --garbage-handshake answer every CNXN with 64 bytes that are no ADB packet
  --silent-ps         ps never answers (nor ends)
  --seed N            seed of the log generator                    [1]
  --auth none|key     whether hosts must sign a token with a trusted key [none]
  --trusted-keys FILE adbkey.pub lines of the keys trusted from the start
  --prompt accept:MS|never   what the simulated user answers when a host offers an
                      unknown key: allow it after MS ms, or never answer [accept:1000]
  --max-payload N     largest packet payload in bytes              [1048576]
  --trace             print every packet on standard error
  --version           print the version and build date, then exit
  --help              print this text, then exit
)" + std::string(logSourceUsage()) +
           R"(Shell services: logcat (-v threadtime, -T N, -t N, -d, -c, -b), ps [-A] [-o COLUMNS],
getprop [NAME], echo. SIGTERM or SIGINT ends it cleanly.
)";
}

} // namespace driftwell::simdevice
