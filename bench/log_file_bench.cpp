// The log file formats on their own: writing the export of 1,000,000 records against `cp` of the
// written file, and reading and parsing a 1,000,000-line file on every core against one thread,
// interleaved in one run so that the ratios hold on a busy machine.

#include "log_corpus.h"
#include "parsed_corpus.h"
#include "store/log_export_writer.h"
#include "store/log_file_reader.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

// Measures the export writer and the log file reader on real files in temporary directories, with
// the corpus generated or parsed ahead of the timed loops. The first two benchmarks clock both
// sides of a comparison by hand, add up the seconds and publish means and a ratio as counters; the
// library's own time for them covers both sides together, so the counters are the figures to read.
// The third uses the library's clock and repeats the read for each thread count.
constexpr std::size_t kLines = 1'000'000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ExportAgainstCp(benchmark::State& state) {
    const std::vector<model::LogEntryPtr> records = bench::parseCorpus(kLines, 42);
    std::vector<store::ExportRecord> items;
    items.reserve(records.size());
    for (const auto& e : records) {
        // app() is called here, ahead of the loop, so its cost is not part of the export time.
        items.push_back({e, e->app()});
    }
    support::TempDir dir;
    const std::string target = dir.filePath("export.log");
    const std::string copy = dir.filePath("copy.log");
    const std::string command = "cp '" + target + "' '" + copy + "'";
    double exportSeconds = 0;
    double cpSeconds = 0;
    for (auto _ : state) {
        // Each side writes a new file: renaming over an old one costs the file system more.
        std::remove(target.c_str());
        auto start = Clock::now();
        std::string error;
        if (store::writeLogExport(target, items, {}, nullptr, &error) !=
            store::LogExportOutcome::Written) {
            state.SkipWithError(error.c_str());
            return;
        }
        exportSeconds += secondsSince(start);
        std::remove(copy.c_str());
        start = Clock::now();
        // std::system goes through a shell, so the cp time includes starting two programs or so,
        // small beside copying a file of this size.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        cpSeconds += secondsSince(start);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["export_ms"] = exportSeconds / n * 1e3;
    state.counters["cp_ms"] = cpSeconds / n * 1e3;
    state.counters["export_vs_cp"] = exportSeconds / cpSeconds;
    // Opened at its end, so tellg gives the size. The file is still there because each iteration
    // removes the old export at its start, not at its end.
    std::ifstream in(target, std::ios::binary | std::ios::ate);
    state.counters["file_MB"] = static_cast<double>(in.tellg()) / 1e6;
}
BENCHMARK(BM_ExportAgainstCp)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReadParallelAgainstOneThread(benchmark::State& state) {
    support::TempDir dir;
    const std::string path = dir.writeFile("corpus.log", bench::makeThreadtimeCorpus(kLines));
    double parallelSeconds = 0;
    double singleSeconds = 0;
    for (auto _ : state) {
        store::LogFileReadOptions single;
        single.threads = 1;
        auto start = Clock::now();
        store::LogFileReadResult one = store::readLogFile(path, single);
        singleSeconds += secondsSince(start);
        start = Clock::now();
        store::LogFileReadResult many = store::readLogFile(path);
        parallelSeconds += secondsSince(start);
        // The text has 1,000,020 lines, as the generator adds a section line every 50,000, so
        // recordCount has to leave those out to equal kLines. Both results live to the end of the
        // iteration, which keeps freeing them out of both timings.
        if (one.recordCount != kLines || many.recordCount != kLines) {
            state.SkipWithError("a read lost records");
            return;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["parallel_ms"] = parallelSeconds / n * 1e3;
    state.counters["one_thread_ms"] = singleSeconds / n * 1e3;
    // Above 1 when the default read is faster: 900 ms on one thread against 300 ms gives 3.
    state.counters["speedup"] = singleSeconds / parallelSeconds;
}
BENCHMARK(BM_ReadParallelAgainstOneThread)->Iterations(5)->Unit(benchmark::kMillisecond);

// The read by the number of parsing threads, to see how it scales.
void BM_ReadWithThreads(benchmark::State& state) {
    // Static, so the file is written once and shared by every thread count; the directory comes
    // first because the path is made inside it.
    static support::TempDir dir;
    static const std::string path =
        dir.writeFile("corpus.log", bench::makeThreadtimeCorpus(kLines));
    store::LogFileReadOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        store::LogFileReadResult result = store::readLogFile(path, options);
        benchmark::DoNotOptimize(result.recordCount);
        state.PauseTiming();
        // Releases the records while the clock is stopped; left to the end of the scope, that
        // would be timed as part of the read.
        result = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadWithThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
