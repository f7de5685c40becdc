// Memory per stored record: the process's resident size before and after keeping 1,000,000
// parsed records, per record and beyond the raw line's own length.

#include "log_corpus.h"
#include "model/log_entry.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using driftwell::model::LogEntry;
using driftwell::model::LogEntryPtr;

// Finds how much resident memory grows when a million parsed records are kept, and reports it per
// record. The text and the views of its lines are made before the first reading, so they are in
// both readings and cancel out, while the list of record pointers is part of the result.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    // The kernel file gives pages, not bytes; a file that cannot be read gives 0.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_ResidentBytesPerRecord(benchmark::State& state) {
    const std::size_t count = 1'000'000;
    const std::string text = driftwell::bench::makeThreadtimeCorpus(count);
    std::vector<std::string_view> lines;
    lines.reserve(count + 64);
    std::size_t lineBytes = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        // Leaves out the generator's section lines, so that both the record count and the mean
        // length cover log lines only.
        if (!line.starts_with("-----")) {
            lines.push_back(line);
            lineBytes += line.size();
        }
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    }
    double perRecord = 0, overhead = 0;
    for (auto _ : state) {
        // Hands free heap pages back to the system first. Otherwise records could fill pages
        // already counted in before, and the growth would come out too small.
        malloc_trim(0);
        const double before = residentBytes();
        // The store keeps records in a growing list, as the window's store does.
        std::vector<LogEntryPtr> store;
        for (std::string_view line : lines) {
            store.push_back(LogEntry::entryFromLogcatLine(line));
        }
        const double after = residentBytes();
        perRecord = (after - before) / static_cast<double>(store.size());
        // With 250 bytes of growth per record and lines of 110 bytes on average, 140 is the
        // overhead.
        overhead = perRecord - static_cast<double>(lineBytes) / static_cast<double>(store.size());
        benchmark::DoNotOptimize(store.data());
    }
    state.counters["resident_bytes_per_record"] = perRecord;
    state.counters["mean_line_bytes"] = static_cast<double>(lineBytes) / static_cast<double>(lines.size());
    state.counters["bytes_beyond_line"] = overhead;
}
BENCHMARK(BM_ResidentBytesPerRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
