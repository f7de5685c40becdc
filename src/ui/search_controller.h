#pragma once
// Search in the log: the search field, its arrows and the match count of the second toolbar
// row. Each step selects the match's row and reveals it, leaving auto-scroll alone.

#include "presentation/log_search.h"

#include <QObject>

#include <string>

namespace driftwell::presentation {
class RecordStore;
}

namespace driftwell::ui {

class LogPaneController;
class ToolbarRow2;

class SearchController : public QObject {
    Q_OBJECT
public:
    // Every argument must outlive the controller.
    SearchController(ToolbarRow2& toolbar, const presentation::RecordStore& records,
                     LogPaneController& logPane);

    // The search field's text changed: the first match from the top, or "No matches".
    void searchTextChanged(const std::string& text);
    // Return in the field: the next match.
    void searchAction();
    void searchNextAction();
    void searchPrevAction();
    // Find: the field takes the focus with its text selected.
    void focusSearchField();

private:
    void applySearchStep(const presentation::SearchStep& step);

    ToolbarRow2& toolbar_;
    const presentation::RecordStore& records_;
    LogPaneController& logPane_;
    presentation::LogSearch search_;
};

} // namespace driftwell::ui
