// The record pipeline of the main window (batches, rebuilds, the limit, Clear, the status
// line), search, the menus' states and the connection manager's events.

#include "ui/main_window_controller.h"

#include "ui/connection_controls.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui/main_toolbar.h"
#include "ui/main_window.h"
#include "ui/placeholder_line_edit.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>

namespace driftwell::ui {

// Keeps a fixed order: the anchor is taken while the table still shows the old rows, the store
// changes next, the model then replays that same change, and the anchor is handed back last.
void MainWindowController::didReceiveLogEntries(adb::ADBManager& manager,
                                                const std::vector<model::LogEntryPtr>& entries) {
    const LogViewport::BatchAnchor anchor = viewport_->beginBatch();
    // The callback captures manager by reference, so it is valid only during this call.
    const presentation::BatchChange change = records_.appendBatch(
        entries, chain_, [&manager](std::string_view pid) { return manager.appNameForPID(pid); });
    viewport_->applyTableChange([&] { logModel_->applyBatchChange(change); });
    // Rows dropped at the top shift the others up: with 5 removed, old row 12 is now row 7, so
    // endBatch gets the count.
    viewport_->endBatch(anchor, change.removedRowsAtTop);
    updateStatus();
    // A batch whose entries are all filtered out changes no row and leaves the menus alone; the
    // status line is renewed regardless, as it also shows the stored count.
    if (change.removedRowsAtTop > 0 || change.insertedRows > 0) {
        emit menuStateChanged();
    }
}

// A changed filter can add or drop rows anywhere, so the model is reset as a whole. Row numbers
// taken before this call no longer hold.
void MainWindowController::rebuildDisplayedEntries() {
    const LogViewport::RebuildAnchor anchor = viewport_->beginRebuild();
    records_.rebuildDisplayedEntries(chain_);
    viewport_->applyTableChange([&] { logModel_->resetFromStore(); });
    viewport_->endRebuild(anchor);
    updateStatus();
    emit menuStateChanged();
}

void MainWindowController::maxEntriesChanged(std::int64_t value) {
    const presentation::TrimChange change = records_.maxEntriesChanged(value, &settings_);
    // Tests the store's count, not the rows': trimmed records may all have been hidden by the
    // filters, which leaves removedRowsAtTop at 0.
    if (change.removedFromStore > 0) {
        viewport_->applyTableChange([&] { logModel_->removeTopRows(change.removedRowsAtTop); });
        rebuildDisplayedEntries();
    }
    updateStatus();
}

// Empties the local records before asking for the device's log to be cleared, so the rows are gone
// even if that request fails. Without a connection only the local part runs.
void MainWindowController::clearAction() {
    records_.clear();
    viewport_->clearPersistentAnchor();
    viewport_->applyTableChange([&] { logModel_->resetFromStore(); });
    if (adbManager_->isConnected()) {
        adbManager_->clearLog();
    }
    updateStatus();
    emit menuStateChanged();
}

void MainWindowController::updateStatus() {
    const std::string connection = presentation::connectionStatusText(
        adbManager_->isConnected(), adbManager_->currentDevice().value_or(""),
        static_cast<std::int64_t>(adbManager_->transport()));
    // Held in a local because the string_view passed below points into it and must stay valid
    // through the call.
    const std::optional<std::string> filterName = presentation::selectedFilterName(chain_);
    const std::string text = presentation::statusLineText(
        connection, records_.displayedEntries().size(), records_.allEntries().size(),
        filterName ? std::optional<std::string_view>(*filterName) : std::nullopt,
        chain_.globalFilterText());
    statusLabel_->setText(QString::fromStdString(text));
}

// Tells the fields apart by pointer. Filter text changes which rows exist and needs a rebuild;
// search text only moves the selection among the rows already displayed.
void MainWindowController::controlTextDidChange(QLineEdit* field) {
    if (field == toolbarRow2_->globalFilterField) {
        chain_.setGlobalFilterText(field->text().toStdString());
        rebuildDisplayedEntries();
    } else if (field == toolbarRow2_->searchField) {
        applySearchStep(search_.setText(field->text().toStdString(), records_.displayedEntries()));
    }
}

void MainWindowController::applySearchStep(const presentation::SearchStep& step) {
    // Row 0 is a valid match; a negative row leaves the selection where it is, while the status
    // text is still replaced.
    if (step.selectRow >= 0) {
        viewport_->selectAndScrollToRow(step.selectRow);
    }
    toolbarRow2_->searchStatusLabel->setText(QString::fromStdString(step.status));
}

void MainWindowController::searchAction() {
    searchNextAction();
}

// Searches the displayed rows as they are at this moment, so records hidden by a filter are not
// found.
void MainWindowController::searchNextAction() {
    applySearchStep(search_.next(records_.displayedEntries()));
}

void MainWindowController::searchPrevAction() {
    applySearchStep(search_.previous(records_.displayedEntries()));
}

void MainWindowController::focusSearchField() {
    window_->raise();
    window_->activateWindow();
    toolbarRow2_->searchField->setFocus(Qt::ShortcutFocusReason);
    // Selects the old text so that typing replaces it.
    toolbarRow2_->searchField->selectAll();
}

void MainWindowController::selectAll() {
    if (canSelectAll()) {
        viewport_->selectAllRows();
        // The new selection makes canCopy() true, so the menus have to ask again.
        emit menuStateChanged();
    }
}

bool MainWindowController::canImportLogs() const {
    return !adbManager_->isConnected();
}

// A view without a model has no selection model, hence the null test.
bool MainWindowController::canCopy() const {
    return logTableView_->selectionModel() != nullptr &&
           logTableView_->selectionModel()->hasSelection();
}

bool MainWindowController::canSelectAll() const {
    return !records_.displayedEntries().empty();
}

void MainWindowController::didUpdateDevices(adb::ADBManager& manager,
                                            const std::vector<std::string>& devices) {
    (void)manager;
    connection_->didUpdateDevices(devices);
}

void MainWindowController::adbManagerDidConnect(adb::ADBManager& manager) {
    (void)manager;
    connection_->adbManagerDidConnect();
}

void MainWindowController::adbManagerDidDisconnect(adb::ADBManager& manager) {
    (void)manager;
    connection_->adbManagerDidDisconnect();
}

void MainWindowController::didFailWithError(adb::ADBManager& manager, const std::string& message) {
    (void)manager;
    connection_->didFailWithError(message);
}

void MainWindowController::didFailToListDevices(adb::ADBManager& manager,
                                                const std::string& message) {
    (void)manager;
    connection_->didFailToListDevices(message);
}

void MainWindowController::didFailToClearLog(adb::ADBManager& manager, const std::string& message) {
    (void)manager;
    connection_->didFailToClearLog(message);
}

} // namespace driftwell::ui
