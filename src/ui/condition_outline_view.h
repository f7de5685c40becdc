#pragma once
// The condition outline of the filter editor and the filter manager: a tree of a filter's
// conditions and nested groups, always fully expanded, row height 26, indentation 20, with the
// columns "Field / Group", "Operator" and "Value". A click on a pop-up cell opens its menu; a
// click on a value cell starts typing in it.

#include "model/filter_group.h"

#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <array>
#include <memory>

class QLineEdit;

namespace driftwell::ui {

class ConditionOutlineDelegate;
class ConditionOutlineModel;

class ConditionOutlineView : public QTreeView {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 26;
    static constexpr int kIndentation = 20;
    static constexpr int kPopupColumnWidth = 130;
    static constexpr int kPopupColumnMinimumWidth = 100;
    static constexpr int kEditorValueColumnWidth = 250;
    static constexpr int kManagerValueColumnWidth = 200;

    explicit ConditionOutlineView(int valueColumnWidth, QWidget* parent = nullptr);

    ConditionOutlineModel& outlineModel() const { return *model_; }

    // As wide as the three columns at their starting widths.
    QSize sizeHint() const override;

    // Shows a tree (shared with the caller, who keeps editing it) fully expanded.
    void setRootGroup(std::shared_ptr<model::FilterGroup> root);
    model::FilterGroup* rootGroup() const;
    // Reloads after rows were added or removed and expands every group.
    void reloadAndExpand();

    // The node of the selected row, or null.
    model::FilterNode* selectedNode() const;
    void selectNode(const model::FilterNode* node);

    // The row buttons shared by both filter windows: "+ Condition" and "+ Group" add to the
    // group of the selected row (or the top level), "Remove" takes the selected row and all in
    // it. The outline reloads, fully expanded, keeping the selected node selected. False when
    // nothing changed (no tree, no row selected, or a group too deep to nest in).
    bool addConditionRow();
    bool addGroupRow();
    bool removeSelectedRow();

    // Ends typing in a value field: its text is in the tree already, the field closes.
    void endEditing();

    // Opens the pop-up menu of a cell (without waiting for it to close). False for a cell that
    // has none.
    bool showPopup(const QModelIndex& index);
    // The pop-up menu open now, or null.
    QMenu* openPopup() const { return popup_; }
    // The value field being typed in, or null.
    QLineEdit* activeValueField() const;

signals:
    // Return or Enter in a value field, after the field closed.
    void returnPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColumnWidths();
    // The widths the field and operator columns need for their widest pop-ups, indentation
    // included.
    std::array<int, 2> popupColumnsNeeded() const;
    int popupWidth(const QString& title, const QFont& font) const;

    ConditionOutlineModel* model_ = nullptr;
    std::array<int, 2> columnWidths_{}; // the pop-up columns, as set or dragged
    bool applyingWidths_ = false;
    int valueColumnWidth_ = 0;
    ConditionOutlineDelegate* delegate_ = nullptr;
    QPointer<QMenu> popup_;
};

} // namespace driftwell::ui
