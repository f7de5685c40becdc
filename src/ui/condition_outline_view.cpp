/*
 * Shows a filter tree in three columns and turns clicks, keys and row commands into changes of it.
 * The tree and its values stay in the model; the view itself remembers the pop-up column widths,
 * the value width it asks for and the open menu. A model reset first expands the groups, then fits
 * the columns, through two connections made in the constructor. Row commands close an open value
 * field, change the tree inside such a reset, and carry the selection over as a node pointer
 * because indexes do not survive it. Menus open without blocking, so a choice reaches the model
 * later, through a persistent index.
 */
#include "ui/condition_outline_view.h"

#include "ui/condition_outline_delegate.h"
#include "ui/condition_outline_model.h"

#include "presentation/filter_tree_edits.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <vector>

namespace driftwell::ui {

ConditionOutlineView::ConditionOutlineView(int valueColumnWidth, QWidget* parent)
    : QTreeView(parent) {
    model_ = new ConditionOutlineModel(this);
    delegate_ = new ConditionOutlineDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    // Queued, so listeners run from the event loop and not in the middle of the delegate's key
    // handling, when the field is still in use.
    connect(delegate_, &ConditionOutlineDelegate::valueFieldReturnPressed, this,
            &ConditionOutlineView::returnPressed, Qt::QueuedConnection);
    // Groups are always open: the tree is expanded after every reload, and cannot be folded.
    connect(model_, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setRootIsDecorated(true);
    setIndentation(kIndentation);
    setUniformRowHeights(true);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Clicks open the cells' controls (mousePressEvent); typing on a selected row edits it.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);

    QHeaderView* columns = header();
    columns->setMinimumSectionSize(kPopupColumnMinimumWidth);
    columns->setStretchLastSection(true);
    columns->setSectionsMovable(false);
    columnWidths_ = {kPopupColumnWidth, kPopupColumnWidth};
    // The model has no tree yet, so no pop-up needs room and both columns start at
    // kPopupColumnWidth.
    applyColumnWidths();
    // The value column fills the outline, wider or narrower; its own width is what the outline
    // asks for (sizeHint).
    valueColumnWidth_ = valueColumnWidth;
    // A reload lays the header out anew; the widths (the user's too) are kept.
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Widths set by applyColumnWidths are not remembered. Otherwise a column grown from 130 to
        // 180 for a long title would stay at 180 when a later tree needs only 90. The size test
        // leaves out the stretched value column, number 2.
        if (!applyingWidths_ && column >= 0 && column < int(columnWidths_.size())) {
            columnWidths_[std::size_t(column)] = width;
        }
    });
    connect(model_, &QAbstractItemModel::modelReset, this,
            &ConditionOutlineView::applyColumnWidths);
}

// Asks the style for the size of a whole combo box around the title, so its frame and arrow are
// counted. The font is passed in because cells bring their own through Qt::FontRole.
int ConditionOutlineView::popupWidth(const QString& title, const QFont& font) const {
    QStyleOptionComboBox box;
    box.initFrom(this);
    box.fontMetrics = QFontMetrics(font);
    box.currentText = title;
    const QSize text(box.fontMetrics.horizontalAdvance(title), box.fontMetrics.height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &box, text, this).width();
}

