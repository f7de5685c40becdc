/*
 * Compiles a shell command line into steps and runs them in order on one output stream. compile
 * splits the line and passes its commands to compileCommand, which checks the arguments and
 * returns a closure, so a bad argument fails the whole line before any output. getprop, echo and
 * an ordinary ps carry text built at that moment, while logcat reads the device log when it runs.
 * A step that returns false ends the line, which is how a closed stream or a simulated fault keeps
 * later commands from running.
 */
#include "shell_service.h"

#include "shell_words.h"
#include "simulated_device.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace driftwell::simdevice {

namespace {

using Step = std::function<bool(StreamOutput&)>; // false: stop the whole line

// Stores the reason when the caller wants one. The functions that return an optional ignore the
// result and return nullopt themselves.
bool fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return false;
}

// The whole text has to be a number that fits 64 bits: "12x", "-1" and the empty string all give
// no value.
std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The value of an option given as "-x VALUE" or "-xVALUE"; advances i past it.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i) {
    // "-T5" gives "5" and leaves i alone, while "-T" "5" moves i onto the "5"; the caller's loop
    // then steps past either form. Without a following argument there is no value.
    if (args[i].size() > 2) {
        return args[i].substr(2);
    }
    if (i + 1 >= args.size()) {
        return std::nullopt;
    }
    return args[++i];
}

// --- logcat ---------------------------------------------------------------------------------

struct LogcatOptions {
    enum class Mode { Stream, Dump, Clear } mode = Mode::Stream;
    std::optional<std::uint64_t> tail; // -T N (then live) or -t N (then exit)
};

std::optional<LogcatOptions> parseLogcat(const std::vector<std::string>& args, std::string* error) {
    LogcatOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            fail(error, "logcat: filter expressions are not supported: " + arg);
            return std::nullopt;
        }
        // Only the second character selects the option, so that attached values such as
        // "-vthreadtime" reach the same case as separate ones.
        switch (arg[1]) {
        case 'v': {
            const auto format = optionValue(args, i);
            if (!format || *format != "threadtime") {
                fail(error, "logcat: only the threadtime format is supported");
                return std::nullopt;
            }
            break;
        }
        case 'T':
        case 't': {
            const auto value = optionValue(args, i);
            const auto count = value ? parseCount(*value) : std::nullopt;
            if (!count) {
                fail(error, "logcat: -" + std::string(1, arg[1]) + " needs a line count");
                return std::nullopt;
            }
            options.tail = count;
            if (arg[1] == 't') {
                options.mode = LogcatOptions::Mode::Dump;
            }
            break;
        }
        case 'b':
            if (!optionValue(args, i)) {
                fail(error, "logcat: -b needs a buffer name");
                return std::nullopt;
            }
            break; // every buffer is the one simulated buffer
        case 'd':
        case 'c':
            // These two take no value, so a longer argument such as "-dc" is refused rather than
            // half understood.
            if (arg.size() != 2) {
                fail(error, "logcat: unknown option " + arg);
                return std::nullopt;
            }
            // -c wins over -d in whichever order they come.
            if (arg[1] == 'c') {
                options.mode = LogcatOptions::Mode::Clear;
            } else if (options.mode != LogcatOptions::Mode::Clear) {
                options.mode = LogcatOptions::Mode::Dump;
            }
            break;
        default:
            fail(error, "logcat: unknown option " + arg);
            return std::nullopt;
        }
    }
    return options;
}

