// Resident memory for 1,000,000 records: the main window controller (window shown, records
// delivered as the connection manager delivers them) against a record store alone. Each side is
// measured in a fresh process of this program, so that neither inherits the other's heap.
//
// The window's baseline is taken after it has shown, and cleared, one screen of the same
// content: the fonts of every script in it are loaded by then, a one-time cost of a dozen MB
// with the mixed content that is no cost of the records. window_first_screen_MiB is that cost
// and window_bytes_per_record_cold the per-record figure with it counted in (the measure before
// this baseline).

#include "ui_bench_support.h" // first: see there

#include "model/filter_chain.h"
#include "presentation/record_store.h"
#include "store/settings_keys.h"
#include "ui/log_table_view.h"
#include "ui/ui_fixture.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace driftwell;

constexpr std::size_t kCount = 1'000'000;
constexpr std::size_t kBatch = 5'000;
constexpr const char* kMeasureFlag = "--measure=";

// The corpus's record lines (section lines left out), as record_memory_bench reads them.
std::vector<std::string_view> recordLines(const std::string& text) {
    std::vector<std::string_view> lines;
    lines.reserve(kCount + 64);
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        if (!line.starts_with("-----")) {
            lines.push_back(line);
        }
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    }
    return lines;
}

// Parses the lines in batches of 5,000 and hands each batch to deliver; the batch is dropped
// afterwards, so the records live only where deliver keeps them.
template <typename Deliver>
void deliverInBatches(const std::vector<std::string_view>& lines, Deliver deliver) {
    std::vector<model::LogEntryPtr> batch;
    for (std::size_t first = 0; first < lines.size(); first += kBatch) {
        batch.clear();
        const std::size_t end = std::min(lines.size(), first + kBatch);
        for (std::size_t i = first; i < end; ++i) {
            batch.push_back(model::LogEntry::entryFromLogcatLine(lines[i]));
        }
        deliver(batch);
    }
}

struct Measurement {
    double before = 0; // resident bytes before the records
    double after = 0;  // with the records
    std::size_t records = 0;
    double beforeFirstScreen = 0; // window: before the screen that loads the fonts
};

// One screen of rows from lines with every kind of text they hold: up to four lines for each
// leading byte of their first multi-byte character (one per script, roughly), then ASCII ones.
std::vector<std::string_view> firstScreen(const std::vector<std::string_view>& lines) {
    constexpr std::size_t kRows = 60;
    std::vector<std::string_view> screen;
    int perLead[256] = {};
    for (std::string_view line : lines) {
        if (screen.size() == kRows) {
            break;
        }
        unsigned lead = 0;
        for (const char c : line) {
            if (static_cast<unsigned char>(c) >= 0xC0) {
                lead = static_cast<unsigned char>(c);
                break;
            }
        }
        if (lead != 0 && perLead[lead] < 4) {
            ++perLead[lead];
            screen.push_back(line);
        }
    }
    for (std::size_t i = 0; i < lines.size() && screen.size() < kRows; ++i) {
        screen.push_back(lines[i]);
    }
    return screen;
}

Measurement measureCore(const std::vector<std::string_view>& lines) {
    Measurement m;
    malloc_trim(0);
    m.before = bench::residentBytes();
    presentation::RecordStore store(static_cast<std::int64_t>(kCount));
    const model::FilterChain chain;
    deliverInBatches(lines, [&](const std::vector<model::LogEntryPtr>& batch) {
        store.appendBatch(batch, chain);
    });
    m.after = bench::residentBytes();
    m.records = store.allEntries().size();
    return m;
}

Measurement measureWindow(const std::vector<std::string_view>& lines) {
    auto harness = std::make_unique<ui::testing::ControllerHarness>();
    harness->settings->setInteger(store::kMaxLogEntriesKey, static_cast<std::int64_t>(kCount));
    harness->restart();
    ui::MainWindowController& controller = *harness->controller;
    bench::processEventsUntilIdle();
    Measurement m;
    malloc_trim(0);
    m.beforeFirstScreen = bench::residentBytes();
    {
        std::vector<model::LogEntryPtr> screen;
        for (std::string_view line : firstScreen(lines)) {
            screen.push_back(model::LogEntry::entryFromLogcatLine(line));
        }
        controller.didReceiveLogEntries(controller.adbManager(), screen);
        bench::processEventsUntilIdle();
        ui::testing::control<ui::LogTableView>(controller, "logTableView").viewport()->repaint();
        controller.clearAction();
        bench::processEventsUntilIdle();
    }
    malloc_trim(0);
    m.before = bench::residentBytes();
    deliverInBatches(lines, [&](const std::vector<model::LogEntryPtr>& batch) {
        controller.didReceiveLogEntries(controller.adbManager(), batch);
        bench::processEventsUntilIdle();
    });
    m.after = bench::residentBytes();
    m.records = controller.records().allEntries().size();
    return m;
}

