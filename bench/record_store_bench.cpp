// The record store's own work, the baseline the log table is measured against: a rebuild of
// the displayed list over 1,000,000 stored records, and a batch of 5,000 appended to a full store.

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "parsed_corpus.h"
#include "presentation/record_store.h"

#include <benchmark/benchmark.h>
#include <string_view>
#include <vector>

namespace {

using driftwell::model::FilterChain;
using driftwell::model::LogEntry;
using driftwell::model::LogEntryPtr;
using driftwell::presentation::RecordStore;

using driftwell::bench::parseCorpus;

// Times a record store rebuilding its displayed list and taking in a batch when it already holds a
// million records. Both benchmarks fill their store before the timed loop from one shared list,
// parsed once and kept. Every store call is handed the filter chain to apply, so the chain's state
// at that moment decides what is shown.
const std::vector<LogEntryPtr>& stored() {
    static const std::vector<LogEntryPtr> records = parseCorpus(1'000'000, 42);
    return records;
}

void BM_RebuildOneMillion(benchmark::State& state, const char* expression) {
    RecordStore store(0);
    FilterChain chain;
    store.appendBatch(stored(), chain);
    // Set after the fill, which ran with an empty chain, so the first rebuild is what brings the
    // expression into effect.
    chain.setGlobalFilterText(expression);
    for (auto _ : state) {
        store.rebuildDisplayedEntries(chain);
        benchmark::DoNotOptimize(store.displayedEntries().size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(stored().size() * state.iterations()));
    state.counters["shown"] = static_cast<double>(store.displayedEntries().size());
}
BENCHMARK_CAPTURE(BM_RebuildOneMillion, three_terms, "tag:activity level:EW msg:timeout")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildOneMillion, alternatives, "tag:activity level:EW || msg:timeout")
    ->Unit(benchmark::kMillisecond);

void BM_AppendBatchToFullStore(benchmark::State& state) {
    RecordStore store(1'000'000);
    FilterChain chain;
    chain.setGlobalFilterText("level:IWEF");
    store.appendBatch(stored(), chain);
    // Fresh records for every batch, parsed up front.
    static const std::vector<LogEntryPtr> incoming = parseCorpus(5'000 * 64, 7);
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Copied while the clock is stopped, so only the append is timed.
        const std::vector<LogEntryPtr> batch(incoming.begin() + static_cast<std::ptrdiff_t>(next),
                                             incoming.begin() +
                                                 static_cast<std::ptrdiff_t>(next + 5'000));
        // Moves on to the next 5,000 and returns to the start after the last batch.
        next = (next + 5'000) % incoming.size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.appendBatch(batch, chain));
    }
    state.SetItemsProcessed(static_cast<int64_t>(5'000 * state.iterations()));
}
// 60 batches use 300,000 of the 320,000 generated lines, so no record is appended twice in a run.
BENCHMARK(BM_AppendBatchToFullStore)->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