// Writes history and then live records. Buffers records into payloads of the largest
// size the stream allows; at rate 0 payloads are always full, so lines (and characters)
// are cut wherever a payload ends, as they are on a real device under load.
bool runLogcat(SimulatedDevice& device, const LogcatOptions& options, StreamOutput& out) {
    DeviceLog& log = device.log();
    // Returns true at once, so "logcat -c" can be followed by another command on the same line; a
    // clear is not noted as a logcat stream.
    if (options.mode == LogcatOptions::Mode::Clear) {
        log.clear();
        return true;
    }
    device.noteLogcatStream();
    const DeviceConfig& config = device.config();
    // How the stream ends by itself, if it does: after the fewest lines of the faults asked for.
    enum class End { Close, Stall, Cut };
    std::uint64_t limit = 0;
    End end = End::Close;
    for (const auto& [after, kind] :
         {std::pair{config.closeAfter, End::Close}, std::pair{config.stallAfter, End::Stall},
          std::pair{config.cutAfter, End::Cut}}) {
        // A setting of 0 means that fault is off, and a limit of 0 that the stream has none. On a
        // tie the earlier entry stays: closeAfter 100, stallAfter 50 and cutAfter 50 give a limit
        // of 50 that ends in Stall.
        if (after != 0 && (limit == 0 || after < limit)) {
            limit = after;
            end = kind;
        }
    }
    const std::size_t maxPayload = out.maxPayload();
    const bool asFastAsPossible = !log.timed();

    std::string pending;
    // The extra room is for the record that takes pending past a full payload, since a record is
    // added whole before the size is checked.
    pending.reserve(maxPayload + 512);
    std::uint64_t sent = 0;
    std::uint64_t lastSeq = 0;
    // sent counts records and not section lines, so the limits and garbageAfter do too. It is
    // still 0 while the sections of the first record are written, which tells the device that the
    // stream is starting.
    auto add = [&](std::uint64_t seq) {
        device.appendSectionsBefore(seq, sent == 0, pending);
        device.appendLine(seq, pending);
        ++sent;
        lastSeq = seq;
    };
    auto limitReached = [&] { return limit != 0 && sent >= limit; };
    // Sends the full payloads in pending (everything when all is set).
    auto flush = [&](bool all) {
        // With 10000 bytes pending and payloads of 4096, all sends 10000, and otherwise 8192 go
        // out and 1808 wait for more. Having nothing to send counts as success.
        std::size_t whole = all ? pending.size() : pending.size() / maxPayload * maxPayload;
        if (whole == 0) {
            return true;
        }
        const bool ok = out.send(std::string_view(pending).substr(0, whole));
        pending.erase(0, whole);
        return ok;
    };
    // Once, right after the garbageAfter-th line has gone out whole.
    auto garbageDue = [&] { return config.garbageAfter != 0 && sent == config.garbageAfter; };
    // Pending is emptied first so that the garbage comes after a complete line and not in the
    // middle of one.
    auto sendGarbage = [&] { return flush(true) && out.sendGarbage(); };
    // What the stream does once limit lines have gone out.
    auto endAtLimit = [&] {
        if (!flush(true)) {
            return false;
        }
        // Close returns true, so the commands after logcat still run; the other two return false
        // and end the line.
        switch (end) {
        case End::Close:
            return true;
        case End::Stall:
            // Open and silent until the host closes it.
            while (!out.isClosed()) {
                out.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
            }
            return false;
        case End::Cut: {
            // The next four records only supply bytes for the packet that is broken off. They are
            // not added to sent, and their section lines are left out.
            std::string next;
            for (std::uint64_t seq = lastSeq + 1; seq <= lastSeq + 4; ++seq) {
                device.appendLine(seq, next);
            }
            out.cutConnectionMidPacket(next);
            return false;
        }
        }
        return false;
    };

    // Receives the position from which the live part goes on, so records that arrive while the
    // history is being sent are picked up afterwards.
    std::uint64_t newest = 0;
    const DeviceLog::Span history = log.snapshot(options.tail, &newest);
    for (std::uint64_t seq = history.first; seq <= history.last && !limitReached(); ++seq) {
        add(seq);
        if (garbageDue() && !sendGarbage()) {
            return false;
        }
        // History goes out in full payloads even on a timed log; the remainder stays in pending
        // and leads the first live payload.
        if (pending.size() >= maxPayload && !flush(false)) {
            return false;
        }
    }
    // A dump returns before endAtLimit is considered, so for it a limit only shortens the output.
    if (options.mode == LogcatOptions::Mode::Dump) {
        return flush(true);
    }
    // The history alone may have used up the limit, in which case the live part is skipped.
    if (limitReached()) {
        return endAtLimit();
    }

    LiveReader live(log);
    std::uint64_t cursor = newest + 1;
    constexpr std::uint64_t kBatch = 512;
    while (!out.isClosed()) {
        if (log.exhausted(cursor)) {
            // A capture played once: the stream stays open, as logcat does, with nothing new.
            if (!flush(true) ||
                !out.waitUntil(StreamOutput::Clock::now() + std::chrono::seconds(1))) {
                return false;
            }
            continue;
        }
        const std::uint64_t available = log.newest(asFastAsPossible ? cursor + kBatch : 0);
        // Stops at whichever comes first: no more records, a full payload or the limit. The checks
        // after the loop find out which it was.
        while (cursor <= available && pending.size() < maxPayload && !limitReached()) {
            add(cursor++);
            if (garbageDue() && !sendGarbage()) {
                return false;
            }
        }
        if (limitReached()) {
            return endAtLimit();
        }
        if (pending.size() >= maxPayload) {
            // A timed log sends everything, so its last line arrives complete; at full speed the
            // rest past the last full payload stays for the next round. With 4150 bytes pending
            // and payloads of 4096, that rest is 54 bytes.
            if (!flush(!asFastAsPossible)) {
                return false;
            }
            continue;
        }
        // A timed log is about to sleep until the next record is due, so what it has goes out now,
        // even if it is far from a full payload.
        if (!pending.empty() && !asFastAsPossible && !flush(true)) {
            return false;
        }
        if (!asFastAsPossible && !out.waitUntil(log.dueTime(cursor))) {
            return false;
        }
    }
    // The host has closed the stream, so nothing else on the line should run.
    return false;
}

