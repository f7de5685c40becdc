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

#include "log_generator.h"
#include "store/settings_keys.h"
#include "support/private_adb_server.h"
#include "support/temp_dir.h"
#include "ui/log_table_view.h"
#include "ui/ui_fixture.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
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

extern char** environ;

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 120;
    double cliSeconds = 20;
    std::int64_t limit = 500'000;
    std::int64_t transport = 1;
};

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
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
    }
    return options->seconds > 0 && options->cliSeconds > 0 && options->limit > 0 &&
           (options->transport == 0 || options->transport == 1);
}

std::string simdevicePath() {
    if (const char* path = std::getenv("DRIFTWELL_SIMDEVICE")) {
        return path;
    }
    return DRIFTWELL_SIMDEVICE_PATH;
}

// Lines driftwell-cli stream writes in the given time, per second; negative when it cannot run.
double cliLinesPerSecond(const std::string& outputPath, const char* transport, double seconds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{DRIFTWELL_CLI_PATH, "stream",   "--transport",
                                  transport,          "--format", "raw"};
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ::kill(pid, SIGINT);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream output(outputPath, std::ios::binary);
    std::uint64_t lines = 0;
    std::vector<char> buffer(1 << 20);
    while (output.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
           output.gcount() > 0) {
        lines += static_cast<std::uint64_t>(
            std::count(buffer.begin(), buffer.begin() + output.gcount(), '\n'));
    }
    return static_cast<double>(lines) / elapsed;
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int run(const Options& options) {
    setenv("DRIFTWELL_SIMDEVICE", simdevicePath().c_str(), 0);
    support::PrivateADBServer server;
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "no adb server: %s\n", error.c_str());
        return 1;
    }
    auto device = support::startConnectedDevice(server, {"--rate", "0", "--history", "0"}, &error);
    if (!device) {
        std::fprintf(stderr, "no simulated device: %s\n", error.c_str());
        return 1;
    }
    const char* transportName = options.transport == 1 ? "tcp" : "subprocess";
    support::TempDir scratch;
    const double cliRate =
        cliLinesPerSecond(scratch.path() + "/stream.txt", transportName, options.cliSeconds);
    if (cliRate < 0) {
        std::fprintf(stderr, "cannot run %s\n", DRIFTWELL_CLI_PATH);
        return 1;
    }

    ui::testing::ControllerHarness harness(adb::ADBManager::Services{});
    harness.settings->setInteger(store::kMaxLogEntriesKey, options.limit);
    harness.settings->setInteger(store::kADBTransportKey, options.transport);
    harness.restart(adb::ADBManager::Services{});
    ui::MainWindowController& controller = *harness.controller;
    const std::string serial = device->serial();
    const bool listed = ui::testing::waitUntil([&] {
        const QComboBox& popup = ui::testing::control<QComboBox>(controller, "devicePopup");
        return popup.count() > 0 && popup.itemText(0).toStdString().starts_with(serial);
    });
    if (!listed) {
        std::fprintf(stderr, "the device pop-up never listed %s\n", serial.c_str());
        return 1;
    }

    // Every inserted row is checked against the one before it.
    std::uint64_t received = 0;
    std::uint64_t missing = 0;
    std::uint64_t lastSequence = 0;
    QObject::connect(ui::testing::control<ui::LogTableView>(controller, "logTableView").model(),
                     &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         const auto& shown = controller.records().displayedEntries();
                         for (int row = first; row <= last; ++row) {
                             const auto seq = simdevice::LogGenerator::sequenceOf(
                                 shown[static_cast<std::size_t>(row)]->rawLine());
                             if (!seq) {
                                 continue; // a section line
                             }
                             if (received > 0 && *seq > lastSequence + 1) {
                                 missing += *seq - lastSequence - 1;
                             }
                             ++received;
                             lastSequence = *seq;
                         }
                     });
    ui::testing::control<QPushButton>(controller, "connectButton").click();

    const auto limit = static_cast<std::size_t>(options.limit);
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
    double lastCpu = threadCpuMilliseconds();
    Clock::time_point nextSample = start;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        const double cpu = threadCpuMilliseconds();
        const double busy = cpu - lastCpu;
        lastTick = now;
        lastCpu = cpu;
        gapsOver50 += gap >= 50.0 ? 1 : 0;
        longestBusy = std::max(longestBusy, busy);
        if (gap > longestGap) {
            longestGap = gap;
            longestGapBusy = busy;
            longestGapAt = std::chrono::duration<double>(now - start).count();
        }
        if (now < nextSample) {
            return;
        }
        nextSample = now + std::chrono::milliseconds(100);
        const double resident = bench::residentBytes();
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
    const bool stillConnected = controller.adbManager().isConnected();
    ui::testing::control<QPushButton>(controller, "connectButton").click(); // Disconnect

    const double windowRate = static_cast<double>(received) / elapsed;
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
    std::printf("lines_received %llu\n", static_cast<unsigned long long>(received));
    std::printf("lines_missing %llu\n", static_cast<unsigned long long>(missing));
    std::printf("connected_throughout %s\n", stillConnected ? "yes" : "no");
    std::printf("goal_memory_at_most_1.5x %s\n",
                residentAtLimit > 0 && memoryRatio <= 1.5 ? "met" : "missed");
    std::printf("goal_longest_under_50ms %s\n", longestGap < 50.0 ? "met" : "missed");
    std::printf("goal_rate_at_least_0.6_of_cli %s\n", rateRatio >= 0.6 ? "met" : "missed");
    std::printf("goal_no_line_lost %s\n", missing == 0 && stillConnected ? "met" : "missed");
    return missing == 0 && stillConnected ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: driftwell-ui-full-rate [--seconds N] [--cli-seconds N] "
                             "[--limit RECORDS] [--transport 0|1]\n");
        return 2;
    }
    driftwell::bench::OffscreenApplication application(argc, argv);
    return run(options);
}
