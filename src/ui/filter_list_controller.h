#pragma once
// The filter list of the main window: the saved filters of the library in the left pane, and
// which of them filters the log.

#include <QObject>

namespace driftwell::store {
class FilterLibrary;
}

namespace driftwell::ui {

class FilterListModel;
class FilterPanel;

class FilterListController : public QObject {
    Q_OBJECT
public:
    // Both must outlive the controller.
    FilterListController(FilterPanel& panel, const store::FilterLibrary& library);

    // Reloads the list after a change of the library.
    void reloadFilterList();

signals:
    // The user chose a filter: its index among the visible filters, or -1 for "All" (also
    // when no row is selected).
    void selectedFilterChanged(int filterIndex);

private:
    FilterPanel& panel_;
    FilterListModel* model_ = nullptr; // owned by the panel
};

} // namespace driftwell::ui