// --- ps -------------------------------------------------------------------------------------

enum class PsColumn { Pid, Ppid, User, Name };

// Several -o options add up, and the requested name is kept next to the column kind because it
// becomes the heading: CMD and NAME show the same data under different titles.
std::optional<std::vector<std::pair<PsColumn, std::string>>>
parsePs(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::pair<PsColumn, std::string>> columns;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-A" || arg == "-e") {
            continue;
        }
        if (!arg.starts_with("-o")) {
            fail(error, "ps: unsupported argument " + arg);
            return std::nullopt;
        }
        const auto list = optionValue(args, i);
        if (!list) {
            fail(error, "ps: -o needs a column list");
            return std::nullopt;
        }
        std::string_view rest = *list;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string name(rest.substr(0, comma));
            // After the last name rest becomes empty and ends the loop, so "PID," is accepted,
            // while "PID,,USER" yields an empty name and fails as unsupported.
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            if (name == "PID") {
                columns.emplace_back(PsColumn::Pid, name);
            } else if (name == "PPID") {
                columns.emplace_back(PsColumn::Ppid, name);
            } else if (name == "USER") {
                columns.emplace_back(PsColumn::User, name);
            } else if (name == "NAME" || name == "CMD" || name == "ARGS") {
                columns.emplace_back(PsColumn::Name, name);
            } else {
                fail(error, "ps: unsupported column " + name);
                return std::nullopt;
            }
        }
    }
    if (columns.empty()) {
        columns = {{PsColumn::User, "USER"},
                   {PsColumn::Pid, "PID"},
                   {PsColumn::Ppid, "PPID"},
                   {PsColumn::Name, "NAME"}};
    }
    return columns;
}

// toybox's layout: numbers right-aligned in 5 columns, the user in 10, the last column as is.
std::string formatPs(const std::vector<std::pair<PsColumn, std::string>>& columns,
                     const std::vector<SimProcess>& processes) {
    // Headings and values both pass through here, which keeps them aligned: for PID,NAME the
    // heading is "  PID NAME" and init's row "    1 init". A user in the last column is not
    // padded, so rows have no trailing spaces. Text beyond 127 bytes is cut by the buffer.
    auto cell = [&](std::string& out, std::size_t index, const std::string& text) {
        const bool last = index + 1 == columns.size();
        const PsColumn kind = columns[index].first;
        char buffer[128];
        if (kind == PsColumn::Pid || kind == PsColumn::Ppid) {
            std::snprintf(buffer, sizeof buffer, "%5s", text.c_str());
        } else if (kind == PsColumn::User && !last) {
            std::snprintf(buffer, sizeof buffer, "%-10s", text.c_str());
        } else {
            std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        }
        if (index > 0) {
            out.push_back(' ');
        }
        out += buffer;
    };
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        cell(out, i, columns[i].second);
    }
    out.push_back('\n');
    for (const SimProcess& process : processes) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            switch (columns[i].first) {
            case PsColumn::Pid:
                cell(out, i, std::to_string(process.pid));
                break;
            case PsColumn::Ppid:
                cell(out, i, std::to_string(process.ppid));
                break;
            case PsColumn::User:
                cell(out, i, process.user);
                break;
            case PsColumn::Name:
                cell(out, i, process.name);
                break;
            }
        }
        out.push_back('\n');
    }
    return out;
}

// --- the line -------------------------------------------------------------------------------

