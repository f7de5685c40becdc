#pragma once
// The main window's side of the filter library: the filter panel's list (its rows, selection
// and drag and drop) and buttons, the File menu's export and import of filters, and the filter
// editor and filter manager windows, which it opens and keeps informed of each other's changes.

#include "presentation/filter_drag.h"
#include "ui/filter_windows_host.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace driftwell::model {
class FilterChain;
}

namespace driftwell::ui {

class FilterEditorController;
class FilterExchangeDialogs;
class FilterListModel;
class FilterManagerController;
class FilterPanel;

class FilterListController : public QObject, public FilterWindowsHost {
    Q_OBJECT

public:
    struct Environment {
        store::FilterLibrary& library;
        model::FilterChain& chain; // its selected filter is the active filter
        FilterPanel& panel;
        QWidget* mainWindow = nullptr;
        std::function<void()> rebuildDisplayedEntries;
    };

    explicit FilterListController(Environment environment, QObject* parent = nullptr);
    ~FilterListController() override;

    FilterListModel& filterListModel() const { return *listModel_; }
    FilterEditorController& editor() const { return *editor_; }
    FilterManagerController& manager() const { return *manager_; }
    FilterExchangeDialogs& exchange() const { return *exchange_; }

    // The filter panel's buttons and a double click on a row.
    void addFilterAction();
    void editFilterAction();
    void filterTableDoubleClick(int row);
    void duplicateFilterAction();
    void removeFilterAction();
    // A drop in the main list at gap; false when refused.
    bool acceptDrop(const presentation::FilterDrag& drag, int gap);

    // The File menu.
    void exportFilters();
    void importFilters();

    // The preferences' buttons.
    void showFilterManager();
    void showGlobalFilterEditor();

    // Reloads the list and selects the active filter's row ("All" when there is none; an
    // active position past the end becomes none). Rebuilds the displayed records when that
    // changed which filter is active.
    void reloadFilterList();

    // What an invalid action sounds; the system beep unless a test listens.
    void setBeepHandler(std::function<void()> beep) { beep_ = std::move(beep); }

    // FilterWindowsHost.
    store::FilterLibrary& filterLibrary() override { return library_; }
    void saveFilterLibrary() override;
    void filterLibraryDidChange(const QObject* source) override;
    void activateFilter(const model::FilterGroup* filter) override;
    void rebuildDisplayedEntries() override;
    void beep() override;
    QWidget* mainWindow() override { return mainWindow_; }

private:
    void filterSelectionDidChange(int row);
    // Selects a row of the main list without taking it for the user's choice.
    void selectRow(int row);
    // The filter of the selected row, or null for "All", no row or a row past the list.
    std::shared_ptr<model::FilterGroup> selectedRowFilter() const;
    // Which filter is active now.
    std::shared_ptr<model::FilterGroup> activeFilter() const;

    store::FilterLibrary& library_;
    model::FilterChain& chain_;
    FilterPanel& panel_;
    QWidget* mainWindow_ = nullptr;
    std::function<void()> rebuild_;
    std::function<void()> beep_;
    FilterListModel* listModel_ = nullptr;
    std::unique_ptr<FilterExchangeDialogs> exchange_;
    std::unique_ptr<FilterEditorController> editor_;
    std::unique_ptr<FilterManagerController> manager_;
    // The filter the displayed records were last built for (held, so it cannot be mistaken for
    // a new filter at the same address).
    std::shared_ptr<model::FilterGroup> builtFor_;
};

} // namespace driftwell::ui
