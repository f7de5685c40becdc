// driftwell-cli devices and stream run as real programs against a private adb server and
// simulated devices.

#include "adb/child_process.h"
#include "model/log_entry.h"
#include "support/private_adb_server.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

namespace driftwell {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The newline is dropped, blank lines are kept, and a last line without a newline still counts:
// "a\nb" and "a\nb\n" both give two lines, and empty text gives none.
Strings splitLines(const std::string& text) {
    Strings lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads the digits after the first "seq=" and stops at the first character that is no digit, so
// "seq=42 ok" gives 42. Without the marker or without digits the result stays 0.
std::uint64_t sequenceOf(std::string_view line) {
    const std::size_t at = line.find("seq=");
    std::uint64_t value = 0;
    if (at != std::string_view::npos) {
        std::from_chars(line.data() + at + 4, line.data() + line.size(), value);
    }
    return value;
}

// Runs the built command line program against a private server, once for each value of
// --transport. Most tests let the program run to its end and check its exit code, output and error
// text; the signal tests start it themselves because they must act while it runs.
class CliDevices : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Without the path there is no program to run, so the test stops before a server is
        // started.
        ASSERT_FALSE(support::cliPath().empty()) << "DRIFTWELL_CLI is not set";
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }

    // The CLI with the transport under test.
    support::ChildResult cli(const std::string& command, const Strings& args) {
        // The transport goes in before the test's own arguments, so a test that needs another
        // transport value has to build its own command line.
        Strings argv{support::cliPath(), command, "--transport", GetParam()};
        argv.insert(argv.end(), args.begin(), args.end());
        return support::runChild(argv);
    }

    // Declared before devices, which is built from it, and so destroyed after them.
    support::PrivateADBServer server;
    support::ConnectedDevices devices{server};
};