std::array<int, 2> ConditionOutlineView::popupColumnsNeeded() const {
    // The widest pop-up of each kind, measured once per reload.
    const QModelIndex first = model_->index(0, 0);
    // Zeros let applyColumnWidths fall back to the remembered widths.
    if (!first.isValid()) {
        return {0, 0};
    }
    const auto widest = [this](const QStringList& titles, const QFont& font) {
        int width = 0;
        for (const QString& title : titles) {
            width = std::max(width, popupWidth(title, font));
        }
        return width;
    };
    std::array<int, 2> needed = {0, 0};
    // Below zero means not measured yet. The first condition row and the first group row are
    // measured for all rows of their kind, which holds as long as such rows offer the same titles
    // in the same font.
    int conditionField = -1;
    int groupField = -1;
    // Walk every row: its depth decides how much of the first column its pop-up keeps.
    std::vector<std::pair<QModelIndex, int>> pending{{QModelIndex(), 0}};
    while (!pending.empty()) {
        // Copied by value: pop_back destroys the element, and emplace_back below may move the
        // vector's storage.
        const auto [parent, depth] = pending.back();
        pending.pop_back();
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            const bool group = index.data(ConditionOutlineModel::IsGroupRole).toBool();
            int& field = group ? groupField : conditionField;
            if (field < 0) {
                field = widest(model_->popupItems(index), index.data(Qt::FontRole).value<QFont>());
            }
            // Only the first column is indented. With root decoration and an indentation of 20, a
            // pop-up 150 wide at depth 2 needs (2 + 1) * 20 + 150 + 4 = 214.
            const int indent = (depth + (rootIsDecorated() ? 1 : 0)) * indentation();
            needed[0] = std::max(needed[0], indent + field + 4);
            // Operators sit at the same place at every depth, so the first condition settles this
            // width; the added 4 makes it non-zero, and later rows skip the measuring.
            if (!group && needed[1] == 0) {
                const QModelIndex op =
                    model_->index(row, ConditionOutlineModel::OperatorColumn, parent);
                needed[1] =
                    widest(model_->popupItems(op), op.data(Qt::FontRole).value<QFont>()) + 4;
            }
            if (group) {
                pending.emplace_back(index, depth + 1);
            }
        }
    }
    return needed;
}

void ConditionOutlineView::applyColumnWidths() {
    // The pop-ups keep their titles whole: a column grows when its widest pop-up needs it.
    const std::array<int, 2> needed = popupColumnsNeeded();
    // Tells the sectionResized handler that these resizes are not the user's.
    applyingWidths_ = true;
    for (std::size_t column = 0; column < needed.size(); ++column) {
        header()->resizeSection(int(column), std::max(columnWidths_[column], needed[column]));
    }
    applyingWidths_ = false;
}

QSize ConditionOutlineView::sizeHint() const {
    QSize size = QTreeView::sizeHint();
    // The value column counts with its requested width, not its present one: it stretches with the
    // outline, and the hint would otherwise follow whatever size the outline happens to have.
    size.setWidth(header()->sectionSize(ConditionOutlineModel::FieldColumn) +
                  header()->sectionSize(ConditionOutlineModel::OperatorColumn) + valueColumnWidth_ +
                  2 * frameWidth());
    return size;
}

void ConditionOutlineView::setRootGroup(std::shared_ptr<model::FilterGroup> root) {
    model_->setRootGroup(std::move(root));
}

model::FilterGroup* ConditionOutlineView::rootGroup() const {
    return model_->rootGroup();
}

void ConditionOutlineView::reloadAndExpand() {
    // Comes before the reset, which would take the open field away. Expanding is left to the
    // modelReset connection.
    endEditing();
    model_->reload();
}

model::FilterNode* ConditionOutlineView::selectedNode() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_->nodeAt(rows.front());
}

