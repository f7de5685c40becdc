// driftwell-cli: the Driftwell core on a terminal.
//   driftwell-cli parse [FILE]
//   driftwell-cli filter [--library FILE] [--select NAME] [--hide LETTERS] EXPRESSION [FILE]
//   driftwell-cli devices ...
//   driftwell-cli stream ...

#include "base/build_info.h"
#include "chunk_commands.h"
#include "device_commands.h"
#include "filter_options.h"
#include "model/filter_chain.h"
#include "model/filter_list.h"
#include "model/log_entry.h"
#include "output_buffer.h"
#include "store/log_line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::cli {
namespace {

// Runs one subcommand named by the first argument and turns its outcome into the exit status.
// parse and filter settle their arguments before any input is opened, and filter also builds its
// predicate by then, so a bad command line produces no output. Both then take one of two routes:
// chunks handed to runOrderedChunks, or, when plainPath says so, forEachEntry with an
// OutputBuffer. Failures go through fail, which reports on standard error and supplies the status
// to return.
constexpr int kUsageError = 2;

const std::string kUsage =
    std::string("usage: driftwell-cli parse [FILE]\n"
                "       driftwell-cli filter [--library FILE] [--select NAME] [--hide LETTERS] "
                "EXPRESSION [FILE]\n") +
    kDeviceCommandsUsage +
    "       driftwell-cli --version | --help\n"
    "FILE defaults to standard input.\n";

// Returns the status so that a caller can report and leave in one statement. Read and write
// failures come through here as well, so they exit with 2 just as usage errors do.
int fail(const std::string& message) {
    std::fprintf(stderr, "driftwell-cli: %s\n", message.c_str());
    return kUsageError;
}

// DRIFTWELL_CLI_PLAIN_PATH=1 reads one line after another into one record each, the reference
// that the chunked, multi-threaded fast paths are tested against.
bool plainPath() {
    const char* value = std::getenv("DRIFTWELL_CLI_PLAIN_PATH");
    // Only the exact value "1" counts: unset, empty or "true" all keep the chunked path.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The command's mostThreads caps the default number of workers, but DRIFTWELL_CLI_THREADS can set
// a higher one.
int runChunked(const std::string& path, const ChunkCommand& command) {
    std::string error;
    if (!runOrderedChunks(path, chunkRunOptionsFromEnvironment(command.mostThreads), command,
                          &error)) {
        return fail(error);
    }
    return 0;
}

// Reads every record of path and hands it to onEntry; the exit status of the command.
template <typename OnEntry>
int forEachEntry(const std::string& path, OutputBuffer& out, OnEntry&& onEntry) {
    std::string error;
    const bool ok = store::readLogLines(
        path,
        [&](std::string_view line) {
            // A line that yields no entry is skipped without a message and does not affect the
            // exit status.
            if (const model::LogEntryPtr entry = model::LogEntry::entryFromLogcatLine(line)) {
                onEntry(*entry);
                out.maybeFlush();
            }
        },
        &error);
    if (!ok) {
        return fail(error);
    }
    // Writes what is still buffered. OutputBuffer remembers a failed write, so this also reports
    // one from an earlier flush.
    if (!out.flush()) {
        return fail("cannot write to standard output");
    }
    return 0;
}

int runParse(const std::vector<std::string>& args) {
    std::optional<std::string> path;
    for (const std::string& arg : args) {
        // The size test lets a lone "-" through as the path, meaning standard input, while "-x" is
        // rejected.
        if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        }
        if (path) {
            return fail("too many arguments");
        }
        path = arg;
    }
    if (!plainPath()) {
        return runChunked(path.value_or("-"), parseChunkCommand(false));
    }
    OutputBuffer out;
    return forEachEntry(path.value_or("-"), out,
                        [&](const model::LogEntry& entry) { appendRecordJson(out.text(), entry); });
}

int runFilter(const std::vector<std::string>& args) {
    std::optional<std::string> libraryPath, selectName, hidden, expression, path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves i onto it, so the loop's own ++i steps past it. With
        // "--select a b", i goes from 0 to 1 here, then to 2, and b becomes the expression. A
        // value may itself begin with "-", and a repeated option keeps the last one.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) {
                return false;
            }
            into = args[++i];
            return true;
        };
        if (arg == "--library" || arg == "--select" || arg == "--hide") {
            auto& into = arg == "--library" ? libraryPath : arg == "--select" ? selectName : hidden;
            if (!value(into)) {
                return fail("option " + arg + " needs a value");
            }
        } else if (arg == "--") {
            // Everything after "--" is positional, so an expression may begin with "-".
            for (++i; i < args.size(); ++i) {
                (expression ? path : expression) = args[i];
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else if (!expression) {
            expression = arg;
        } else if (!path) {
            path = arg;
        } else {
            return fail("too many arguments");
        }
    }
    // Tests whether an expression was given, not whether it has text: an empty argument passes and
    // is left to buildFilterChain.
    if (!expression) {
        return fail("missing EXPRESSION\n" + kUsage);
    }

    FilterOptions options{libraryPath, selectName, hidden, *expression};
    // library and chain are declared before passes and outlive it, so anything in the predicate
    // that refers to them stays valid throughout the run.
    model::FilterList library;
    model::FilterChain chain;
    if (std::string error; !buildFilterChain(options, library, chain, &error)) {
        return fail(error);
    }

    // A chunk command runs on several threads at once, so a predicate given to one must allow
    // concurrent calls.
    const model::FilterChain::Predicate passes = chain.makePredicate();
    if (!plainPath()) {
        return runChunked(path.value_or("-"), filterChunkCommand(passes, false));
    }
    OutputBuffer out;
    return forEachEntry(path.value_or("-"), out, [&](const model::LogEntry& entry) {
        if (passes(entry)) {
            out.text().append(entry.rawLine());
            out.text().push_back('\n');
        }
    });
}

} // namespace
} // namespace driftwell::cli

int main(int argc, char** argv) {
    using namespace driftwell::cli;
    // Must come before args is built: with argc at 1, argv + 2 would lie past argv + argc. With
    // argc at 2 the range is simply empty.
    if (argc < 2) {
        std::fputs(kUsage.c_str(), stderr);
        return kUsageError;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "parse") {
        return runParse(args);
    }
    if (command == "filter") {
        return runFilter(args);
    }
    if (command == "devices") {
        return runDevices(args);
    }
    if (command == "stream") {
        return runStream(args);
    }
    if (command == "--version") {
        std::printf("%s\n", driftwell::base::versionLine("driftwell-cli").c_str());
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        // Requested help goes to standard output with status 0, unlike the usage text shown for a
        // missing command.
        std::fputs(kUsage.c_str(), stdout);
        return 0;
    }
    return fail("unknown command " + command + "\n" + kUsage);
}
