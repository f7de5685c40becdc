// The main window's record pipeline against the record store alone, interleaved in one run so
// that the ratio holds on a noisy machine: a quick filter keystroke over 1,000,000 stored records
// (the store's rebuild, the table reset and the events it queues, painting included) and a batch
// of 5,000 appended to a table that already shows 1,000,000 (trim, insert, scroll to the end).

#include "ui_bench_support.h" // first: see there

#include "app/menu_bar.h"
#include "model/filter_chain.h"
#include "presentation/record_store.h"
#include "store/settings_keys.h"
#include "ui/cell_text_painter.h"
#include "ui/log_row_delegate.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui/placeholder_line_edit.h"
#include "ui/ui_fixture.h"

#include <QEvent>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStored = 1'000'000;
constexpr std::size_t kBatch = 5'000;

// The ASCII corpus, or the mixed content of a real phone.
const std::vector<model::LogEntryPtr>&
stored(bench::LogContent content = bench::LogContent::Ascii) {
    if (content == bench::LogContent::Mixed) {
        static const std::vector<model::LogEntryPtr> mixed =
            bench::parseCorpus(kStored, 42, bench::LogContent::Mixed);
        return mixed;
    }
    static const std::vector<model::LogEntryPtr> records = bench::parseCorpus(kStored, 42);
    return records;
}

// Fresh records for every batch, parsed up front and kept, so that neither side frees them.
const std::vector<model::LogEntryPtr>& incomingRecords(bench::LogContent content) {
    if (content == bench::LogContent::Mixed) {
        static const std::vector<model::LogEntryPtr> mixed =
            bench::parseCorpus(kBatch * 64, 7, bench::LogContent::Mixed);
        return mixed;
    }
    static const std::vector<model::LogEntryPtr> ascii = bench::parseCorpus(kBatch * 64, 7);
    return ascii;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A controller whose window is shown, keeping up to limit records (0: no limit).
std::unique_ptr<ui::testing::ControllerHarness> makeHarness(std::int64_t limit = kStored) {
    auto harness = std::make_unique<ui::testing::ControllerHarness>();
    harness->settings->setInteger(store::kMaxLogEntriesKey, limit);
    harness->restart();
    return harness;
}

// The stored records as the connection manager hands them over, 5,000 at a time: one batch of a
// million would go in over many turns of the main loop.
void preload(ui::testing::ControllerHarness& harness,
             bench::LogContent content = bench::LogContent::Ascii) {
    const auto& records = stored(content);
    for (std::size_t first = 0; first < records.size(); first += kBatch) {
        const std::size_t end = std::min(records.size(), first + kBatch);
        harness.controller->didReceiveLogEntries(
            harness.controller->adbManager(), {records.begin() + static_cast<std::ptrdiff_t>(first),
                                               records.begin() + static_cast<std::ptrdiff_t>(end)});
    }
    bench::processEventsUntilIdle();
}

// Types text into the quick filter field: all but the last character set quietly, the last one
// a key press, so exactly one rebuild runs, as for the user's keystroke.
void typeLastCharacter(ui::MainWindowController& controller, const std::string& text) {
    QLineEdit* field = &ui::testing::control<QLineEdit>(controller, "globalFilterField");
    field->setText(QString::fromStdString(text.substr(0, text.size() - 1)));
    QTest::keyClick(field, text.back());
}

void BM_QuickFilterKeystroke(benchmark::State& state, const char* expression) {
    presentation::RecordStore core(static_cast<std::int64_t>(kStored));
    model::FilterChain chain;
    core.appendBatch(stored(), chain);
    chain.setGlobalFilterText(expression);

    auto harness = makeHarness();
    ui::MainWindowController& controller = *harness->controller;
    preload(*harness);
    typeLastCharacter(controller, expression);
    bench::processEventsUntilIdle();
    if (controller.records().displayedEntries().size() != [&] {
            core.rebuildDisplayedEntries(chain);
            return core.displayedEntries().size();
        }()) {
        state.SkipWithError("the window and the core show different rows");
        return;
    }

    double coreSeconds = 0;
    double rebuildSeconds = 0; // the key press alone, without the queued events
    double windowSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        core.rebuildDisplayedEntries(chain);
        benchmark::DoNotOptimize(core.displayedEntries().size());
        const double coreTime = secondsSince(start);

        start = Clock::now();
        typeLastCharacter(controller, expression);
        const double rebuildTime = secondsSince(start);
        bench::processEventsUntilIdle();
        const double windowTime = secondsSince(start);

        coreSeconds += coreTime;
        rebuildSeconds += rebuildTime;
        windowSeconds += windowTime;
        state.SetIterationTime(windowTime);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["core_ms"] = coreSeconds / n * 1e3;
    state.counters["keypress_ms"] = rebuildSeconds / n * 1e3;
    state.counters["window_ms"] = windowSeconds / n * 1e3;
    state.counters["window_vs_core"] = windowSeconds / coreSeconds;
    state.counters["shown"] = static_cast<double>(controller.records().displayedEntries().size());
}
BENCHMARK_CAPTURE(BM_QuickFilterKeystroke, three_terms, "tag:activity level:EW msg:timeout")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuickFilterKeystroke, alternatives, "tag:activity level:EW || msg:timeout")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Counts the paint events the window's widgets get, the table's viewport apart from the others
// (the widgets behind a widget that is not opaque count too).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QWidget* viewport) : viewport_(viewport) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++(watched == viewport_ ? viewportPaints : otherPaints);
        }
        return false;
    }

    const QWidget* viewport_;
    std::uint64_t viewportPaints = 0;
    std::uint64_t otherPaints = 0;
};

