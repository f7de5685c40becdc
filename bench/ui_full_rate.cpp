// The desktop program fed by a device faster than it can take: a private adb server and the
// simulated device sending as fast as its reader takes lines (--rate 0). First driftwell-cli
// stream --format raw reads the device for a while (its output to a file), then the main window
// (offscreen, shown, keeping at most the record limit) streams from the same device, in the same
// run. Printed: both rates and their ratio, the window's resident memory when the store first
// reached the limit and its highest afterwards (sampled every 100 ms), the longest gap of a 1 ms
// main-thread timer, and the lines missing in the window's sequence-checked stream.
//
//   driftwell-ui-full-rate [--seconds N] [--cli-seconds N] [--limit RECORDS] [--transport 0|1]

#include "ui_bench_support.h" // first: see there

#include "window_device_rig.h"

#include "support/temp_dir.h"

#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Takes two readings one after the other in a single run and prints them as name-value lines. The
// first spawns the command-line tool for a fixed time and counts the newlines in its output file;
// the second spins a Qt event loop while a timer callback collects gaps, CPU time and memory into
// locals of run. The tool's rate is the divisor for the window's, so it has to be known first.
// Exit status is 0 only when no line is missing and the connection held to the end; the memory,
// gap and rate goals are printed but do not change it. Bad arguments give 2.
extern char** environ;

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

// Both durations are in seconds. Transport 1 is passed to the command-line tool as "tcp" and 0 as
// "subprocess".
struct Options {
    double seconds = 120;
    double cliSeconds = 20;
    std::int64_t limit = 500'000;
    std::int64_t transport = 1;
};

bool parseOptions(int argc, char** argv, Options* options) {
    const bool known =
        bench::readOptionPairs(argc, argv, [options](std::string_view name, const char* value) {
            if (name == "--seconds") {
                options->seconds = std::atof(value);
            } else if (name == "--cli-seconds") {
                options->cliSeconds = std::atof(value);
            } else if (name == "--limit") {
                options->limit = std::atoll(value);
            } else if (name == "--transport") {
                options->transport = std::atoll(value);
            } else {
                return false;
            }
            return true;
        });
    // atof and atoll give 0 for text that is no number, so "--seconds abc" fails the checks for
    // values above zero and leads to the usage message.
    return known && options->seconds > 0 && options->cliSeconds > 0 && options->limit > 0 &&
           (options->transport == 0 || options->transport == 1);
}

// Lines driftwell-cli stream writes in the given time, per second; negative when it cannot run.
double cliLinesPerSecond(const std::string& outputPath, const char* transport, double seconds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output: it goes straight to the file, so this process
    // spends no time draining a pipe while the tool runs.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{DRIFTWELL_CLI_PATH, "stream",   "--transport",
                                  transport,          "--format", "raw"};
    // posix_spawn wants a null-terminated array of mutable char pointers. These point into the
    // strings of argv, which must therefore stay alive and unchanged until the spawn has returned.
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno, so any nonzero result
    // means there is no child to signal or wait for.
    if (spawned != 0) {
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ::kill(pid, SIGINT);
    // Taken before the wait, so the time the tool needs to shut down does not lower its rate; its
    // start-up does count, as the clock began before the spawn.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    // A signal can interrupt the wait, hence the retry. The child must have ended before the file
    // is read, or its last lines could still be unwritten.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream output(outputPath, std::ios::binary);
    std::uint64_t lines = 0;
    std::vector<char> buffer(1 << 20);
    // The last, partly filled block makes read fail yet still holds data, which gcount reveals. A
    // file of 2.5 MiB gives two full blocks, then a failed read with 524,288 bytes that are
    // counted, then one with 0 that ends the loop.
    while (output.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
           output.gcount() > 0) {
        lines += static_cast<std::uint64_t>(
            std::count(buffer.begin(), buffer.begin() + output.gcount(), '\n'));
    }
    return static_cast<double>(lines) / elapsed;
}

