// The log table's side of a batch at 1,000,000 rows: the model's signals, the view's bookkeeping,
// the scroll to the newest row and the next repaint, next to the record store's own append of
// the same batches (the baseline of record_store_bench.cpp).

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "presentation/record_store.h"
#include "ui/cell_text_painter.h"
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

using driftwell::bench::LogContent;
using driftwell::bench::parseCorpus;

// The ASCII corpus, or the mixed content of a real phone (argument 0 or 1 of the benchmarks).
LogContent contentOf(const benchmark::State& state) {
    return state.range(0) == 1 ? LogContent::Mixed : LogContent::Ascii;
}

const std::vector<LogEntryPtr>& stored(LogContent content) {
    static const std::vector<LogEntryPtr> ascii = parseCorpus(kLimit, 42);
    if (content == LogContent::Ascii) {
        return ascii;
    }
    static const std::vector<LogEntryPtr> mixed = parseCorpus(kLimit, 42, LogContent::Mixed);
    return mixed;
}

// Fresh records for every batch, parsed up front.
const std::vector<LogEntryPtr>& incoming(LogContent content) {
    static const std::vector<LogEntryPtr> ascii = parseCorpus(kBatch * 64, 7);
    if (content == LogContent::Ascii) {
        return ascii;
    }
    static const std::vector<LogEntryPtr> mixed = parseCorpus(kBatch * 64, 7, LogContent::Mixed);
    return mixed;
}

class BatchSource {
public:
    explicit BatchSource(LogContent content = LogContent::Ascii) : content_(content) {}
    std::vector<LogEntryPtr> next() {
        const auto& all = incoming(content_);
        std::vector<LogEntryPtr> batch(all.begin() + static_cast<std::ptrdiff_t>(next_),
                                       all.begin() + static_cast<std::ptrdiff_t>(next_ + kBatch));
        next_ = (next_ + kBatch) % all.size();
        return batch;
    }

private:
    LogContent content_;
    std::size_t next_ = 0;
};

// A full store: every further batch trims 5,000 records at the top. No filter, so every record
// is a row.
void fillStore(RecordStore& store, const FilterChain& chain,
               LogContent content = LogContent::Ascii) {
    store.appendBatch(stored(content), chain);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The row delegate with a clock around each row, so the repaint splits into the rows' own
// drawing and what the view and the rest of the window add.
class TimedDelegate : public driftwell::ui::LogRowDelegate {
public:
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const LogTableModel& model,
                  int row, const RowCell* cells, std::size_t count) const override {
        const Clock::time_point start = Clock::now();
        LogRowDelegate::paintRow(painter, option, model, row, cells, count);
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
    fillStore(store, chain, contentOf(state));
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

    BatchSource source(contentOf(state));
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
        view.holdScrollRanges(true); // as the window's viewport does around a batch
        model.applyBatchChange(change);
        view.holdScrollRanges(false);
        signalsMs += millisecondsSince(start);
        start = Clock::now();
        view.scrollRowIntoView(model.rowCount() - 1);
        scrollMs += millisecondsSince(start);
        start = Clock::now();
        view.viewport()->repaint(); // what a batch repaints: the rows, not the header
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
BENCHMARK(BM_TableAppendBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// One full repaint of a screen of one kind of content, with the shaped cells kept from the
// repaint before (warm) or shaped anew (cold, as after a scroll to new rows).
enum class ScreenKind { Ascii, Cjk, Arabic, Emoji, Ascii4K, Cjk4K, StackFrames };

std::vector<LogEntryPtr> screenRecords(ScreenKind kind) {
    using driftwell::simdevice::MessageKind;
    std::vector<LogEntryPtr> records;
    for (std::uint64_t i = 0; i < 200; ++i) {
        std::string line = "12-18 09:00:00.000  1234  5678 I Tag     : ";
        const std::uint64_t hash = 0x9E3779B97F4A7C15ULL * (i + 1);
        switch (kind) {
        case ScreenKind::Ascii:
            driftwell::simdevice::appendMessage(MessageKind::Ascii, hash, 100, line);
            break;
        case ScreenKind::Cjk:
            driftwell::simdevice::appendMessage(MessageKind::Cjk, hash, 100, line);
            break;
        case ScreenKind::Arabic:
            driftwell::simdevice::appendMessage(MessageKind::RightToLeft, hash, 100, line);
            break;
        case ScreenKind::Emoji:
            driftwell::simdevice::appendMessage(MessageKind::Emoji, hash, 100, line);
            break;
        case ScreenKind::Ascii4K:
            driftwell::simdevice::appendMessage(MessageKind::Ascii, hash, 4096, line);
            break;
        case ScreenKind::Cjk4K:
            driftwell::simdevice::appendMessage(MessageKind::Cjk, hash, 4096, line);
            break;
        case ScreenKind::StackFrames:
            driftwell::simdevice::appendStackTraceLine(3 + i % 20, hash, line);
            break;
        }
        records.push_back(LogEntry::entryFromLogcatLine(line));
    }
    return records;
}

void BM_ScreenRepaint(benchmark::State& state, ScreenKind kind, bool cold) {
    RecordStore store(1000);
    FilterChain chain;
    store.appendBatch(screenRecords(kind), chain);
    LogTableModel model(store);
    const driftwell::ui::LevelAppearance appearance;
    model.setCellStyle(driftwell::ui::logCellStyleFrom(appearance));
    LogTableView view;
    view.setModel(&model);
    view.resize(1200, 600);
    view.show();
    QApplication::processEvents();
    view.repaint();
    QApplication::processEvents();
    auto& delegate = dynamic_cast<driftwell::ui::LogRowDelegate&>(*view.itemDelegate());
    for (auto _ : state) {
        if (cold) {
            delegate.textPainter().clear();
        }
        view.viewport()->repaint();
    }
    state.counters["misses_per_repaint"] =
        static_cast<double>(delegate.textPainter().counters().misses) /
        static_cast<double>(state.iterations() + 1);
}
BENCHMARK_CAPTURE(BM_ScreenRepaint, ascii, ScreenKind::Ascii, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, cjk, ScreenKind::Cjk, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, arabic, ScreenKind::Arabic, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, emoji, ScreenKind::Emoji, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, ascii4k, ScreenKind::Ascii4K, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, cjk4k, ScreenKind::Cjk4K, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, stack, ScreenKind::StackFrames, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, ascii_cold, ScreenKind::Ascii, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, cjk_cold, ScreenKind::Cjk, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, arabic_cold, ScreenKind::Arabic, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, emoji_cold, ScreenKind::Emoji, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, ascii4k_cold, ScreenKind::Ascii4K, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, cjk4k_cold, ScreenKind::Cjk4K, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenRepaint, stack_cold, ScreenKind::StackFrames, true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    driftwell::bench::OffscreenApplication application(argc, argv);
    return driftwell::bench::runBenchmarks(argc, argv);
}
