/*
 * Keeps the active filter, the main list, the editor and manager windows and the library file in
 * step. The active filter is held in chain_ as a position among the visible filters; row 0 of the
 * list is "All", so a filter's row is its position plus one, and -1 means no active filter. Edits
 * change the library first, then set the position, rebuild the entries, notify the windows and
 * save. Two members guard that path: selecting_ marks selections made by code, and builtFor_
 * remembers the filter of the last rebuild, so a reload does not repeat it.
 */
#include "ui/filter_library_controller.h"

#include "adb/diagnostics.h"
#include "model/filter_chain.h"
#include "presentation/filter_edit_session.h"
#include "presentation/filter_library_edits.h"
#include "store/filter_library.h"
#include "ui/filter_editor_controller.h"
#include "ui/filter_exchange_dialogs.h"
#include "ui/filter_list_model.h"
#include "ui/filter_manager_controller.h"
#include "ui/filter_panel.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolButton>

namespace driftwell::ui {

// The manager is given a reference to exchange_, so exchange_ must be constructed before it;
// members are initialised in the order the class declares them, not in the order listed here.
FilterLibraryController::FilterLibraryController(Environment environment, QObject* parent)
    : QObject(parent), library_(environment.library), chain_(environment.chain),
      panel_(environment.panel), mainWindow_(environment.mainWindow),
      rebuild_(std::move(environment.rebuildDisplayedEntries)),
      exchange_(std::make_unique<FilterExchangeDialogs>()),
      editor_(std::make_unique<FilterEditorController>(*this)),
      manager_(std::make_unique<FilterManagerController>(*this, *exchange_)) {
    QTableView* table = panel_.filterTableView;
    listModel_ = new FilterListModel(library_, FilterListModel::Kind::Main, &panel_);
    table->setModel(listModel_);
    listModel_->setDropHandler(
        [this](const presentation::FilterDrag& drag, int gap) { return acceptDrop(drag, gap); });
    // Has to follow setModel, which gives the table a new selection model; a connection made
    // earlier would be to the old one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { filterSelectionDidChange(); });
    connect(table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { filterTableDoubleClick(index.row()); });
    connect(panel_.addButton, &QToolButton::clicked, this, [this] { addFilterAction(); });
    connect(panel_.editButton, &QToolButton::clicked, this, [this] { editFilterAction(); });
    connect(panel_.copyButton, &QToolButton::clicked, this, [this] { duplicateFilterAction(); });
    connect(panel_.removeButton, &QToolButton::clicked, this, [this] { removeFilterAction(); });
}

FilterLibraryController::~FilterLibraryController() {
    // The windows go before the library they show.
    manager_.reset();
    editor_.reset();
}

std::shared_ptr<model::FilterGroup> FilterLibraryController::activeFilter() const {
    return model::visibleFilterGroupAt(library_.filterGroups(), chain_.selectedFilterIndex());
}

// Null when no row is selected; the callers test for that.
std::shared_ptr<model::FilterGroup> FilterLibraryController::selectedRowFilter() const {
    const QModelIndexList rows = panel_.filterTableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : listModel_->filterAt(rows.front().row());
}

// A row the model does not have, such as -1, clears the selection. While selecting_ is set,
// filterSelectionDidChange returns at once, so choosing a row here neither moves the active
// position nor rebuilds the entries.
void FilterLibraryController::selectRow(int row) {
    QTableView* table = panel_.filterTableView;
    const QModelIndex index = listModel_->index(row, 0);
    selecting_ = true;
    if (index.isValid()) {
        table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
        // NoUpdate moves the current cell, from which the keyboard continues, without touching the
        // selection just made.
        table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        table->scrollTo(index);
    } else {
        table->clearSelection();
    }
    selecting_ = false;
}

void FilterLibraryController::filterSelectionDidChange() {
    if (selecting_) {
        return;
    }
    const QModelIndexList rows = panel_.filterTableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.front().row();
    // Row 3 gives position 2; row 0 and an empty selection both give -1.
    chain_.setSelectedFilterIndex(row >= 1 ? row - 1 : -1);
    rebuildDisplayedEntries();
}

void FilterLibraryController::rebuildDisplayedEntries() {
    // Recorded before the rebuild, so a reloadFilterList that follows finds the active filter
    // unchanged and does not rebuild again.
    builtFor_ = activeFilter();
    if (rebuild_) {
        rebuild_();
    }
}

void FilterLibraryController::reloadFilterList() {
    const QModelIndexList rows = panel_.filterTableView->selectionModel()->selectedRows();
    // Read before the reload, which may drop the selection.
    const bool allSelected = !rows.isEmpty() && rows.front().row() == 0;
    listModel_->reload();
    const auto active = activeFilter();
    if (active) {
        // With an active filter its row is selected. Otherwise "All" is selected if it was before
        // or if the position was stale, such as position 4 with three visible filters; if nothing
        // was selected, nothing will be.
        selectRow(static_cast<int>(chain_.selectedFilterIndex()) + 1);
    } else if (allSelected || chain_.selectedFilterIndex() >= 0) {
        // A position past the end activates nothing; the list says so with "All".
        chain_.setSelectedFilterIndex(-1);
        selectRow(0);
    } else {
        selectRow(-1);
    }
    // Compares identity, not content: a filter edited in place does not trigger a rebuild here, so
    // whoever edits it must request one.
    if (active != builtFor_) {
        rebuildDisplayedEntries();
    }
}

// A failure is logged and goes no further; the change stays in memory and is written by the next
// save that succeeds.
void FilterLibraryController::saveFilterLibrary() {
    std::string error;
    if (!library_.saveFiltersToDisk(&error)) {
        adb::logDiagnostic("Failed to save filters: " + error);
    }
}

// The source is skipped because it brings itself up to date. Passing this object matches neither
// window, so both are told.
void FilterLibraryController::filterLibraryDidChange(const QObject* source) {
    reloadFilterList();
    if (source != manager_.get()) {
        manager_->filterLibraryDidChange();
    }
    if (source != editor_.get()) {
        editor_->filterLibraryDidChange();
    }
}

// Moves the position and the selection but does not rebuild the entries when the filter has a row;
// the caller has to do that, as the editor does after Apply.
void FilterLibraryController::activateFilter(const model::FilterGroup* filter) {
    const std::int64_t position = presentation::visiblePositionOf(library_.filterGroups(), filter);
    if (position < 0) {
        // A reserved filter has no row; the active filter stays as it is.
        reloadFilterList();
        return;
    }
    chain_.setSelectedFilterIndex(position);
    listModel_->reload();
    selectRow(static_cast<int>(position) + 1);
}

void FilterLibraryController::beep() {
    if (beep_) {
        beep_();
    } else {
        QApplication::beep();
    }
}

void FilterLibraryController::addFilterAction() {
    editor_->showFilterEditWindow(presentation::FilterEditSession::newFilter());
}

void FilterLibraryController::editFilterAction() {
    if (const auto filter = selectedRowFilter()) {
        editor_->showFilterEditWindow(presentation::FilterEditSession::editFilter(filter));
    }
}

// Goes by the row that was clicked, not by the selection.
void FilterLibraryController::filterTableDoubleClick(int row) {
    if (const auto filter = listModel_->filterAt(row)) {
        editor_->showFilterEditWindow(presentation::FilterEditSession::editFilter(filter));
    }
}

void FilterLibraryController::removeFilterAction() {
    const auto filter = selectedRowFilter();
    if (!filter) {
        return;
    }
    presentation::removeFilter(library_.filterGroups(), filter.get());
    // The filters behind the removed one move up, so the old position would now activate its
    // neighbour: with position 1 removed, the former position 2 sits at 1.
    chain_.setSelectedFilterIndex(-1);
    rebuildDisplayedEntries();
    filterLibraryDidChange(this);
    // Needed because the reload saw the removed filter's row selected, not "All", and therefore
    // left the list without a selection.
    selectRow(0);
    saveFilterLibrary();
}

void FilterLibraryController::duplicateFilterAction() {
    const auto filter = selectedRowFilter();
    if (!filter) {
        return;
    }
    const auto copy = presentation::appendDuplicate(library_.filterGroups(), filter);
    if (!copy) {
        beep();
        return;
    }
    // The copy becomes the active filter. No selectRow is needed, since the reload inside
    // filterLibraryDidChange selects the active filter's row.
    chain_.setSelectedFilterIndex(
        presentation::visiblePositionOf(library_.filterGroups(), copy.get()));
    rebuildDisplayedEntries();
    filterLibraryDidChange(this);
    saveFilterLibrary();
}

// Returning false refuses the drop and leaves the library as it was. The new position is looked up
// only after the move, when the list has its final order.
bool FilterLibraryController::acceptDrop(const presentation::FilterDrag& drag, int gap) {
    model::FilterList& groups = library_.filterGroups();
    const auto move =
        presentation::resolveFilterDrop(groups, drag, presentation::FilterListKind::Main, gap);
    if (!move) {
        return false;
    }
    presentation::applyFilterDropMove(groups, *move);
    // The dragged filter becomes the active one.
    chain_.setSelectedFilterIndex(presentation::visiblePositionOf(groups, move->filter.get()));
    rebuildDisplayedEntries();
    filterLibraryDidChange(this);
    saveFilterLibrary();
    return true;
}

void FilterLibraryController::exportFilters() {
    // The lambda returns the list by value, so the export writes from a copy taken when the file
    // is chosen.
    exchange_->exportFilters(mainWindow_, [this] { return library_.filterGroups(); });
}

void FilterLibraryController::importFilters() {
    exchange_->importFilters(mainWindow_, FilterExchangeDialogs::Origin::FileMenu,
                             [this](model::FilterList imported, store::ImportChoice choice) {
                                 library_.applyImport(std::move(imported), choice);
                                 // The old position has no meaning in the imported or merged list.
                                 // As after a removal, "All" must then be selected explicitly.
                                 chain_.setSelectedFilterIndex(-1);
                                 rebuildDisplayedEntries();
                                 filterLibraryDidChange(this);
                                 selectRow(0);
                                 saveFilterLibrary();
                             });
}

void FilterLibraryController::showFilterManager() {
    manager_->showFilterManager();
}

void FilterLibraryController::showGlobalFilterEditor() {
    bool created = false;
    const auto exclusion = presentation::ensureExclusionFilter(library_.filterGroups(), &created);
    // Creating the filter changes which entries are shown but not which filter is active, so the
    // reload alone would not rebuild them. When the filter already exists, only the editor opens.
    if (created) {
        saveFilterLibrary();
        // Records of pid 0 are hidden from now on.
        rebuildDisplayedEntries();
        filterLibraryDidChange(this);
    }
    editor_->showFilterEditWindow(
        presentation::FilterEditSession::editFilter(exclusion, /*addEmptyRow=*/false));
}

} // namespace driftwell::ui
