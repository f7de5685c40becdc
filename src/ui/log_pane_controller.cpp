/*
 * Feeds log records into the store and the table model in step, and keeps the user's place in the
 * table while rows come and go. A batch goes in at once or waits in a queue that a zero-delay
 * timer drains part by part; each part passes through appendNow, where the store changes first and
 * the model then applies the change it reports. A refilter or a new limit appends what waits
 * first, while a clear drops it. Appends and rebuilds take an anchor from the viewport before the
 * store changes and hand it back once the table has followed.
 */
#include "ui/log_pane_controller.h"

#include "model/filter_chain.h"
#include "store/settings_keys.h"
#include "ui/level_appearance.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace driftwell::ui {

LogPaneController::LogPaneController(LogTableView& table, presentation::RecordStore& records,
                                     const model::FilterChain& chain,
                                     const LevelAppearance& appearance,
                                     std::function<void(bool on)> showAutoScroll)
    : table_(table), records_(records), chain_(chain) {
    model_ = new LogTableModel(records_, &table_);
    model_->setCellStyle(logCellStyleFrom(appearance));
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // has to come after it.
    table_.setModel(model_);
    viewport_ = std::make_unique<LogViewport>(table_, records_, std::move(showAutoScroll));
    connect(&table_, &LogTableView::viewportMoved, this,
            [this] { viewport_->logScrollDidChange(); });
    connect(&table_, &LogTableView::viewportResized, this,
            [this] { viewport_->logViewportDidResize(); });
    connect(table_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The viewport is told first, so listeners to the signal run after it has reacted.
        viewport_->logSelectionDidChange();
        emit selectionChanged();
    });
}

LogPaneController::~LogPaneController() = default;

// With nothing waiting, 25,000 records go in as 10,000 now, then 10,000 and 5,000 on later turns.
// While anything waits, even a small batch is queued whole, or its records would overtake older
// ones.
void LogPaneController::didReceiveLogEntries(const std::vector<model::LogEntryPtr>& entries,
                                             const AppNameSource& appNames) {
    if (pending_.empty() && entries.size() <= kRecordsPerTurn) {
        appendNow(entries, appNames);
        return;
    }
    if (entries.empty()) {
        return;
    }
    // Only what waits is copied: the first part of a batch that waits for nothing goes in at
    // once from the caller's list, as a small batch would.
    std::size_t first = 0;
    if (pending_.empty()) {
        holdRepaint(true);
        first = kRecordsPerTurn;
        appendNow(std::span(entries).first(first), appNames);
    }
    pending_.push_back(
        {{entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end()}, 0, appNames});
    // Kept equal to the records not yet appended over all waiting batches; a flush uses it as its
    // budget.
    pendingCount_ += entries.size() - first;
    schedulePendingPart();
}

std::size_t LogPaneController::pendingEntryCount() const {
    return pendingCount_;
}

void LogPaneController::flushPendingEntries() {
    if (!pending_.empty()) {
        appendPendingPart(0);
    }
}

// One budget may span several batches. With a limit of 10,000, 3,000 records left in the front
// batch and 12,000 in the next, it takes 3,000, drops the front batch, then takes 7,000 and leaves
// next at 7,000.
void LogPaneController::appendPendingPart(std::size_t limit) {
    std::size_t budget = limit == 0 ? pendingCount_ : limit;
    while (budget > 0 && !pending_.empty()) {
        PendingBatch& batch = pending_.front();
        const std::size_t count = std::min(budget, batch.entries.size() - batch.next);
        appendNow(std::span(batch.entries).subspan(batch.next, count), batch.appNames);
        batch.next += count;
        pendingCount_ -= count;
        budget -= count;
        if (batch.next == batch.entries.size()) {
            pending_.pop_front();
        }
    }
    if (pending_.empty()) {
        holdRepaint(false);
    }
}

