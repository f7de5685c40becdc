// A rebuild of the displayed list: every stored record through the quick filter (and through
// the whole chain), as on each keystroke in the filter field.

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

constexpr std::size_t kRecords = 1000000;

// Threadtime lines like a busy device writes them.
std::vector<LogEntryPtr> makeRecords(std::size_t count) {
    static constexpr std::array<const char*, 16> tags = {
        "ActivityManager",     "WindowManager",    "chatty",
        "PackageManager",      "SurfaceFlinger",   "InputDispatcher",
        "ActivityTaskManager", "audio_hw_primary", "BluetoothAdapter",
        "ConnectivityService", "NetworkMonitor",   "ViewRootImpl",
        "OpenGLRenderer",      "Zygote",           "PowerManagerService",
        "GnssLocationProvider"};
    static constexpr std::array<const char*, 24> words = {
        "start",      "proc",     "for",    "service", "com.example.app", "pid",
        "uid",        "window",   "focus",  "changed", "binder",          "transaction",
        "failed",     "received", "event",  "display", "frame",           "skipped",
        "connection", "state",    "0x7f3a", "request", "handle",          "null"};
    static constexpr char levels[] = "VVDDDDDDIIIIIIWWWEEF";
    std::mt19937 random(42);
    std::vector<LogEntryPtr> records;
    records.reserve(count);
    char head[64];
    for (std::size_t i = 0; i < count; ++i) {
        const int pid = 100 + static_cast<int>(random() % 30000);
        const int tid = pid + static_cast<int>(random() % 50);
        std::snprintf(head, sizeof head, "%02u-%02u %02u:%02u:%02u.%03u %5d %5d %c ",
                      1 + static_cast<unsigned>(random() % 12),
                      1 + static_cast<unsigned>(random() % 28),
                      static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                      static_cast<unsigned>(random() % 60), static_cast<unsigned>(random() % 1000),
                      pid, tid, levels[random() % (sizeof levels - 1)]);
        std::string line = head;
        line += tags[random() % tags.size()];
        line += ": ";
        const std::size_t length = 40 + random() % 81;
        std::string message;
        while (message.size() < length) {
            const unsigned roll = random() % 100;
            message += roll < 2   ? "timeout"
                       : roll < 4 ? "Activity"
                                  : words[random() % words.size()];
            message += ' ';
        }
        message.resize(length);
        line += message;
        records.push_back(LogEntry::entryFromLogcatLine(line));
    }
    return records;
}

const std::vector<LogEntryPtr>& records() {
    static const std::vector<LogEntryPtr> all = makeRecords(kRecords);
    return all;
}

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
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["shown"] = static_cast<double>(shown.size());
}

void QuickFilterRebuild(benchmark::State& state, const char* expression) {
    const driftwell::model::QuickFilter filter(expression);
    rebuild(state, records(), [&](const LogEntry& e) { return filter.matches(e); });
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
    driftwell::model::FilterList library;
    driftwell::model::FilterChain chain;
};

void ChainRebuild(benchmark::State& state, const char* expression) {
    const TypicalChain typical(expression);
    rebuild(state, records(), typical.chain.makePredicate());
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
    chain.setSelectedFilterIndex(0);
    const FilterChain::Predicate predicate = chain.makePredicate();
    rebuild(state, records(), predicate);
}

// The rules evaluated from the text for each record, for comparison.
void TextRulesRebuild(benchmark::State& state, const char* expression) {
    const std::vector<LogEntryPtr> some(records().begin(), records().begin() + 100000);
    rebuild(state, some, [&](const LogEntry& e) {
        return driftwell::model::evaluateGlobalFilter(expression, e);
    });
}

constexpr const char* kAnd = "tag:activity level:EW msg:timeout";
constexpr const char* kOr = "tag:activity level:EW || msg:timeout";

// For scale: a pass that only reads each record's level, the memory floor of a rebuild.
void ReadLevelOnly(benchmark::State& state) {
    rebuild(state, records(), [&](const LogEntry& e) { return e.level() == "E"; });
}

BENCHMARK(ReadLevelOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, bareWord, "timeout")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(QuickFilterRebuild, nested, "(tag:window || tag:activity) (msg:focus || level:E)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainBatchRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ChainBatchRebuild, or3, kOr)->Unit(benchmark::kMillisecond);
BENCHMARK(SavedFilterRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextRulesRebuild, and3, kAnd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
