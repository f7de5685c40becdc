#pragma once
// The filter editor: a floating panel in which the user names one filter, picks the AND / OR of
// its top level and edits its tree of conditions in the condition outline. There is at most one
// panel; opening another replaces it and drops its unsaved changes. Apply stores a pruned copy
// and keeps the panel open, Save stores and closes, Cancel closes.

#include "presentation/filter_edit_session.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace driftwell::ui {

class CombinationControl;
class ConditionOutlineView;
class FilterWindowsHost;

class FilterEditorController : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 450;
    static constexpr int kMinimumWidth = 500;
    static constexpr int kMinimumHeight = 350;

    explicit FilterEditorController(FilterWindowsHost& host, QObject* parent = nullptr);
    ~FilterEditorController() override;

    // Opens the panel on session, closing any panel open now without storing it.
    void showFilterEditWindow(presentation::FilterEditSession session);

    // The open panel, or null; its controls while it is open.
    QDialog* panel() const { return panel_; }
    presentation::FilterEditSession* session() { return session_ ? &*session_ : nullptr; }
    QLineEdit* filterNameField() const { return nameField_; }
    CombinationControl* combinationControl() const { return combination_; }
    ConditionOutlineView* conditionOutlineView() const { return outline_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* copyFromButton() const { return copyFromButton_; }
    QMenu* copyFromMenu() const { return copyFromMenu_; }
    QToolButton* addConditionButton() const { return addConditionButton_; }
    QToolButton* addGroupButton() const { return addGroupButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* saveButton() const { return saveButton_; }

    // The panel's buttons.
    void addConditionAction();
    void addGroupAction();
    void removeConditionAction();
    void cancelFilterEdit();
    void applyFilterEdit();
    void saveFilterEdit();

    // The library changed in another window: the "Copy from..." menu lists it anew. The edited
    // filter is held by identity and needs nothing.
    void filterLibraryDidChange();

private:
    // The name to store under, with the outline's edit ended; none (after a beep when the name is
    // empty) when nothing can be stored.
    std::optional<std::string> nameToStore();
    // After a store: the log, the other windows and the library file follow it.
    void libraryStored();
    void buildPanel();
    QWidget* buildTopRow(QWidget* parent);
    void rebuildCopyFromMenu();
    void copyFromExistingFilter(const std::weak_ptr<model::FilterGroup>& source);
    void windowWillClose();
    void closePanel();
    void forgetPanel();
    void updateTitle();

    FilterWindowsHost& host_;
    std::optional<presentation::FilterEditSession> session_;

    QPointer<QDialog> panel_;
    QLineEdit* nameField_ = nullptr;
    CombinationControl* combination_ = nullptr;
    QLabel* hint_ = nullptr;
    ConditionOutlineView* outline_ = nullptr;
    QToolButton* addConditionButton_ = nullptr;
    QToolButton* addGroupButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QPushButton* copyFromButton_ = nullptr;
    QMenu* copyFromMenu_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace driftwell::ui