// At most one shot is outstanding. A flush or a clear does not cancel it: it then finds the queue
// empty, appends nothing and schedules no other.
void LogPaneController::schedulePendingPart() {
    if (partScheduled_ || pending_.empty()) {
        return;
    }
    partScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        partScheduled_ = false;
        appendPendingPart(kRecordsPerTurn);
        schedulePendingPart();
    });
}

void LogPaneController::holdRepaint(bool hold) {
    if (repaintHeld_ == hold) {
        return;
    }
    repaintHeld_ = hold;
    // Enabling the updates again repaints the whole viewport.
    table_.viewport()->setUpdatesEnabled(!hold);
}

void LogPaneController::appendNow(std::span<const model::LogEntryPtr> entries,
                                  const AppNameSource& appNames) {
    // Taken while store and table still hold the old rows; endBatch needs it together with the
    // number of rows that left at the top.
    const LogViewport::BatchAnchor anchor = viewport_->beginBatch();
    const presentation::BatchChange change = records_.appendBatch(
        entries, chain_, appNames ? appNames() : presentation::RecordStore::AppNameLookup());
    viewport_->applyTableChange([&] { model_->applyBatchChange(change); });
    viewport_->endBatch(anchor, change.removedRowsAtTop);
    emit recordsChanged(change.removedRowsAtTop > 0 || change.insertedRows > 0);
}

void LogPaneController::rebuildDisplayedEntries() {
    // Puts the waiting records into the store, so that this one pass filters them too.
    flushPendingEntries();
    const LogViewport::RebuildAnchor anchor = viewport_->beginRebuild();
    records_.rebuildDisplayedEntries(chain_);
    viewport_->applyTableChange([&] { model_->resetFromStore(); });
    viewport_->endRebuild(anchor);
    emit recordsChanged(true);
    emit displayedEntriesRebuilt();
}

void LogPaneController::maxEntriesChanged(std::int64_t value, store::SettingsStore& settings) {
    flushPendingEntries();
    const presentation::TrimChange change = records_.maxEntriesChanged(value, &settings);
    if (change.removedFromStore > 0) {
        // The store has already dropped these rows, so the model is brought into line before the
        // rebuild takes its anchor.
        viewport_->applyTableChange([&] { model_->removeTopRows(change.removedRowsAtTop); });
        rebuildDisplayedEntries();
    }
    emit recordsChanged(false);
}

void LogPaneController::clear() {
    // Records still waiting arrived before the clear: they go with the rest.
    pending_.clear();
    pendingCount_ = 0;
    holdRepaint(false);
    records_.clear();
    viewport_->clearPersistentAnchor();
    viewport_->applyTableChange([&] { model_->resetFromStore(); });
    emit recordsChanged(true);
}

void LogPaneController::replaceContents(const std::function<void()>& change, bool replaced) {
    if (replaced) {
        // As if the store had been emptied first: no anchor and no selection to carry over.
        viewport_->clearPersistentAnchor();
        viewport_->applyTableChange([&] { table_.clearSelection(); });
    }
    const LogViewport::RebuildAnchor anchor = viewport_->beginRebuild();
    change();
    viewport_->applyTableChange([&] { model_->resetFromStore(); });
    viewport_->endRebuild(anchor);
    emit recordsChanged(true);
}

void LogPaneController::noteChanged(const model::LogEntry& entry, int hintRow) {
    model_->noteChanged(entry, hintRow);
}

std::vector<int> LogPaneController::selectedRows() const {
    return table_.selectedRowsAscending();
}

void LogPaneController::appearanceChanged() {
    model_->styleChanged();
}

void LogPaneController::autoScrollAction(bool on) {
    viewport_->autoScrollAction(on);
}

void LogPaneController::selectAndScrollToRow(std::int64_t row) {
    viewport_->selectAndScrollToRow(row);
}

bool LogPaneController::hasSelection() const {
    // A view without a model has no selection model.
    return table_.selectionModel() != nullptr && table_.selectionModel()->hasSelection();
}

bool LogPaneController::selectAll() {
    if (records_.displayedEntries().empty()) {
        return false;
    }
    viewport_->selectAllRows();
    return true;
}

} // namespace driftwell::ui
