#pragma once
// The filter manager "Filter Settings": the visible filters listed on the left, the selected one
// edited on the right in the condition outline, with buttons to add, remove, reorder, duplicate,
// export and import filters. It has no cancel: leaving a filter, Save and closing the window
// store the edit. The loaded filter is held by identity, so a change of the library in another
// window never makes it store into a different filter.

#include "presentation/filter_drag.h"
#include "presentation/filter_manager_session.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class QWidget;

namespace driftwell::ui {

class CombinationControl;
class ConditionOutlineView;
class FilterExchangeDialogs;
class FilterListModel;
class FilterWindowsHost;

class FilterManagerController : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 780;
    static constexpr int kHeight = 500;
    static constexpr int kMinimumWidth = 650;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kSmallestDivider = 180;
    static constexpr int kLargestDivider = 300;
    static constexpr int kSmallestRightPane = 350;
    static constexpr int kInitialDivider = 210;

    FilterManagerController(FilterWindowsHost& host, FilterExchangeDialogs& exchange,
                            QObject* parent = nullptr);
    ~FilterManagerController() override;

    // Opens the window with no filter selected, or brings the open one to the front.
    void showFilterManager();
    // Closes the window as its close button does (the edit is stored).
    void closeWindow();

    QWidget* window() const { return window_; }
    bool isOpen() const { return window_ != nullptr; }
    QTableView* filterListTable() const { return list_; }
    FilterListModel* filterListModel() const { return listModel_; }
    QSplitter* splitView() const { return splitView_; }
    QWidget* rightContainer() const { return rightContainer_; }
    // The right pane's controls while a filter is loaded, else null.
    QLineEdit* nameField() const { return nameField_; }
    CombinationControl* combinationControl() const { return combination_; }
    ConditionOutlineView* outlineView() const { return outline_; }
    QPushButton* saveButton() const { return saveButton_; }
    QToolButton* addConditionButton() const { return addConditionButton_; }
    QToolButton* addGroupButton() const { return addGroupButton_; }
    QToolButton* removeConditionButton() const { return removeConditionButton_; }
    // The placeholder while no filter is loaded, else null.
    QLabel* placeholderLabel() const { return placeholder_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QToolButton* moveUpButton() const { return moveUpButton_; }
    QToolButton* moveDownButton() const { return moveDownButton_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* exportButton() const { return exportButton_; }
    QToolButton* importButton() const { return importButton_; }

    const presentation::FilterManagerSession& session() const { return session_; }
    // The loaded filter's position among the visible filters, -1 for none.
    std::int64_t fmSelectedIndex() const;

    // The window's operations.
    void fmCommitCurrentEdit();
    void fmLoadSelectedFilter();
    void fmAddFilter();
    void fmRemoveFilter();
    void fmDuplicateFilter();
    void fmMoveUp();
    void fmMoveDown();
    void fmExportFilters();
    void fmImportFilters();
    void fmAddCondition();
    void fmAddGroup();
    void fmRemoveCondition();
    void fmSaveFilter();
    // A drop in the manager's list at gap; false when refused.
    bool acceptDrop(const presentation::FilterDrag& drag, int gap);

    // The library changed in another window: the list shows it, the loaded filter stays loaded
    // while it is in the library, and the pane shows the placeholder once it is not.
    void filterLibraryDidChange();

private:
    void buildWindow();
    QWidget* buildLeftPane();
    void windowWillClose();
    void listSelectionDidChange();
    // Reloads the list and selects the loaded filter's row, without committing or loading.
    void reloadList();
    // Selects row as a click does: the edit is committed and that filter loaded.
    void selectRowAsUser(int row);
    void move(bool up);
    void placeDivider(int width);
    void forgetRightPane();

    FilterWindowsHost& host_;
    FilterExchangeDialogs& exchange_;
    presentation::FilterManagerSession session_;
    bool reloading_ = false;

    QPointer<QWidget> window_;
    QSplitter* splitView_ = nullptr;
    QTableView* list_ = nullptr;
    FilterListModel* listModel_ = nullptr;
    QWidget* rightContainer_ = nullptr;
    QWidget* rightContent_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    CombinationControl* combination_ = nullptr;
    ConditionOutlineView* outline_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QToolButton* addConditionButton_ = nullptr;
    QToolButton* addGroupButton_ = nullptr;
    QToolButton* removeConditionButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QToolButton* moveUpButton_ = nullptr;
    QToolButton* moveDownButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* importButton_ = nullptr;
};

} // namespace driftwell::ui
