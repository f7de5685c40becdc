/*
 * Presents a tree of filter groups and conditions as an item model with field, operator and value
 * columns, and edits that tree in place. Each index carries a raw pointer to its node, while
 * places_ records the node's parent group and row, from which parent and indexOfNode answer. A
 * change to the tree's shape must therefore be followed by indexTree within a model reset, as
 * changeTree does. Edits within one node go through setData or choosePopupItem, which keep the
 * shape and emit dataChanged. The root group has no index; its children form the top level.
 */
#include "ui/condition_outline_model.h"

#include "model/filter_condition.h"
#include "ui/system_font.h"

#include <vector>

namespace driftwell::ui {

namespace {

const QStringList& fieldTitles() {
    static const QStringList titles = [] {
        QStringList list;
        for (const std::string_view field : model::kFieldNames) {
            // The length is passed along because a string_view need not end in a null character.
            list << QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
        }
        return list;
    }();
    return titles;
}

const QStringList& operatorTitles() {
    // A name's position in this list is its operator's number: popupItem and choosePopupItem use
    // the two interchangeably.
    static const QStringList titles = [] {
        QStringList list;
        for (const std::string& name : model::FilterOperatorNames()) {
            list << QString::fromStdString(name);
        }
        return list;
    }();
    return titles;
}

// AND must stay item 0 and OR item 1, since data, popupItem and choosePopupItem count on that
// order.
const QStringList kGroupTitles = {QStringLiteral("AND Group"), QStringLiteral("OR Group")};

// A condition's field as its pop-up shows it: "tag" when it has none.
QString fieldTitle(const model::FilterCondition& condition) {
    return condition.field().empty() ? QStringLiteral("tag")
                                     : QString::fromStdString(condition.field());
}

} // namespace

ConditionOutlineModel::ConditionOutlineModel(QObject* parent)
    : QAbstractItemModel(parent), fieldFont_(systemFont(12)), groupFont_(boldSystemFont(12)),
      operatorFont_(systemFont(11)) {}

void ConditionOutlineModel::setRootGroup(std::shared_ptr<model::FilterGroup> root) {
    beginResetModel();
    root_ = std::move(root);
    indexTree();
    endResetModel();
}

void ConditionOutlineModel::reload() {
    // The root stays the same, but its places are gathered anew inside a reset, so views drop
    // indexes made for the earlier shape.
    beginResetModel();
    indexTree();
    endResetModel();
}

void ConditionOutlineModel::changeTree(const std::function<void()>& change) {
    // The change runs between the two reset calls, so views are told to drop their indexes before
    // nodes move or go away. An empty function still causes a reindex.
    beginResetModel();
    if (change) {
        change();
    }
    indexTree();
    endResetModel();
}

void ConditionOutlineModel::indexTree() {
    // Cleared before the root is checked, so a null root leaves no pointers to a former tree
    // behind.
    places_.clear();
    if (!root_) {
        return;
    }
    // Without recursion: trees from files may be deep.
    std::vector<model::FilterGroup*> pending{root_.get()};
    while (!pending.empty()) {
        // Groups are taken from the back, not in display order; that does no harm, since each
        // entry depends only on its own group and row.
        model::FilterGroup* group = pending.back();
        pending.pop_back();
        const auto& children = group->children();
        for (std::size_t row = 0; row < children.size(); ++row) {
            model::FilterNode* child = children[row].get();
            // A null child gets no entry, yet later rows keep their numbers: children A, null, B
            // put A at row 0 and B at row 2, matching what index uses.
            if (child == nullptr) {
                continue;
            }
            places_[child] = Place{group, static_cast<int>(row)};
            if (model::FilterGroup* nested = child->asGroup()) {
                pending.push_back(nested);
            }
        }
    }
}

model::FilterGroup* ConditionOutlineModel::groupOf(const QModelIndex& parent) const {
    // An invalid index stands for the root group. A condition's index yields null, which callers
    // treat as having no children.
    if (!parent.isValid()) {
        return root_.get();
    }
    model::FilterNode* node = nodeAt(parent);
    return node != nullptr ? node->asGroup() : nullptr;
}

model::FilterNode* ConditionOutlineModel::nodeAt(const QModelIndex& index) const {
    // An index from another model is refused before its pointer is cast, because there it may
    // point to something else.
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<model::FilterNode*>(index.internalPointer());
}

QModelIndex ConditionOutlineModel::indexOfNode(const model::FilterNode* node, int column) const {
    // The root is not in the map, as only children are entered, so asking for it gives an invalid
    // index.
    const auto it = places_.find(node);
    if (it == places_.end()) {
        return {};
    }
    return createIndex(it->second.row, column, const_cast<model::FilterNode*>(node));
}

QModelIndex ConditionOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    const model::FilterGroup* group = groupOf(parent);
    if (group == nullptr || row < 0 || column < 0 || column >= ColumnCount ||
        static_cast<std::size_t>(row) >= group->children().size()) {
        return {};
    }
    model::FilterNode* child = group->children()[static_cast<std::size_t>(row)].get();
    if (child == nullptr) {
        return {};
    }
    return createIndex(row, column, child);
}

QModelIndex ConditionOutlineModel::parent(const QModelIndex& child) const {
    const model::FilterNode* node = nodeAt(child);
    const auto it = places_.find(node);
    // Children of the root report no parent. In root > G > c, c gives G's index and G gives an
    // invalid one. An invalid child looks up null, which is not a key, and ends here too.
    if (it == places_.end() || it->second.parent == root_.get()) {
        return {};
    }
    return indexOfNode(it->second.parent);
}

