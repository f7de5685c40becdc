// Parsing speed: the hand-written parser against a plain memchr line split of the same buffer
// and against the two line patterns run by ICU's regular-expression engine.

#include "log_corpus.h"
#include "model/log_entry.h"
#include "store/log_line_reader.h"
#include "support/icu_reference_parser.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string_view>

namespace {

using driftwell::model::LogEntry;

// Compares lines per second for three passes over generated text: a bare line split, the record
// parser and a regular-expression parser. All three go through splitLines, so finding the line
// ends is part of each figure and only the work per line differs. The text is built on first
// request and kept until the program ends, which keeps the views cut from it valid. The
// regular-expression side gets only the first part of the text, so the sides are compared as
// rates, not times.
const std::string& corpus() {
    static const std::string text = driftwell::bench::makeThreadtimeCorpus(1'000'000);
    return text;
}

// Passes on each line without its line feed and returns how many there were. Empty lines count, a
// last line without a line feed counts, and a final line feed adds nothing: "a\n\nb\n" gives "a",
// "" and "b", so 3.
template <typename OnLine> std::size_t splitLines(std::string_view text, OnLine&& onLine) {
    std::size_t count = 0;
    while (!text.empty()) {
        const void* lf = std::memchr(text.data(), '\n', text.size());
        const std::size_t cut =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        onLine(text.substr(0, cut));
        ++count;
        // Steps over the line feed only if one was found; otherwise cut is already the whole rest,
        // and one more would pass its end.
        text.remove_prefix(lf ? cut + 1 : cut);
    }
    return count;
}

double secondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each benchmark takes the corpus before its timed loop: building it costs far more than a pass
// over it, and the first benchmark to ask would otherwise time that too.
void BM_MemchrLineSplit(benchmark::State& state) {
    const std::string& text = corpus();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines =
            splitLines(text, [](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines * state.iterations()));
}
BENCHMARK(BM_MemchrLineSplit)->Unit(benchmark::kMillisecond);

// The count includes the lines that isSkipped leaves unparsed, so it equals that of the plain
// split. Each entry goes out of scope with its line, so letting it go is timed along with making
// it.
std::size_t parseAll(std::string_view text) {
    return splitLines(text, [](std::string_view line) {
        if (!driftwell::store::LogLineReader::isSkipped(line)) {
            auto entry = LogEntry::entryFromLogcatLine(line);
            benchmark::DoNotOptimize(entry.get());
        }
    });
}

void BM_EntryFromLogcatLine(benchmark::State& state) {
    const std::string& text = corpus();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = parseAll(text);
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines * state.iterations()));
}
BENCHMARK(BM_EntryFromLogcatLine)->Unit(benchmark::kMillisecond);

constexpr std::size_t kIcuLines = 20'000;

// Returns the first kIcuLines lines with their line feeds. The text must have that many: a failed
// find would give npos, and adding 1 would wrap to 0 and restart the search at the beginning.
std::string_view icuSlice() {
    std::string_view text = corpus();
    std::size_t end = 0;
    for (std::size_t k = 0; k < kIcuLines; ++k) {
        end = text.find('\n', end) + 1;
    }
    return text.substr(0, end);
}

std::size_t parseWithIcu(driftwell::support::IcuReferenceParser& icu, std::string_view text) {
    return splitLines(text, [&](std::string_view line) {
        auto fields = icu.parse(line);
        benchmark::DoNotOptimize(fields);
    });
}

void BM_IcuRegexReference(benchmark::State& state) {
    driftwell::support::IcuReferenceParser icu;
    const std::string_view slice = icuSlice();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = parseWithIcu(icu, slice);
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines * state.iterations()));
}
BENCHMARK(BM_IcuRegexReference)->Unit(benchmark::kMillisecond);

// The goals as ratios of rates taken side by side in each iteration.
void BM_ParseRatios(benchmark::State& state) {
    driftwell::support::IcuReferenceParser icu;
    const std::string& text = corpus();
    const std::string_view slice = icuSlice();
    double memchrRate = 0, parseRate = 0, icuRate = 0;
    for (auto _ : state) {
        std::size_t lines = 0;
        const double split = secondsOf([&] {
            lines =
                splitLines(text, [](std::string_view l) { benchmark::DoNotOptimize(l.data()); });
        });
        // The count is dropped, as the split above has just counted the same lines; the rate below
        // uses that one.
        const double parse = secondsOf([&] { parseAll(text); });
        std::size_t icuLines = 0;
        const double regex = secondsOf([&] { icuLines = parseWithIcu(icu, slice); });
        memchrRate += static_cast<double>(lines) / split;
        parseRate += static_cast<double>(lines) / parse;
        icuRate += static_cast<double>(icuLines) / regex;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["parse_lines_per_s"] = parseRate / n;
    state.counters["memchr_lines_per_s"] = memchrRate / n;
    state.counters["icu_lines_per_s"] = icuRate / n;
    // A ratio of rates, so higher is better: 0.25 means the parser gets through a quarter as many
    // lines per second as the bare split.
    state.counters["parse_vs_memchr"] = parseRate / memchrRate;
    state.counters["parse_vs_icu"] = parseRate / icuRate;
}
BENCHMARK(BM_ParseRatios)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