int run(const Options& options) {
    bench::WindowDeviceRig rig;
    std::string error;
    if (!rig.start({"--rate", "0", "--history", "0"}, options.limit, options.transport, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The command-line tool first, while the window is not connected.
    const char* transportName = options.transport == 1 ? "tcp" : "subprocess";
    support::TempDir scratch;
    const double cliRate =
        cliLinesPerSecond(scratch.path() + "/stream.txt", transportName, options.cliSeconds);
    if (cliRate < 0) {
        std::fprintf(stderr, "cannot run %s\n", DRIFTWELL_CLI_PATH);
        return 1;
    }
    ui::MainWindowController& controller = rig.controller();
    bench::SequenceCheck sequence;
    // Hooked up before the click that connects, so that the check sees the stream from its first
    // row.
    rig.checkInsertedRows(sequence);
    rig.connectButton().click();

    const auto limit = static_cast<std::size_t>(options.limit);
    // Zero also means that the store has not yet been seen at its limit; the sampling below and
    // the memory goal both rely on that.
    double residentAtLimit = 0;
    double residentHighest = 0;
    double longestGap = 0;
    double longestGapAt = 0;
    double longestGapBusy = 0; // main-thread CPU time within it: the rest was waiting for a core
    double longestBusy = 0;
    std::size_t gapsOver50 = 0;
    double secondsToLimit = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastTick = start;
    double lastCpu = bench::threadCpuMilliseconds();
    Clock::time_point nextSample = start;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    // Runs on the main thread inside loop.exec(), so the captured locals need no locking. Whatever
    // holds up the event loop delays this callback and shows as a gap: 60 ms with 12 ms of CPU
    // time means that the thread was off the CPU for the other 48 ms.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        const double cpu = bench::threadCpuMilliseconds();
        const double busy = cpu - lastCpu;
        lastTick = now;
        lastCpu = cpu;
        gapsOver50 += gap >= 50.0 ? 1 : 0;
        // Tracked apart from the longest gap, since the tick with the most CPU time may be a
        // different one.
        longestBusy = std::max(longestBusy, busy);
        if (gap > longestGap) {
            longestGap = gap;
            longestGapBusy = busy;
            longestGapAt = std::chrono::duration<double>(now - start).count();
        }
        if (now < nextSample) {
            return;
        }
        // Counted from now rather than from the missed due time, so a stall of 450 ms is followed
        // by one sample, not by a burst of late ones.
        nextSample = now + std::chrono::milliseconds(100);
        const double resident = bench::residentBytes();
        // Only the first sample at the limit sets the baseline, so secondsToLimit is as coarse as
        // the sampling. The same sample also enters the highest value below, which keeps the later
        // ratio at 1 or more.
        if (residentAtLimit == 0 && controller.records().allEntries().size() >= limit) {
            residentAtLimit = resident;
            secondsToLimit = std::chrono::duration<double>(now - start).count();
        }
        if (residentAtLimit > 0) {
            residentHighest = std::max(residentHighest, resident);
        }
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(options.seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    tick.start();
    loop.exec();
    tick.stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Must be read before the click below, which ends the connection itself.
    const bool stillConnected = controller.adbManager().isConnected();
    rig.connectButton().click(); // Disconnect

    const double windowRate = static_cast<double>(sequence.received) / elapsed;
    // Stays 0 when the limit was never reached; the memory goal tests residentAtLimit as well, so
    // such a run prints "missed" although 0 is below 1.5.
    const double memoryRatio = residentAtLimit > 0 ? residentHighest / residentAtLimit : 0;
    const double rateRatio = windowRate / cliRate;
    std::printf("cli_lines_per_s %.0f\n", cliRate);
    std::printf("window_lines_per_s %.0f\n", windowRate);
    std::printf("window_vs_cli %.2f\n", rateRatio);
    std::printf("seconds_to_limit %.1f\n", secondsToLimit);
    std::printf("resident_at_limit_mib %.1f\n", residentAtLimit / (1024.0 * 1024.0));
    std::printf("resident_highest_mib %.1f\n", residentHighest / (1024.0 * 1024.0));
    std::printf("resident_highest_vs_at_limit %.2f\n", memoryRatio);
    std::printf("longest_gap_ms %.1f (at %.1f s, %.1f ms of it on the CPU)\n", longestGap,
                longestGapAt, longestGapBusy);
    std::printf("longest_busy_gap_ms %.1f\n", longestBusy);
    std::printf("gaps_of_50ms_or_more %zu\n", gapsOver50);
    std::printf("lines_received %llu\n", static_cast<unsigned long long>(sequence.received));
    std::printf("lines_missing %llu\n", static_cast<unsigned long long>(sequence.missing));
    std::printf("connected_throughout %s\n", stillConnected ? "yes" : "no");
    std::printf("goal_memory_at_most_1.5x %s\n",
                residentAtLimit > 0 && memoryRatio <= 1.5 ? "met" : "missed");
    // A gap of exactly 50 ms misses this goal, in line with gapsOver50, which counts it.
    std::printf("goal_longest_under_50ms %s\n", longestGap < 50.0 ? "met" : "missed");
    std::printf("goal_rate_at_least_0.6_of_cli %s\n", rateRatio >= 0.6 ? "met" : "missed");
    std::printf("goal_no_line_lost %s\n",
                sequence.missing == 0 && stillConnected ? "met" : "missed");
    return sequence.missing == 0 && stillConnected ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: driftwell-ui-full-rate [--seconds N] [--cli-seconds N] "
                             "[--limit RECORDS] [--transport 0|1]\n");
        return 2;
    }
    // Qt needs its application object before any widget exists and until the last is gone; the rig
    // lives inside run, so it is destroyed first.
    driftwell::bench::OffscreenApplication application(argc, argv);
    return run(options);
}