// Makes the node's row current as well as selected, so the keyboard continues from it. A node
// without a row leaves nothing selected.
void ConditionOutlineView::selectNode(const model::FilterNode* node) {
    const QModelIndex index = model_->indexOfNode(node);
    if (!index.isValid()) {
        clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

bool ConditionOutlineView::addConditionRow() {
    model::FilterGroup* root = rootGroup();
    if (root == nullptr) {
        return false;
    }
    endEditing();
    const model::FilterNode* selected = selectedNode();
    // The reset clears the selection and invalidates indexes; the node pointer is what selectNode
    // can still use afterwards.
    model_->changeTree([&] { presentation::addConditionRow(*root, selected); });
    selectNode(selected);
    return true;
}

bool ConditionOutlineView::addGroupRow() {
    model::FilterGroup* root = rootGroup();
    if (root == nullptr) {
        return false;
    }
    endEditing();
    const model::FilterNode* selected = selectedNode();
    bool added = false;
    model_->changeTree([&] { added = presentation::addGroupRow(*root, selected); });
    if (!added) {
        return false;
    }
    selectNode(selected);
    return true;
}

bool ConditionOutlineView::removeSelectedRow() {
    model::FilterGroup* root = rootGroup();
    const model::FilterNode* selected = selectedNode();
    if (root == nullptr || selected == nullptr) {
        return false;
    }
    endEditing();
    bool removed = false;
    // The change may destroy the node, so the pointer is not used after this call.
    model_->changeTree([&] { removed = presentation::removeRow(*root, selected); });
    return removed;
}

void ConditionOutlineView::endEditing() {
    if (QLineEdit* field = delegate_->activeEditor()) {
        // Commit before closing, since closing alone does not write the text to the model. NoHint
        // keeps the view from opening an editor in another cell.
        commitData(field);
        closeEditor(field, QAbstractItemDelegate::NoHint);
    }
}

QLineEdit* ConditionOutlineView::activeValueField() const {
    return delegate_->activeEditor();
}

// Builds a new menu for each opening, with one checkable action per item. Model and view stay as
// they are until an action is triggered.
bool ConditionOutlineView::showPopup(const QModelIndex& index) {
    if (!index.data(ConditionOutlineModel::IsPopupRole).toBool()) {
        return false;
    }
    const QStringList items = model_->popupItems(index);
    if (items.isEmpty()) {
        return false;
    }
    if (popup_) {
        popup_->close();
    }
    endEditing();
    const int current = model_->popupItem(index);
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed, and popup_, a QPointer, then becomes null without
    // further care.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(index.data(Qt::FontRole).value<QFont>());
    auto* choices = new QActionGroup(menu);
    choices->setExclusive(true);
    QAction* currentAction = nullptr;
    // The menu outlives this call. If the model is reset while it is open, this index turns
    // invalid and the choice is dropped instead of landing in another row.
    const QPersistentModelIndex cell(index);
    for (int item = 0; item < items.size(); ++item) {
        QAction* action = menu->addAction(items.at(item));
        action->setCheckable(true);
        action->setChecked(item == current);
        choices->addAction(action);
        if (item == current) {
            currentAction = action;
        }
        connect(action, &QAction::triggered, this, [this, cell, item] {
            if (cell.isValid()) {
                model_->choosePopupItem(cell, item);
            }
        });
    }
    popup_ = menu;
    // Like a pop-up button: the chosen item opens over the control.
    const QRect control = ConditionOutlineDelegate::controlRect(visualRect(index));
    menu->setMinimumWidth(control.width());
    // Given an action, popup places the menu so that this action lies at the point; with none
    // current, the menu's own corner goes there.
    menu->popup(viewport()->mapToGlobal(control.topLeft()), currentAction);
    return true;
}

void ConditionOutlineView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base class goes first, so the row is selected before its control opens. A press beside
    // the control, or with another button, does no more than that.
    QTreeView::mousePressEvent(event);
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        return;
    }
    const QRect control = ConditionOutlineDelegate::controlRect(visualRect(index));
    if (!control.contains(event->position().toPoint())) {
        return;
    }
    if (index.data(ConditionOutlineModel::IsPopupRole).toBool()) {
        showPopup(index);
    } else if (index.data(ConditionOutlineModel::IsValueFieldRole).toBool()) {
        edit(index);
        // Typing starts where the click was, as in a text field, not over the whole value.
        if (QLineEdit* field = activeValueField()) {
            // The event counts from the viewport, while cursorPositionAt expects the field's own
            // coordinates.
            const QPoint inField = field->mapFrom(viewport(), event->position().toPoint());
            field->deselect();
            field->setCursorPosition(field->cursorPositionAt(inField));
        }
    }
}

void ConditionOutlineView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    // Handled before the base class, which would treat Space as a selection or editing key. On a
    // cell without a pop-up it goes through as usual.
    if (index.isValid() && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        index.data(ConditionOutlineModel::IsPopupRole).toBool()) {
        showPopup(index);
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace driftwell::ui
