// A rebuild of the displayed list: every stored record through the quick filter (and through
// the whole chain), as on each keystroke in the filter field.

#include "parsed_corpus.h"

#include "model/filter_chain.h"
#include "model/filter_condition.h"
#include "model/log_entry.h"
#include "model/quick_filter.h"
#include "model/quick_filter_rules.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using driftwell::model::LogEntry;
using driftwell::model::LogEntryPtr;
using driftwell::simdevice::LogContent;

// Times picking the records to show out of a million, for several ways of testing a record. Most
// cases share the loop in rebuild, which calls a test on each record and gathers pointers to those
// that pass; the batch case has its own loop because there the predicate drives the iteration.
// Filters and predicates are built before the loop, so only their use is timed. The records are
// parsed on first use and kept until exit, so the gathered raw pointers stay valid.
constexpr std::size_t kRecords = 1000000;

// The benchmark corpus, in ASCII or with a real phone's mixed content: the keystroke cost of
// the two is compared in one run.
const std::vector<LogEntryPtr>& records(LogContent content = LogContent::Ascii) {
    static const std::vector<LogEntryPtr> ascii =
        driftwell::bench::parseCorpus(kRecords, 42, LogContent::Ascii);
    if (content == LogContent::Ascii) {
        return ascii;
    }
    // Initialised only when control first gets here, so a run limited to ASCII cases never pays
    // for the second million records.
    static const std::vector<LogEntryPtr> mixed =
        driftwell::bench::parseCorpus(kRecords, 42, LogContent::Mixed);
    return mixed;
}

// Runs test over the whole source once per iteration. The list has room for every record from the
// start and clear() keeps that room, so no pass spends time on growing it.
template <typename Test>
void rebuild(benchmark::State& state, const std::vector<LogEntryPtr>& source, const Test& test) {
    std::vector<const LogEntry*> shown;
    shown.reserve(source.size());
    for (auto _ : state) {
        shown.clear();
        for (const LogEntryPtr& e : source) {
            if (test(*e)) {
                shown.push_back(e.get());
            }
        }
        benchmark::DoNotOptimize(shown.data());
    }
    // Counts the records tested, not those shown, so rates of strict and loose filters can be
    // compared.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["shown"] = static_cast<double>(shown.size());
}

void QuickFilterRebuild(benchmark::State& state, const char* expression,
                        LogContent content = LogContent::Ascii) {
    // The expression is handled once here, unlike in TextRulesRebuild, which passes the text along
    // for every record.
    const driftwell::model::QuickFilter filter(expression);
    rebuild(state, records(content), [&](const LogEntry& e) { return filter.matches(e); });
}

// The chain as the window runs it: V hidden by its toggle, chatty lines excluded.
struct TypicalChain {
    explicit TypicalChain(const char* expression) : chain(&library) {
        using namespace driftwell::model;
        auto exclusion = FilterGroup::groupWithName("~exclusion", kCombinationOr);
        exclusion->children().push_back(
            FilterCondition::conditionWithField("tag", kOpIs, "chatty"));
        library.push_back(exclusion);
        chain.setDisabledLevels({"V"});
        chain.setGlobalFilterText(expression);
    }
    // Declared before the chain, which is given its address: members are constructed in this order
    // and destroyed in reverse, so the chain never outlives the list.
    driftwell::model::FilterList library;
    driftwell::model::FilterChain chain;
};

void ChainRebuild(benchmark::State& state, const char* expression,
                  LogContent content = LogContent::Ascii) {
    const TypicalChain typical(expression);
    // The predicate is a temporary that lasts until rebuild returns, and typical, whose chain made
    // it, outlasts it.
    rebuild(state, records(content), typical.chain.makePredicate());
}

// The same through the predicate's batch pass, which fetches records ahead.
void ChainBatchRebuild(benchmark::State& state, const char* expression) {
    const TypicalChain typical(expression);
    const auto predicate = typical.chain.makePredicate();
    const auto& source = records();
    std::vector<const LogEntry*> shown;
    shown.reserve(source.size());
    for (auto _ : state) {
        shown.clear();
        // The callback receives a position in source, not a record, hence the lookup. The shown
        // counter should agree with ChainRebuild for the same expression.
        predicate.forEachPassing(source, [&](std::size_t i) { shown.push_back(source[i].get()); });
        benchmark::DoNotOptimize(shown.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["shown"] = static_cast<double>(shown.size());
}

void SavedFilterRebuild(benchmark::State& state) {
    using namespace driftwell::model;
    FilterList library;
    auto saved = FilterGroup::groupWithName("Activity timeouts");
    saved->children().push_back(FilterCondition::conditionWithField("tag", "activity"));
    saved->children().push_back(FilterCondition::conditionWithField("level", kOpContains, "W+"));
    saved->children().push_back(FilterCondition::conditionWithField("message", "timeout"));
    library.push_back(saved);
    FilterChain chain(&library);
    // Index 0 is the saved group, the only entry in the library.
    chain.setSelectedFilterIndex(0);
    const FilterChain::Predicate predicate = chain.makePredicate();
    rebuild(state, records(), predicate);
}

// The rules evaluated from the text for each record, for comparison.
void TextRulesRebuild(benchmark::State& state, const char* expression) {
    // Only the first 100,000 records, a tenth of the others' input, so compare items per second
    // with the other cases, not the time per iteration or the shown count.
    const std::vector<LogEntryPtr> some(records().begin(), records().begin() + 100000);
    rebuild(state, some, [&](const LogEntry& e) {
        return driftwell::model::evaluateGlobalFilter(expression, e);
    });
}

constexpr const char* kAnd = "tag:activity level:EW msg:timeout";
constexpr const char* kOr = "tag:activity level:EW || msg:timeout";

// For scale: a pass that only reads each record's level, the memory floor of a rebuild.
void ReadLevelOnly(benchmark::State& state) {
    // The test still fills the list: one of the generator's 16 equally likely level letters is E,
    // so about 62,500 of the million records pass.
    rebuild(state, records(), [&](const LogEntry& e) { return e.level() == "E"; });
}

BENCHMARK(ReadLevelOnly)->Unit(benchmark::kMillisecond);
// The second argument only names the case, as in QuickFilterRebuild/and3; those after it are
// passed to the function.
BENCHMARK_CAPTURE(QuickFilterRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, or3_mixed, kOr, LogContent::Mixed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, bareWord_mixed, "timeout", LogContent::Mixed)
    ->Unit(benchmark::kMillisecond);
// Run on the mixed corpus alone, since the ASCII one is built from a fixed list of English words
// and codes and could never match.
BENCHMARK_CAPTURE(QuickFilterRebuild, nonAsciiWord_mixed, "ошибка", LogContent::Mixed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, bareWord, "timeout")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, nested, "(tag:window || tag:activity) (msg:focus || level:E)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainRebuild, or3_mixed, kOr, LogContent::Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainBatchRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainBatchRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK(SavedFilterRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextRulesRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
