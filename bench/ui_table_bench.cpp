// The log table's side of a batch at 1,000,000 rows: the model's signals, the view's bookkeeping,
// the scroll to the newest row and the next repaint, next to the record store's own append of
// the same batches (the baseline of record_store_bench.cpp).

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "presentation/record_store.h"
#include "ui/level_appearance.h"
#include "ui/log_row_delegate.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui_bench_support.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using driftwell::model::FilterChain;
using driftwell::model::LogEntry;
using driftwell::model::LogEntryPtr;
using driftwell::presentation::RecordStore;
using driftwell::ui::LogTableModel;
using driftwell::ui::LogTableView;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLimit = 1'000'000;
constexpr std::size_t kBatch = 5'000;

using driftwell::bench::parseCorpus;

const std::vector<LogEntryPtr>& stored() {
    static const std::vector<LogEntryPtr> records = parseCorpus(kLimit, 42);
    return records;
}

// Fresh records for every batch, parsed up front.
const std::vector<LogEntryPtr>& incoming() {
    static const std::vector<LogEntryPtr> records = parseCorpus(kBatch * 64, 7);
    return records;
}

class BatchSource {
public:
    std::vector<LogEntryPtr> next() {
        const auto& all = incoming();
        std::vector<LogEntryPtr> batch(all.begin() + static_cast<std::ptrdiff_t>(next_),
                                       all.begin() + static_cast<std::ptrdiff_t>(next_ + kBatch));
        next_ = (next_ + kBatch) % all.size();
        return batch;
    }

private:
    std::size_t next_ = 0;
};

// A full store: every further batch trims 5,000 records at the top. No filter, so every record
// is a row.
void fillStore(RecordStore& store, const FilterChain& chain) {
    store.appendBatch(stored(), chain);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The row delegate with a clock around each cell, so the repaint splits into the cells' own
// drawing and what the view and the rest of the window add.
class TimedDelegate : public driftwell::ui::LogRowDelegate {
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Clock::time_point start = Clock::now();
        LogRowDelegate::paint(painter, option, index);
        milliseconds += millisecondsSince(start);
    }

    mutable double milliseconds = 0;
};

void BM_CoreAppendBatch(benchmark::State& state) {
    RecordStore store(static_cast<std::int64_t>(kLimit));
    FilterChain chain;
    fillStore(store, chain);
    BatchSource source;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<LogEntryPtr> batch = source.next();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.appendBatch(batch, chain));
    }
    state.SetItemsProcessed(static_cast<int64_t>(kBatch * state.iterations()));
}
BENCHMARK(BM_CoreAppendBatch)->Unit(benchmark::kMillisecond)->Iterations(200);

// The whole batch as the main window runs it, with the table side timed on its own: core_ms is
// the store's append, table_ms the rest: the model's signals (signals_ms), the scroll to the
// newest row (scroll_ms) and the repaint with the events it leaves (paint_ms), of which cells_ms
// is the row delegate drawing the cells.
void BM_TableAppendBatch(benchmark::State& state) {
    RecordStore store(static_cast<std::int64_t>(kLimit));
    FilterChain chain;
    fillStore(store, chain);
    LogTableModel model(store);
    // The level colours and the monospaced log font of a first start, as the window shows them.
    const driftwell::ui::LevelAppearance appearance;
    model.setCellStyle(driftwell::ui::logCellStyleFrom(appearance));
    LogTableView view;
    TimedDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.resize(1200, 600);
    view.show();
    QApplication::processEvents();
    view.scrollRowIntoView(model.rowCount() - 1);
    view.repaint();
    QApplication::processEvents();

    BatchSource source;
    delegate.milliseconds = 0;
    double coreMs = 0;
    double signalsMs = 0;
    double scrollMs = 0;
    double paintMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<LogEntryPtr> batch = source.next();
        state.ResumeTiming();

        const Clock::time_point coreStart = Clock::now();
        const driftwell::presentation::BatchChange change = store.appendBatch(batch, chain);
        coreMs += millisecondsSince(coreStart);

        Clock::time_point start = Clock::now();
        model.applyBatchChange(change);
        signalsMs += millisecondsSince(start);
        start = Clock::now();
        view.scrollRowIntoView(model.rowCount() - 1);
        scrollMs += millisecondsSince(start);
        start = Clock::now();
        view.repaint();
        QApplication::processEvents();
        paintMs += millisecondsSince(start);
    }
    const double tableMs = signalsMs + scrollMs + paintMs;
    const double batches = static_cast<double>(state.iterations());
    state.counters["core_ms"] = coreMs / batches;
    state.counters["table_ms"] = tableMs / batches;
    state.counters["signals_ms"] = signalsMs / batches;
    state.counters["scroll_ms"] = scrollMs / batches;
    state.counters["paint_ms"] = paintMs / batches;
    state.counters["cells_ms"] = delegate.milliseconds / batches;
    state.counters["table_per_core"] = coreMs > 0 ? tableMs / coreMs : 0;
    state.counters["rows"] = model.rowCount();
    state.SetItemsProcessed(static_cast<int64_t>(kBatch * state.iterations()));
}
BENCHMARK(BM_TableAppendBatch)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    driftwell::bench::OffscreenApplication application(argc, argv);
    return driftwell::bench::runBenchmarks(argc, argv);
}
