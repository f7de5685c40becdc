/*
 * Carries changes of the record store into the log table and keeps the viewport in step. A batch
 * and a rebuild take the same path: the viewport notes its place, the store changes, the model is
 * told inside applyTableChange, and the viewport finishes before recordsChanged goes out. The
 * store has to change before the model, because the model reads the store's displayed list when it
 * updates. Scrolling, resizing and selection changes run the other way, from the table to the
 * viewport.
 */
#include "ui/log_pane_controller.h"

#include "model/filter_chain.h"
#include "store/settings_keys.h"
#include "ui/level_appearance.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"

#include <QItemSelectionModel>

namespace driftwell::ui {

LogPaneController::LogPaneController(LogTableView& table, presentation::RecordStore& records,
                                     const model::FilterChain& chain,
                                     const LevelAppearance& appearance,
                                     std::function<void(bool on)> showAutoScroll)
    : table_(table), records_(records), chain_(chain) {
    // The table is the model's parent and deletes it, so this class keeps a plain pointer.
    model_ = new LogTableModel(records_, &table_);
    model_->setCellStyle(logCellStyleFrom(appearance));
    table_.setModel(model_);
    viewport_ = std::make_unique<LogViewport>(table_, records_, std::move(showAutoScroll));
    connect(&table_, &LogTableView::viewportMoved, this,
            [this] { viewport_->logScrollDidChange(); });
    connect(&table_, &LogTableView::viewportResized, this,
            [this] { viewport_->logViewportDidResize(); });
    // Connected after setModel, since setting a model gives a Qt view a new selection model; a
    // connection made earlier would listen to the old one.
    connect(table_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        viewport_->logSelectionDidChange();
        emit selectionChanged();
    });
}

// Defined here, where LogViewport is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
LogPaneController::~LogPaneController() = default;

void LogPaneController::didReceiveLogEntries(
    const std::vector<model::LogEntryPtr>& entries,
    const presentation::RecordStore::AppNameLookup& appNameForPID) {
    // The anchor is taken before appendBatch, while store and table still agree on the rows.
    const LogViewport::BatchAnchor anchor = viewport_->beginBatch();
    const presentation::BatchChange change = records_.appendBatch(entries, chain_, appNameForPID);
    viewport_->applyTableChange([&] { model_->applyBatchChange(change); });
    viewport_->endBatch(anchor, change.removedRowsAtTop);
    // Carries false when the batch neither added nor removed displayed rows, for example when the
    // filters hid all of its records.
    emit recordsChanged(change.removedRowsAtTop > 0 || change.insertedRows > 0);
}

void LogPaneController::rebuildDisplayedEntries() {
    const LogViewport::RebuildAnchor anchor = viewport_->beginRebuild();
    records_.rebuildDisplayedEntries(chain_);
    viewport_->applyTableChange([&] { model_->resetFromStore(); });
    viewport_->endRebuild(anchor);
    emit recordsChanged(true);
    emit displayedEntriesRebuilt();
}

void LogPaneController::maxEntriesChanged(std::int64_t value, store::SettingsStore& settings) {
    const presentation::TrimChange change = records_.maxEntriesChanged(value, &settings);
    // Without a trim the rows stay as they are and only the closing recordsChanged(false) is sent.
    // With one, the model first drops the rows the store has already lost, so that the rebuild's
    // anchor is taken on a table that matches the store.
    if (change.removedFromStore > 0) {
        viewport_->applyTableChange([&] { model_->removeTopRows(change.removedRowsAtTop); });
        rebuildDisplayedEntries();
    }
    emit recordsChanged(false);
}

void LogPaneController::clear() {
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
    // The store gets its new contents here, between taking the anchor and the reset; the model
    // keeps its old row count until resetFromStore reads the new one.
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
    // A view has no selection model until it has a model, hence the null check.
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