TEST_P(CliDevices, DevicesPrintsTheDisplayNames) {
    auto result = cli("devices", {});
    // Having no devices is no error for this command: it exits with 0, leaves standard output
    // empty for a reader in a pipe, and puts the notice on standard error.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("No devices are currently available."), std::string::npos);

    auto* first = devices.start({"--model", "Pixel_Sim"});
    auto* second = devices.start({});
    ASSERT_TRUE(first && second);
    result = cli("devices", {});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Strings lines = splitLines(result.out);
    // Both sides are sorted, so the test does not depend on the order in which devices are listed.
    std::sort(lines.begin(), lines.end());
    // The second device was started without a model and shows the default one.
    Strings expected{first->serial() + " (Pixel Sim)", second->serial() + " (Driftwell Sim)"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// The stream ends by itself, or the device breaks the protocol (the adb server then drops it):
// either way every line before the end is printed and the command fails.
TEST_P(CliDevices, StreamPrintsEveryLineAndFailsWhenTheStreamEnds) {
    // The first option ends the stream normally; the other two break the protocol after the same
    // number of lines.
    for (const char* end : {"--close-after", "--cut-after", "--garbage-after"}) {
        SCOPED_TRACE(end);
        auto* device = devices.start({"--history", "0", "--rate", "0", end, "5000"});
        ASSERT_TRUE(device);
        // The device is named because those of earlier rounds may still be connected, and the
        // command refuses to choose among several.
        const auto result =
            cli("stream", {"--all", "--format", "raw", "--device", device->serial()});
        // Unlike an interrupt, which exits with 0, a stream that ends from the far side is a
        // failure.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("ended"), std::string::npos) << result.err;
        const Strings lines = splitLines(result.out);
        ASSERT_EQ(lines.size(), 5000u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(sequenceOf(lines[i]), i + 1);
        }
        EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << "no colours into a pipe by default";
    }
}

TEST_P(CliDevices, StreamFiltersAndWritesJsonWithAppNames) {
    // Slow enough that the process list is in before most records are delivered.
    const Strings device = {"--history",     "0",   "--rate", "1000",
                            "--close-after", "400", "--seed", "5"};
    // 400 lines at 1000 a second make the live run last about 0.4 s.
    ASSERT_TRUE(devices.start(device));
    // The first run streams live; the second gets the same records from the device's history.
    const auto json =
        cli("stream", {"--all", "--format", "json", "--filter", "level:EW", "--hide", "W"});
    const auto raw = cli("stream", {"--all", "--color", "always"});
    // Both runs end because the device closes the stream, hence 1 and not 0.
    ASSERT_EQ(raw.exitCode, 1) << raw.err;
    ASSERT_EQ(json.exitCode, 1) << json.err;

    // Raw lines are coloured by level when asked; the same records pass the same filter.
    std::set<std::uint64_t> errors;
    bool sawInfo = false;
    for (const std::string& line : splitLines(raw.out)) {
        // A coloured line is escape[32m, text, escape[0m. The first m is at index 4, so the text
        // starts at 5, and the 4 characters of the closing sequence are cut off: a line of 29
        // characters holds 20 of text.
        const std::size_t start = line.find('m') + 1; // after the escape sequence, if any
        const std::string text =
            line[0] == '\x1b' ? line.substr(start, line.size() - start - 4) : line;
        const model::LogEntryPtr entry = model::LogEntry::entryFromLogcatLine(text);
        ASSERT_TRUE(entry);
        if (entry->level() == "I") {
            sawInfo = true;
            // Searching backwards from position 0 tests the start of the line only. 32 is the ANSI
            // code for green, and the sequence at the end resets the colour.
            EXPECT_EQ(line.rfind("\x1b[32m", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m");
        }
        if (entry->level() == "E") {
            // The unfiltered run supplies the expected answer for the filtered one.
            errors.insert(sequenceOf(text));
        }
    }
    EXPECT_TRUE(sawInfo);
    // With no errors in the sample, the comparison of the two sets would prove nothing.
    ASSERT_FALSE(errors.empty());

    std::set<std::uint64_t> seen;
    int named = 0;
    for (const std::string& line : splitLines(json.out)) {
        const auto record = nlohmann::json::parse(line);
        EXPECT_EQ(record["level"], "E") << line;
        seen.insert(sequenceOf(record["message"].get<std::string>()));
        // Only counted, not required of each record, since the first ones may be delivered before
        // the process list is in.
        named += record["app"].get<std::string>().empty() ? 0 : 1;
    }
    // Equal sets mean that the filter neither lost an error nor let another record through.
    EXPECT_EQ(seen, errors);
    EXPECT_GT(named, 0) << "records are named from the device's process list";
}

TEST_P(CliDevices, StreamPicksTheDeviceAsConnectDoes) {
    auto result = cli("stream", {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("No devices are currently available."), std::string::npos);

    // The two devices send 10 and 20 lines, so the number of printed lines tells which one was
    // chosen.
    auto* first = devices.start({"--history", "0", "--rate", "0", "--close-after", "10"});
    auto* second =
        devices.start({"--model", "Other", "--history", "0", "--rate", "0", "--close-after", "20"});
    ASSERT_TRUE(first && second);

    // With two devices and no --device the command must not guess: it names the candidates on
    // standard error and prints no log line.
    result = cli("stream", {"--all"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Multiple devices are connected."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(second->serial() + " (Other)"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");

    // The bare serial is accepted here, and the full display name in the next run.
    result = cli("stream", {"--all", "--device", second->serial()});
    EXPECT_EQ(splitLines(result.out).size(), 20u) << result.err;
    result = cli("stream", {"--all", "--device", first->serial() + " (Driftwell Sim)"});
    EXPECT_EQ(splitLines(result.out).size(), 10u) << result.err;

    result = cli("stream", {"--device", "nope"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("\"nope\" is not available"), std::string::npos) << result.err;
}

TEST_P(CliDevices, InterruptDisconnectsCleanlyAndExitsZero) {
    ASSERT_TRUE(devices.start({"--rate", "200"}));
    std::string error;
    auto child = adb::ChildProcess::start(
        support::cliPath(), {"stream", "--transport", GetParam(), "--tail", "5"}, &error);
    ASSERT_TRUE(child) << error;

    std::string out;
    // Appends what is available to out. False stands for a time-out, an error or the end of the
    // output alike, so the first loop below goes by its own deadline and line count instead.
    auto readSome = [&](int timeoutMs) {
        pollfd p{child->stdoutFd(), POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t got = ::read(child->stdoutFd(), buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // The tail gives at most 5 lines, so reaching 20 shows that live lines are arriving too.
    while (std::count(out.begin(), out.end(), '\n') < 20 &&
           std::chrono::steady_clock::now() < deadline) {
        readSome(1000);
    }
    ASSERT_GE(std::count(out.begin(), out.end(), '\n'), 20) << out;
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    // Reads on until the output closes, so the program cannot block on a full pipe while it shuts
    // down and its last bytes are checked as well.
    while (readSome(10000)) {
    }
    // Being interrupted by the user is a normal end, unlike a stream that ends by itself.
    EXPECT_EQ(child->waitForExit(), 0);
    EXPECT_EQ(out.back(), '\n') << "whole lines only";
}

// Ctrl-C and SIGTERM end the stream at once whatever the peer does: a device that went silent
// and never answers the process list, or an adb server that was stopped.
TEST_P(CliDevices, SIGTERMEndsTheStreamPromptlyWhenThePeerStalls) {
    // The stopped server comes last, so no later round has to start a device through it.
    for (const bool stopServer : {false, true}) {
        SCOPED_TRACE(stopServer ? "server stopped" : "device silent");
        auto* device =
            devices.start({"--rate", "0", "--history", "0", "--stall-after", "40", "--silent-ps"});
        ASSERT_TRUE(device);
        std::string error;
        auto child = adb::ChildProcess::start(
            support::cliPath(),
            {"stream", "--transport", GetParam(), "--all", "--device", device->serial()}, &error);
        ASSERT_TRUE(child) << error;
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::count(out.begin(), out.end(), '\n') < 40 &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{child->stdoutFd(), POLLIN, 0};
            char buffer[4096];
            if (::poll(&p, 1, 1000) > 0) {
                const ssize_t got = ::read(child->stdoutFd(), buffer, sizeof buffer);
                // End of output or a read error: the program is gone, and the count below reports
                // it.
                if (got <= 0) {
                    break;
                }
                out.append(buffer, static_cast<std::size_t>(got));
            }
        }
        // Exactly 40, because the device falls silent after that many; the signal then meets a
        // program that is waiting for data.
        ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 40) << out;
        if (stopServer) {
            // A stopped process keeps its connections open but answers nothing, so the program
            // sees no end of stream to help it out.
            ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
        // Well under the 10 s any blocked request would take.
        while (child->isRunning() && std::chrono::steady_clock::now() - start < 3s) {
            // Used as a pause of up to 50 ms between checks that ends early when the pipe has data
            // or closes.
            pollfd p{child->stdoutFd(), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        EXPECT_FALSE(child->isRunning()) << "still running 3 s after SIGTERM";
        // Keeps waitForExit() from hanging the test when the program did not react to the signal.
        child->terminate();
        EXPECT_EQ(child->waitForExit(), 0);
        // The server has to run again before the fixture shuts it down.
        if (stopServer) {
            ::kill(server.pid(), SIGCONT);
        }
    }
}

TEST_P(CliDevices, BadArgumentsAreUsageErrors) {
    // In turn: a tail of zero, two options that exclude each other, an unknown colour mode, an
    // unknown format, an unknown option, and an option without its value.
    for (const Strings& args :
         {Strings{"--tail", "0"}, Strings{"--all", "--tail", "5"}, Strings{"--color", "sometimes"},
          Strings{"--format", "xml"}, Strings{"--bogus"}, Strings{"--device"}}) {
        const auto result = cli("stream", args);
        // No device is connected, and a well-formed stream command would exit with 1 for that.
        // Getting 2 shows that the arguments are rejected first.
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_FALSE(result.err.empty());
    }
    // Run directly, since cli() would add a valid --transport of its own.
    EXPECT_EQ(support::runChild({support::cliPath(), "devices", "--transport", "serial"}).exitCode,
              2);
}

// The parameter is both the option's value and the last part of the test name, so a new value may
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transports, CliDevices, ::testing::Values("subprocess", "tcp"),
                         [](const auto& param) { return std::string(param.param); });

} // namespace
} // namespace driftwell