int ConditionOutlineModel::rowCount(const QModelIndex& parent) const {
    // Only the field column's index has children, as tree views expect; the row's other cells must
    // not repeat the branch.
    if (parent.isValid() && parent.column() != FieldColumn) {
        return 0;
    }
    const model::FilterGroup* group = groupOf(parent);
    return group != nullptr ? static_cast<int>(group->children().size()) : 0;
}

int ConditionOutlineModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

bool ConditionOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant ConditionOutlineModel::data(const QModelIndex& index, int role) const {
    const model::FilterNode* node = nodeAt(index);
    if (node == nullptr) {
        return {};
    }
    const model::FilterCondition* condition = node->asCondition();
    const model::FilterGroup* group = node->asGroup();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (condition != nullptr) {
            if (column == FieldColumn) {
                return fieldTitle(*condition);
            }
            if (column == OperatorColumn) {
                // A condition may hold an operator number with no name; popupItem then gives -1
                // and the cell is blank.
                const int item = popupItem(index);
                return item >= 0 ? operatorTitles().at(item) : QString();
            }
            return QString::fromStdString(condition->value());
        }
        if (group != nullptr && column == FieldColumn) {
            return kGroupTitles.at(group->isOr() ? 1 : 0);
        }
        return QString();
    case Qt::FontRole:
        if (column == FieldColumn) {
            return group != nullptr ? groupFont_ : fieldFont_;
        }
        return column == OperatorColumn ? operatorFont_ : fieldFont_;
    case IsPopupRole:
        // Both kinds of node have a pop-up in the field column, but only a condition has one for
        // the operator.
        return column == FieldColumn || (condition != nullptr && column == OperatorColumn);
    case IsValueFieldRole:
        return condition != nullptr && column == ValueColumn;
    case IsGroupRole:
        return group != nullptr;
    default:
        return {};
    }
}

bool ConditionOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != ValueColumn) {
        return false;
    }
    model::FilterNode* node = nodeAt(index);
    model::FilterCondition* condition = node != nullptr ? node->asCondition() : nullptr;
    if (condition == nullptr) {
        return false;
    }
    const std::string text = value.toString().toStdString();
    // Unchanged text counts as success but sends no signal. This is the usual case on Return, when
    // the last keystroke has already stored the same text.
    if (text == condition->value()) {
        return true;
    }
    condition->setValue(text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags ConditionOutlineModel::flags(const QModelIndex& index) const {
    const model::FilterNode* node = nodeAt(index);
    if (node == nullptr) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only a condition's value is edited in place, in step with setData, which refuses the other
    // cells; those change through choosePopupItem.
    if (node->asCondition() != nullptr && index.column() == ValueColumn) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

QVariant ConditionOutlineModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case FieldColumn:
        return QStringLiteral("Field / Group");
    case OperatorColumn:
        return QStringLiteral("Operator");
    case ValueColumn:
        return QStringLiteral("Value");
    default:
        return {};
    }
}

QStringList ConditionOutlineModel::popupItems(const QModelIndex& index) const {
    const model::FilterNode* node = nodeAt(index);
    if (node == nullptr) {
        return {};
    }
    if (const model::FilterCondition* condition = node->asCondition()) {
        if (index.column() == FieldColumn) {
            QStringList titles = fieldTitles();
            // A field none of the six (only from a file) stays listed, so it is not changed
            // by merely opening the filter.
            const QString current = fieldTitle(*condition);
            if (!titles.contains(current)) {
                titles << current;
            }
            return titles;
        }
        if (index.column() == OperatorColumn) {
            return operatorTitles();
        }
        return {};
    }
    return index.column() == FieldColumn ? kGroupTitles : QStringList();
}

int ConditionOutlineModel::popupItem(const QModelIndex& index) const {
    const model::FilterNode* node = nodeAt(index);
    if (node == nullptr) {
        return -1;
    }
    if (const model::FilterCondition* condition = node->asCondition()) {
        if (index.column() == FieldColumn) {
            // Searches the list including an appended unknown field, so the current field is
            // found: after six known names, an unknown one is item 6.
            return static_cast<int>(popupItems(index).indexOf(fieldTitle(*condition)));
        }
        if (index.column() == OperatorColumn) {
            const std::int64_t op = condition->op();
            // The range is checked in 64 bits before narrowing, so 4294967296 gives -1 and is not
            // cut down to 0.
            return op >= 0 && op < static_cast<std::int64_t>(model::FilterOperatorNames().size())
                       ? static_cast<int>(op)
                       : -1;
        }
        return -1;
    }
    if (const model::FilterGroup* group = node->asGroup(); group && index.column() == FieldColumn) {
        return group->isOr() ? 1 : 0;
    }
    return -1;
}

bool ConditionOutlineModel::choosePopupItem(const QModelIndex& index, int item) {
    model::FilterNode* node = nodeAt(index);
    // The item is checked against the list the cell offers. A cell without a pop-up offers an
    // empty list, so it refuses every item.
    const QStringList items = popupItems(index);
    if (node == nullptr || item < 0 || item >= items.size()) {
        return false;
    }
    if (model::FilterCondition* condition = node->asCondition()) {
        if (index.column() == FieldColumn) {
            condition->setField(items.at(item).toStdString());
        } else {
            // After the range check, the operator column is the only other one with items for a
            // condition, and there the item is the operator's number.
            condition->setOp(item);
        }
    } else if (model::FilterGroup* group = node->asGroup()) {
        group->setCombination(item == 0 ? model::kCombinationAnd : model::kCombinationOr);
    }
    emit dataChanged(index, index, {Qt::DisplayRole});
    return true;
}

} // namespace driftwell::ui