bench::LogContent contentNamed(std::string_view name) {
    return name == "mixed" ? bench::LogContent::Mixed : bench::LogContent::Ascii;
}

// The child's side: measures one side ("core" or "window", then ":mixed" or ":ascii") and
// prints "<before> <after> <records>".
int runMeasurement(int argc, char** argv, std::string_view what) {
    const std::size_t colon = what.find(':');
    const std::string_view side = what.substr(0, colon);
    const bench::LogContent content =
        contentNamed(colon == std::string_view::npos ? "" : what.substr(colon + 1));
    const std::string text = bench::makeThreadtimeCorpus(kCount, 42, content);
    const std::vector<std::string_view> lines = recordLines(text);
    Measurement m;
    if (side == "core") {
        m = measureCore(lines);
    } else if (side == "window") {
        bench::OffscreenApplication application(argc, argv);
        m = measureWindow(lines);
    } else {
        std::fprintf(stderr, "unknown side: %.*s\n", static_cast<int>(side.size()), side.data());
        return 2;
    }
    std::printf("%.0f %.0f %zu %.0f\n", m.before, m.after, m.records, m.beforeFirstScreen);
    return 0;
}

// Runs this program again for one side; false when it did not give its three figures.
bool measureInChild(const std::string& side, Measurement* m) {
    // The shell that popen starts has its own /proc/self: name this program by its path.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return false;
    }
    std::string command;
    command.append(1, '\'').append(self, static_cast<std::size_t>(length)).append("' ");
    command.append(kMeasureFlag).append(side);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return false;
    }
    const int read = std::fscanf(child, "%lf %lf %zu %lf", &m->before, &m->after, &m->records,
                                 &m->beforeFirstScreen);
    const int status = pclose(child);
    return read == 4 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double meanLineBytes(bench::LogContent content) {
    const std::string text = bench::makeThreadtimeCorpus(kCount, 42, content);
    const std::vector<std::string_view> lines = recordLines(text);
    std::size_t bytes = 0;
    for (std::string_view line : lines) {
        bytes += line.size();
    }
    return static_cast<double>(bytes) / static_cast<double>(lines.size());
}

// Argument 0: the ASCII corpus; 1: the mixed content of a real phone.
void BM_ResidentForOneMillion(benchmark::State& state) {
    const bool mixed = state.range(0) == 1;
    const std::string content = mixed ? ":mixed" : ":ascii";
    Measurement core;
    Measurement window;
    for (auto _ : state) {
        if (!measureInChild("core" + content, &core) ||
            !measureInChild("window" + content, &window)) {
            state.SkipWithError("a measuring process failed");
            return;
        }
    }
    if (core.records != kCount || window.records != kCount) {
        state.SkipWithError("a side did not hold 1,000,000 records");
        return;
    }
    const double corePerRecord = (core.after - core.before) / static_cast<double>(core.records);
    const double windowPerRecord =
        (window.after - window.before) / static_cast<double>(window.records);
    state.counters["core_bytes_per_record"] = corePerRecord;
    state.counters["window_bytes_per_record"] = windowPerRecord;
    state.counters["window_vs_core"] = windowPerRecord / corePerRecord;
    const double windowColdPerRecord =
        (window.after - window.beforeFirstScreen) / static_cast<double>(window.records);
    state.counters["window_bytes_per_record_cold"] = windowColdPerRecord;
    state.counters["window_vs_core_cold"] = windowColdPerRecord / corePerRecord;
    state.counters["window_first_screen_MiB"] =
        (window.before - window.beforeFirstScreen) / (1024.0 * 1024.0);
    const double lineBytes =
        meanLineBytes(mixed ? bench::LogContent::Mixed : bench::LogContent::Ascii);
    state.counters["window_bytes_beyond_line"] = windowPerRecord - lineBytes;
    state.counters["core_resident_MiB"] = core.after / (1024.0 * 1024.0);
    state.counters["window_resident_MiB"] = window.after / (1024.0 * 1024.0);
    state.counters["window_base_MiB"] = window.before / (1024.0 * 1024.0);
    state.counters["resident_window_vs_core"] = window.after / core.after;
    state.counters["mean_line_bytes"] = lineBytes;
}
BENCHMARK(BM_ResidentForOneMillion)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], kMeasureFlag, std::strlen(kMeasureFlag)) == 0) {
        return runMeasurement(argc, argv, argv[1] + std::strlen(kMeasureFlag));
    }
    return driftwell::bench::runBenchmarks(argc, argv);
}
