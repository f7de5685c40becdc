// Streaming a device log: driftwell-cli stream side by side with adb logcat, both fed by a
// simulated device behind a private adb server, over the TCP and the subprocess transport; and
// the main-thread time that one delivered batch of 5,000 records costs.

#include "adb/log_stream_ingestion.h"
#include "log_corpus.h"
#include "model/filter_chain.h"
#include "support/manual_executor.h"
#include "support/private_adb_server.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace driftwell;

constexpr std::uint64_t kStreamLines = 1'000'000;

std::string simdevicePath() {
    if (const char* path = std::getenv("DRIFTWELL_SIMDEVICE")) {
        return path;
    }
    std::string cli = DRIFTWELL_CLI_PATH; // <build>/tools/cli/driftwell-cli
    const std::size_t tools = cli.rfind("/tools/cli/");
    return tools == std::string::npos
               ? std::string()
               : cli.substr(0, tools) + "/tools/simdevice/driftwell-simdevice";
}

// A private adb server with one simulated device that sends as fast as it can and ends every
// logcat stream after kStreamLines lines.
struct Rig {
    bool start(std::string* error) {
        if (!server.start(error)) {
            return false;
        }
        device = support::SimDeviceProcess::start(
            simdevicePath(),
            {"--history", "0", "--rate", "0", "--close-after", std::to_string(kStreamLines)},
            error);
        return device && server.connect(device->serial(), error);
    }
    support::PrivateADBServer server;
    std::unique_ptr<support::SimDeviceProcess> device;
};
Rig* rig = nullptr;

// Runs argv to its end with standard output and standard error on /dev/null; wall seconds, or a
// negative value when it could not run.
double timeRun(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Empties the device's log buffer, so that every run streams exactly the new lines.
void clearDeviceLog() {
    rig->server.adb({"-s", rig->device->serial(), "logcat", "-c"});
}

// Each iteration runs adb logcat, then driftwell-cli stream, on fresh streams of the same length.
void BM_StreamAgainstAdb(benchmark::State& state, const char* transport) {
    if (!rig) {
        state.SkipWithError("no adb server and simulated device");
        return;
    }
    double adbSeconds = 0;
    double cliSeconds = 0;
    for (auto _ : state) {
        clearDeviceLog();
        const double adb = timeRun({support::PrivateADBServer::kADBPath, "-s",
                                    rig->device->serial(), "logcat", "-v", "threadtime"});
        clearDeviceLog();
        const double cli = timeRun(
            {DRIFTWELL_CLI_PATH, "stream", "--transport", transport, "--all", "--format", "raw"});
        if (adb < 0 || cli < 0) {
            state.SkipWithError("cannot run adb or driftwell-cli");
            return;
        }
        adbSeconds += adb;
        cliSeconds += cli;
        state.SetIterationTime(cli);
    }
    const double lines = static_cast<double>(kStreamLines * state.iterations());
    state.counters["adb_lines_per_s"] = lines / adbSeconds;
    state.counters["cli_lines_per_s"] = lines / cliSeconds;
    state.counters["cli_vs_adb"] = adbSeconds / cliSeconds;
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK_CAPTURE(BM_StreamAgainstAdb, tcp, "tcp")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamAgainstAdb, subprocess, "subprocess")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One delivery of 5,000 parsed records on the main thread: the locked swap and the hand-over,
// and (with work) what driftwell-cli then does with the batch: app names for unnamed records,
// the filter chain, and the raw text for the terminal.
void BM_DeliverBatchOf5000(benchmark::State& state) {
    const bool withWork = state.range(0) != 0;
    const std::string chunk = bench::makeThreadtimeCorpus(5000);
    support::ManualExecutor executor;
    model::FilterChain chain;
    chain.setGlobalFilterText("level:VDIWEF");
    const model::FilterChain::Predicate passes = chain.makePredicate();
    std::string out;
    std::size_t delivered = 0;
    std::vector<model::LogEntryPtr> kept; // released outside the timed part
    adb::LogStreamIngestion* ingestionPtr = nullptr;
    adb::LogStreamIngestion ingestion(executor, [&](std::vector<model::LogEntryPtr> batch) {
        delivered += batch.size();
        if (!withWork) {
            kept = std::move(batch);
            return;
        }
        out.clear();
        for (const model::LogEntryPtr& entry : batch) {
            if (entry->app().empty()) {
                if (const std::string* app = ingestionPtr->appNameForPID(entry->pid())) {
                    entry->setApp(app);
                }
            }
            if (passes(*entry)) {
                out.append(entry->rawLine()).push_back('\n');
            }
        }
        benchmark::DoNotOptimize(out.data());
        kept = std::move(batch);
    });
    ingestionPtr = &ingestion;
    ingestion.replaceProcessMap({{"1234", "com.example.app"}, {"100", "system_server"}});
    for (auto _ : state) {
        state.PauseTiming();
        kept.clear();
        ingestion.parseLogData(chunk);
        ingestion.waitForParsing();
        state.ResumeTiming();
        ingestion.flushPendingEntries();
    }
    if (delivered != 5000 * static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a batch did not hold 5000 records");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(delivered));
}
// Fixed iterations: each one parses its batch outside the timed part first.
BENCHMARK(BM_DeliverBatchOf5000)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        Rig setup;
        std::string error;
        if (setup.start(&error)) {
            rig = &setup;
        } else {
            std::fprintf(stderr, "stream benchmarks skipped: %s\n", error.c_str());
        }
        benchmark::RunSpecifiedBenchmarks();
        rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
