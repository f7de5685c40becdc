#pragma once
// The tree model of the condition outline: one row per node of a filter tree (conditions and
// nested groups), three columns. Shared by the filter editor and the filter manager. Every change
// a row's control makes goes straight into the tree; the model is the only copy of the values.

#include "model/filter_group.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

namespace driftwell::ui {

class ConditionOutlineModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { FieldColumn = 0, OperatorColumn = 1, ValueColumn = 2, ColumnCount = 3 };
    enum Role {
        // True for a cell that shows a pop-up button (field, operator, group combination).
        IsPopupRole = Qt::UserRole + 1,
        // True for a cell that shows the value field.
        IsValueFieldRole,
        // True for a group row.
        IsGroupRole,
    };

    explicit ConditionOutlineModel(QObject* parent = nullptr);

    // The tree shown; the model shares it with its owner. Null shows nothing.
    void setRootGroup(std::shared_ptr<model::FilterGroup> root);
    model::FilterGroup* rootGroup() const { return root_.get(); }
    // Call after the tree's structure changed (rows added or removed).
    void reload();
    // Runs change, which adds or removes nodes of the tree, inside a reset of the model, so no
    // view looks at a removed node.
    void changeTree(const std::function<void()>& change);

    model::FilterNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOfNode(const model::FilterNode* node, int column = FieldColumn) const;

    // A pop-up cell's item titles, and the item it shows (-1 for none).
    QStringList popupItems(const QModelIndex& index) const;
    int popupItem(const QModelIndex& index) const;
    // Picks an item of a pop-up cell: a condition takes the field title or the operator number,
    // a group the combination. False when the cell or item is of no pop-up.
    bool choosePopupItem(const QModelIndex& index, int item);

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The value column takes a condition's value (each keystroke of the field arrives here).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Place {
        model::FilterGroup* parent = nullptr;
        int row = 0;
    };
    model::FilterGroup* groupOf(const QModelIndex& parent) const;
    void indexTree();

    std::shared_ptr<model::FilterGroup> root_;
    std::unordered_map<const model::FilterNode*, Place> places_;
    QFont fieldFont_;
    QFont groupFont_;
    QFont operatorFont_;
};

} // namespace driftwell::ui
