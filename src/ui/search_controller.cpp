/*
 * Connects the search signals of the toolbar row to a LogSearch and carries out the step each
 * search returns. Every search runs over the entries displayed at that moment, so the controller
 * keeps no copy that could go stale. All steps pass through applySearchStep, which moves the log's
 * selection and sets the status text.
 */
#include "ui/search_controller.h"

#include "presentation/record_store.h"
#include "ui/log_pane_controller.h"
#include "ui/main_toolbar.h"

namespace driftwell::ui {

SearchController::SearchController(ToolbarRow2& toolbar, const presentation::RecordStore& records,
                                   LogPaneController& logPane)
    : toolbar_(toolbar), records_(records), logPane_(logPane) {
    connect(&toolbar_, &ToolbarRow2::searchEdited, this,
            [this](const QString& text) { searchTextChanged(text.toStdString()); });
    connect(&toolbar_, &ToolbarRow2::searchSubmitted, this, [this] { searchAction(); });
    connect(&toolbar_, &ToolbarRow2::searchPreviousClicked, this, [this] { searchPrevAction(); });
    connect(&toolbar_, &ToolbarRow2::searchNextClicked, this, [this] { searchNextAction(); });
}

void SearchController::searchTextChanged(const std::string& text) {
    applySearchStep(search_.setText(text, records_.displayedEntries()));
}

void SearchController::applySearchStep(const presentation::SearchStep& step) {
    // A negative row means there is nothing to select: the present selection stays, but the status
    // is still updated.
    if (step.selectRow >= 0) {
        logPane_.selectAndScrollToRow(step.selectRow);
    }
    toolbar_.setSearchStatus(QString::fromStdString(step.status));
}

void SearchController::searchAction() {
    searchNextAction();
}

void SearchController::searchNextAction() {
    applySearchStep(search_.next(records_.displayedEntries()));
}

void SearchController::searchPrevAction() {
    applySearchStep(search_.previous(records_.displayedEntries()));
}

void SearchController::focusSearchField() {
    toolbar_.focusSearchField();
}

} // namespace driftwell::ui