class CompiledLine final : public ShellService {
public:
    explicit CompiledLine(std::vector<Step> steps) : steps_(std::move(steps)) {}
    // The stream is checked before each step as well, so a host that leaves between two commands
    // stops the line there.
    void run(StreamOutput& output) override {
        for (const Step& step : steps_) {
            if (output.isClosed() || !step(output)) {
                return;
            }
        }
    }

private:
    std::vector<Step> steps_;
};

std::optional<Step> compileCommand(const ShellCommand& command, SimulatedDevice& device,
                                   std::string* error) {
    const auto& words = command.words;
    if (words.empty()) {
        // Such a command still needs a step that succeeds, so that the commands after it run.
        return Step([](StreamOutput&) { return true; }); // assignments only
    }
    const std::string& program = words[0];
    if (program == "export") {
        // The arguments are checked but no variable is stored, so an export has no effect on later
        // commands.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].find('=') == std::string::npos) {
                fail(error, "export: expected NAME=value");
                return std::nullopt;
            }
        }
        return Step([](StreamOutput&) { return true; });
    }
    if (program == "logcat") {
        const auto options = parseLogcat(words, error);
        if (!options) {
            return std::nullopt;
        }
        // The options are copied into the closure but the device is held by reference, so it has
        // to outlive the compiled service.
        return Step([&device, options = *options](StreamOutput& out) {
            return runLogcat(device, options, out);
        });
    }
    if (program == "ps") {
        const auto columns = parsePs(words, error);
        if (!columns) {
            return std::nullopt;
        }
        // Tested after parsePs, so wrong arguments still fail at once. With valid ones the step
        // sends nothing and holds the stream open until the host closes it.
        if (device.config().silentPs) {
            return Step([](StreamOutput& out) {
                while (!out.isClosed()) {
                    out.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
                }
                return false;
            });
        }
        std::string text = formatPs(*columns, device.generator().processes());
        return Step([text = std::move(text)](StreamOutput& out) { return out.send(text); });
    }
    if (program == "getprop") {
        std::string text;
        if (words.size() == 1) {
            for (const auto& [name, value] : device.properties()) {
                text += "[" + name + "]: [" + value + "]\n";
            }
        } else if (words.size() <= 3) {
            // "getprop NAME DEFAULT" starts from the default, and a property of that name replaces
            // it, even with an empty value. An unknown name without a default prints just a line
            // feed.
            text = words.size() == 3 ? words[2] : "";
            for (const auto& [name, value] : device.properties()) {
                if (name == words[1]) {
                    text = value;
                }
            }
            text.push_back('\n');
        } else {
            fail(error, "getprop: too many arguments");
            return std::nullopt;
        }
        return Step([text = std::move(text)](StreamOutput& out) { return out.send(text); });
    }
    if (program == "echo") {
        std::string text;
        std::size_t first = 1;
        // "echo a b" gives "a b" and a line feed, "echo -n a b" the same without it; -n counts
        // only as the first argument.
        const bool newline = !(words.size() > 1 && words[1] == "-n");
        if (!newline) {
            first = 2;
        }
        for (std::size_t i = first; i < words.size(); ++i) {
            text += (i > first ? " " : "") + words[i];
        }
        if (newline) {
            text.push_back('\n');
        }
        return Step([text = std::move(text)](StreamOutput& out) { return out.send(text); });
    }
    fail(error, program + ": not found");
    return std::nullopt;
}

} // namespace

// Returns null with a reason in error as soon as one command cannot be compiled. No step has run
// by then, so a line is either accepted as a whole or has no effect.
std::unique_ptr<ShellService> ShellService::compile(std::string_view commandLine,
                                                    SimulatedDevice& device, std::string* error) {
    const auto commands = parseShellCommandLine(commandLine, error);
    if (!commands) {
        return nullptr;
    }
    if (commands->empty()) {
        fail(error, "an interactive shell is not simulated");
        return nullptr;
    }
    std::vector<Step> steps;
    for (const ShellCommand& command : *commands) {
        auto step = compileCommand(command, device, error);
        if (!step) {
            return nullptr;
        }
        steps.push_back(std::move(*step));
        // Commands behind an exec are not compiled either, so mistakes in them go unreported.
        if (command.exec) {
            break; // exec replaces the shell: nothing after it runs
        }
    }
    return std::make_unique<CompiledLine>(std::move(steps));
}

} // namespace driftwell::simdevice