// filter is the quick filter of both sides; with none the table shows all 1,000,000 records.
// Without the limit (trim false) nothing leaves the top: the store grows past 1,000,000, which
// tells the cost of the trimmed top rows apart from the rest. allSelected: every row is
// selected (Select All) and the program's menus are attached, which validate after each batch.
// batchSize: records per delivery; one above the records of a turn goes in over several turns.
// newCells: the cells shaped before are dropped before each batch, as in a stream whose rows were
// never drawn (the incoming records come round again after 64 batches).
void BM_AppendBatchToFullTable(benchmark::State& state, const char* filter, bool trim,
                               bench::LogContent content, bool allSelected = false,
                               std::size_t batchSize = kBatch, bool newCells = false) {
    const std::string quick = filter;
    const std::int64_t limit = trim ? static_cast<std::int64_t>(kStored) : 0;
    presentation::RecordStore core(limit);
    model::FilterChain chain;
    chain.setGlobalFilterText(quick);
    core.appendBatch(stored(content), chain);

    auto harness = makeHarness(limit);
    ui::MainWindowController& controller = *harness->controller;
    if (!quick.empty()) {
        typeLastCharacter(controller, quick);
    }
    preload(*harness, content);
    std::unique_ptr<app::MenuBar> menus;
    if (allSelected) {
        menus = std::make_unique<app::MenuBar>(app::MenuBar::AppActions{});
        menus->attach(controller);
        controller.selectAll();
    }
    bench::processEventsUntilIdle();
    const std::vector<model::LogEntryPtr>& incoming = incomingRecords(content);
    const std::size_t usable = incoming.size() - incoming.size() % batchSize;
    std::size_t next = 0;
    double coreSeconds = 0;
    double deliverSeconds = 0; // didReceiveLogEntries alone, without the queued events
    auto& table = ui::testing::control<ui::LogTableView>(controller, "logTableView");
    double windowSeconds = 0;
    // Delivers the next batch to both sides; returns the window's time.
    const auto deliverNext = [&] {
        const std::vector<model::LogEntryPtr> batch(
            incoming.begin() + static_cast<std::ptrdiff_t>(next),
            incoming.begin() + static_cast<std::ptrdiff_t>(next + batchSize));
        next = (next + batchSize) % usable;

        if (newCells) {
            dynamic_cast<ui::LogRowDelegate&>(*table.itemDelegate()).textPainter().clear();
        }
        auto start = Clock::now();
        benchmark::DoNotOptimize(core.appendBatch(batch, chain));
        const double coreTime = secondsSince(start);

        start = Clock::now();
        controller.didReceiveLogEntries(controller.adbManager(), batch);
        const double deliverTime = secondsSince(start);
        bench::processEventsUntilIdle();
        const double windowTime = secondsSince(start);

        coreSeconds += coreTime;
        deliverSeconds += deliverTime;
        windowSeconds += windowTime;
        return windowTime;
    };
    // Two rounds of the incoming records first, untimed: what a session does once is told apart
    // from what every batch costs in a stream that runs all day. In the first, fonts are loaded
    // and each grapheme is shaped and its coverage painted the first time it shows; in the
    // second, the glyph blitters make the tiles of the glyphs drawn a second time in a pen and
    // at a fraction (none are made after it).
    const std::size_t round = usable / batchSize;
    double roundSeconds[2] = {};
    for (double& seconds : roundSeconds) {
        for (std::size_t i = 0; i < round; ++i) {
            deliverNext();
        }
        seconds = windowSeconds;
        coreSeconds = deliverSeconds = windowSeconds = 0;
    }
    PaintCounter paints(table.viewport());
    for (auto _ : state) {
        state.SetIterationTime(deliverNext());
    }
    if (menus) {
        menus->detach();
    }
    const auto& shown = controller.records().displayedEntries();
    if (controller.records().allEntries().size() != core.allEntries().size() ||
        shown.size() != core.displayedEntries().size()) {
        state.SkipWithError("the window and the core hold different records");
        return;
    }
    const presentation::TableGeometry geometry =
        ui::testing::control<ui::LogTableView>(controller, "logTableView").tableGeometry();
    state.counters["last_row_visible"] =
        geometry.rowIntersectsViewport(geometry.rowCount - 1) ? 1 : 0;
    const double n = static_cast<double>(state.iterations());
    state.counters["core_us"] = coreSeconds / n * 1e6;
    state.counters["deliver_us"] = deliverSeconds / n * 1e6;
    state.counters["window_us"] = windowSeconds / n * 1e6;
    state.counters["window_vs_core"] = windowSeconds / coreSeconds;
    state.counters["first_round_us"] = roundSeconds[0] / static_cast<double>(round) * 1e6;
    state.counters["second_round_us"] = roundSeconds[1] / static_cast<double>(round) * 1e6;
    state.counters["rows"] = static_cast<double>(shown.size());
    state.counters["viewport_paints"] = static_cast<double>(paints.viewportPaints) / n;
    state.counters["other_paints"] = static_cast<double>(paints.otherPaints) / n;
    state.SetItemsProcessed(static_cast<std::int64_t>(batchSize) * state.iterations());
}
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, all_rows, "", true, bench::LogContent::Ascii)
    ->UseManualTime()
    ->Iterations(std::getenv("DW_ITER") ? std::atoi(std::getenv("DW_ITER")) : 60)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, level_IWEF, "level:IWEF", true,
                  bench::LogContent::Ascii)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, all_rows_no_limit, "", false, bench::LogContent::Ascii)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, all_rows_all_selected, "", true,
                  bench::LogContent::Ascii, true)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);
// A delivery of 40,000 records, the backlog of a device faster than the window: four turns of
// the main loop and one repaint.
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, backlog_40k, "", true, bench::LogContent::Ascii, false,
                  40'000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);
// The mixed content of a real phone (scripts, emoji, long lines, crash traces): to be read
// against all_rows of the same run.
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, all_rows_mixed, "", true, bench::LogContent::Mixed)
    ->UseManualTime()
    ->Iterations(std::getenv("DW_ITER") ? std::atoi(std::getenv("DW_ITER")) : 60)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendBatchToFullTable, all_rows_mixed_new_cells, "", true,
                  bench::LogContent::Mixed, false, kBatch, true)
    ->UseManualTime()
    ->Iterations(std::getenv("DW_ITER") ? std::atoi(std::getenv("DW_ITER")) : 60)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    driftwell::bench::OffscreenApplication application(argc, argv);
    return driftwell::bench::runBenchmarks(argc, argv);
}
