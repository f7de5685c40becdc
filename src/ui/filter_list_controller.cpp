/*
 * Keeps the filter panel, the filter library and the main window's displayed entries in step. An
 * action that changes the library from the panel then sets the chain's selected position, rebuilds
 * the displayed entries, informs the editor and manager windows and saves. That position counts
 * visible filters from 0, with -1 for none, so it is one less than the panel row, where row 0 is
 * "All". The two windows use this object as their host, and it skips whichever of them is named as
 * the source of a change.
 */
#include "ui/filter_list_controller.h"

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

namespace driftwell::ui {

// The members' declaration order, not the order written here, creates the dialogs object before
// the manager that keeps a reference to it. The editor and manager receive this object while it is
// still being constructed.
FilterListController::FilterListController(Environment environment, QObject* parent)
    : QObject(parent), library_(environment.library), chain_(environment.chain),
      panel_(environment.panel), mainWindow_(environment.mainWindow),
      rebuild_(std::move(environment.rebuildDisplayedEntries)),
      exchange_(std::make_unique<FilterExchangeDialogs>()),
      editor_(std::make_unique<FilterEditorController>(*this)),
      manager_(std::make_unique<FilterManagerController>(*this, *exchange_)) {
    listModel_ = new FilterListModel(library_, FilterListModel::Kind::Main, &panel_);
    panel_.setModel(listModel_);
    listModel_->setDropHandler(
        [this](const presentation::FilterDrag& drag, int gap) { return acceptDrop(drag, gap); });
    connect(&panel_, &FilterPanel::rowSelectionChanged, this,
            [this](int row) { filterSelectionDidChange(row); });
    connect(&panel_, &FilterPanel::rowDoubleClicked, this,
            [this](int row) { filterTableDoubleClick(row); });
    connect(&panel_, &FilterPanel::addClicked, this, [this] { addFilterAction(); });
    connect(&panel_, &FilterPanel::editClicked, this, [this] { editFilterAction(); });
    connect(&panel_, &FilterPanel::copyClicked, this, [this] { duplicateFilterAction(); });
    connect(&panel_, &FilterPanel::removeClicked, this, [this] { removeFilterAction(); });
}

FilterListController::~FilterListController() {
    // The windows go before the library they show; an open manager stores its edit first.
    manager_->closeWindow();
    // The editor must still exist up to here, since closing the manager's window runs
    // filterLibraryDidChange(), which calls editor_.
    manager_.reset();
    editor_.reset();
}

std::shared_ptr<model::FilterGroup> FilterListController::activeFilter() const {
    return model::visibleFilterGroupAt(library_.filterGroups(), chain_.selectedFilterIndex());
}

std::shared_ptr<model::FilterGroup> FilterListController::selectedRowFilter() const {
    return listModel_->filterAt(panel_.selectedRow());
}

void FilterListController::selectRow(int row) {
    panel_.selectRow(row);
}

void FilterListController::filterSelectionDidChange(int row) {
    // Row 3 gives position 2; row 0 ("All") and -1 (no row) both give -1.
    chain_.setSelectedFilterIndex(row >= 1 ? row - 1 : -1);
    rebuildDisplayedEntries();
}

void FilterListController::rebuildDisplayedEntries() {
    // Noted even without a callback, so that reloadFilterList() can tell whether the active filter
    // has changed since.
    builtFor_ = activeFilter();
    if (rebuild_) {
        rebuild_();
    }
}

void FilterListController::reloadFilterList() {
    // Read before the reload, because a model reset clears a Qt view's selection.
    const bool allSelected = panel_.selectedRow() == 0;
    listModel_->reload();
    const auto active = activeFilter();
    if (active) {
        selectRow(static_cast<int>(chain_.selectedFilterIndex()) + 1);
    } else if (allSelected || chain_.selectedFilterIndex() >= 0) {
        // A position past the end activates nothing; the list says so with "All".
        chain_.setSelectedFilterIndex(-1);
        selectRow(0);
    } else {
        // No filter is active and "All" was not the selected row, so no row is selected; callers
        // that want "All" select it themselves afterwards.
        selectRow(-1);
    }
    // Compares identity, not content: a filter that only moved causes no rebuild, while another
    // filter now standing at the same position does. A caller that changed a filter in place must
    // rebuild itself.
    if (active != builtFor_) {
        rebuildDisplayedEntries();
    }
}

void FilterListController::saveFilterLibrary() {
    std::string error;
    // A failure is only logged; the change stays in memory and the caller is not told.
    if (!library_.saveFiltersToDisk(&error)) {
        adb::logDiagnostic("Failed to save filters: " + error);
    }
}

void FilterListController::filterLibraryDidChange(const QObject* source) {
    reloadFilterList();
    if (source != manager_.get()) {
        manager_->filterLibraryDidChange();
    }
    if (source != editor_.get()) {
        editor_->filterLibraryDidChange();
    }
}

// Moves the position and the panel's selection without rebuilding the displayed entries. builtFor_
// still names the earlier filter, so unless the caller rebuilds first, the next reloadFilterList()
// sees the difference and does it.
void FilterListController::activateFilter(const model::FilterGroup* filter) {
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

void FilterListController::beep() {
    if (beep_) {
        beep_();
    } else {
        QApplication::beep();
    }
}

void FilterListController::addFilterAction() {
    editor_->showFilterEditWindow(presentation::FilterEditSession::newFilter());
}

void FilterListController::editFilterAction() {
    if (const auto filter = selectedRowFilter()) {
        editor_->showFilterEditWindow(presentation::FilterEditSession::editFilter(filter));
    }
}

void FilterListController::filterTableDoubleClick(int row) {
    if (const auto filter = listModel_->filterAt(row)) {
        editor_->showFilterEditWindow(presentation::FilterEditSession::editFilter(filter));
    }
}

void FilterListController::removeFilterAction() {
    const auto filter = selectedRowFilter();
    if (!filter) {
        return;
    }
    presentation::removeFilter(library_.filterGroups(), filter.get());
    // Cleared before the rebuild, which records the filter at this position in builtFor_; the old
    // number would now mean the following filter or none.
    chain_.setSelectedFilterIndex(-1);
    rebuildDisplayedEntries();
    filterLibraryDidChange(this);
    selectRow(0);
    saveFilterLibrary();
}

void FilterListController::duplicateFilterAction() {
    const auto filter = selectedRowFilter();
    if (!filter) {
        return;
    }
    const auto copy = presentation::appendDuplicate(library_.filterGroups(), filter);
    if (!copy) {
        beep();
        return;
    }
    chain_.setSelectedFilterIndex(
        presentation::visiblePositionOf(library_.filterGroups(), copy.get()));
    // Runs before the notification, so that builtFor_ already names the copy and the reload does
    // not rebuild a second time.
    rebuildDisplayedEntries();
    filterLibraryDidChange(this);
    saveFilterLibrary();
}

// When the drop resolves to no move, neither the library nor the selection is touched.
bool FilterListController::acceptDrop(const presentation::FilterDrag& drag, int gap) {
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

void FilterListController::exportFilters() {
    exchange_->exportFilters(mainWindow_, [this] { return library_.filterGroups(); });
}

void FilterListController::importFilters() {
    exchange_->importFilters(mainWindow_, FilterExchangeDialogs::Origin::FileMenu,
                             [this](model::FilterList imported, store::ImportChoice choice) {
                                 library_.applyImport(std::move(imported), choice);
                                 // The old position may name another filter once the import is in,
                                 // so no filter stays active, whatever the choice was.
                                 chain_.setSelectedFilterIndex(-1);
                                 rebuildDisplayedEntries();
                                 filterLibraryDidChange(this);
                                 selectRow(0);
                                 saveFilterLibrary();
                             });
}

void FilterListController::showFilterManager() {
    manager_->showFilterManager();
}

void FilterListController::showGlobalFilterEditor() {
    bool created = false;
    const auto exclusion = presentation::ensureExclusionFilter(library_.filterGroups(), &created);
    // The rebuild is asked for explicitly because reloadFilterList() looks only at which filter is
    // active, and adding the exclusion filter need not change that.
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
