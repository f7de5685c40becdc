/*
 * Builds a small filter tree and checks how the outline model turns it into rows, cells and edits.
 * A model index leads to a tree node through nodeAt, and indexOfNode leads back. Pop-up choices
 * and typed values are then checked on the nodes themselves, not on what the model reports.
 * Changes to the tree's shape go through changeTree, after which indexes have to be fetched again.
 */
#include "ui/condition_outline_model.h"

#include "model/filter_condition.h"

#include <QFont>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using model::FilterCondition;
using model::FilterGroup;

// root: level is E, OR group (message contains FATAL, app with an unknown field), op 9
struct Tree {
    // The fixture keeps its own pointer to each node, so a test can compare addresses and read a
    // node even after it has left the tree.
    std::shared_ptr<FilterGroup> root = FilterGroup::groupWithName("Crashes");
    std::shared_ptr<FilterCondition> level =
        FilterCondition::conditionWithField("level", model::kOpIs, "E");
    std::shared_ptr<FilterGroup> nested = FilterGroup::groupWithName("", model::kCombinationOr);
    std::shared_ptr<FilterCondition> fatal =
        FilterCondition::conditionWithField("message", "FATAL");
    // Neither part is known to the model: the field is not among the six names, and operator 9
    // lies beyond the eight listed ones, numbered 0 to 7.
    std::shared_ptr<FilterCondition> odd = FilterCondition::conditionWithField("bogus", 9, "x");
    Tree() {
        nested->children() = {fatal, odd};
        root->children() = {level, nested};
    }
};

// In the top level, row 0 is the condition and row 1 the group; the group's own rows start again
// at 0.
TEST(ConditionOutlineModel, OneRowPerNodeWithItsParent) {
    Tree t;
    ConditionOutlineModel model;
    model.setRootGroup(t.root);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    const QModelIndex group = model.index(1, 0);
    EXPECT_EQ(model.nodeAt(group), t.nested.get());
    EXPECT_TRUE(model.hasChildren(group));
    EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
    ASSERT_EQ(model.rowCount(group), 2);
    EXPECT_EQ(model.rowCount(model.index(1, 2)), 0); // only the first column has children
    const QModelIndex odd = model.index(1, 2, group);
    EXPECT_EQ(model.nodeAt(odd), t.odd.get());
    // The child index is in column 2, yet its parent must equal an index in column 0. Index
    // comparison includes the column, so a parent given in the child's column would fail here.
    EXPECT_EQ(model.parent(odd), group);
    EXPECT_FALSE(model.parent(group).isValid());
    EXPECT_EQ(model.indexOfNode(t.fatal.get()), model.index(0, 0, group));
    // Two rows and three columns make row 2 and column 3 the first positions out of range.
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, 3).isValid());

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Field / Group");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Operator");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Value");
}

TEST(ConditionOutlineModel, CellsShowTheControlsOfTheirRow) {
    Tree t;
    ConditionOutlineModel model;
    model.setRootGroup(t.root);
    const QModelIndex group = model.index(1, 0);
    struct Case {
        QModelIndex index;
        QString text;
        bool popup;
        bool value;
        int item;
        double points;
        bool bold;
    };
    // The item column is the position in the cell's pop-up list: "level" is fourth after app, tag
    // and message, hence 3. -1 means that no entry is current, either because the cell has no
    // pop-up or because its operator is unknown.
    const Case cases[] = {
        {model.index(0, 0), "level", true, false, 3, 12, false},
        {model.index(0, 1), "is", true, false, 2, 11, false},
        {model.index(0, 2), "E", false, true, -1, 12, false},
        {model.index(1, 0), "OR Group", true, false, 1, 12, true},
        {model.index(1, 1), "", false, false, -1, 11, false},
        {model.index(1, 2), "", false, false, -1, 12, false},
        // A field none of the six stays itself, listed after them; an operator out of the
        // table shows none.
        {model.index(1, 0, group), "bogus", true, false, 6, 12, false},
        {model.index(1, 1, group), "", true, false, -1, 11, false},
    };
    // The label holds the row and column within the parent, so "1,0" stands for both the group and
    // its second child; the texts tell them apart.
    for (const Case& c : cases) {
        const std::string where =
            std::to_string(c.index.row()) + "," + std::to_string(c.index.column());
        EXPECT_EQ(c.index.data().toString(), c.text) << where;
        EXPECT_EQ(c.index.data(ConditionOutlineModel::IsPopupRole).toBool(), c.popup) << where;
        EXPECT_EQ(c.index.data(ConditionOutlineModel::IsValueFieldRole).toBool(), c.value) << where;
        EXPECT_EQ(model.popupItem(c.index), c.item) << where;
        const QFont font = c.index.data(Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.bold(), c.bold) << where;
        // Editing in place belongs to value cells; pop-up cells must not offer it, as they change
        // through choosePopupItem.
        EXPECT_EQ(model.flags(c.index).testFlag(Qt::ItemIsEditable), c.value) << where;
    }
    EXPECT_EQ(model.popupItems(model.index(0, 0)),
              QStringList({"app", "tag", "message", "level", "pid", "tid"}));
    EXPECT_EQ(model.popupItems(model.index(0, 1)).size(), 8);
    EXPECT_EQ(model.popupItems(model.index(1, 0)), QStringList({"AND Group", "OR Group"}));
    // The unknown name follows the six known ones, which gives it position 6, as the cases above
    // expect.
    EXPECT_EQ(model.popupItems(model.index(1, 0, group)).last(), "bogus");
}

TEST(ConditionOutlineModel, ChoicesAndTypingGoStraightIntoTheTree) {
    Tree t;
    ConditionOutlineModel model;
    model.setRootGroup(t.root);
    // This index is reused after several choices, which works because a choice changes a cell in
    // place. If choices reset the rows, it would have to be fetched again.
    const QModelIndex group = model.index(1, 0);
    EXPECT_TRUE(model.choosePopupItem(model.index(0, 0), 4));
    EXPECT_EQ(t.level->field(), "pid");
    EXPECT_TRUE(model.choosePopupItem(model.index(0, 1), 7));
    EXPECT_EQ(t.level->op(), model::kOpNotEndsWith);
    EXPECT_TRUE(model.choosePopupItem(group, 0));
    EXPECT_FALSE(t.nested->isOr());
    // A group's list has two entries, 0 and 1, so 2 is refused.
    EXPECT_FALSE(model.choosePopupItem(group, 2));
    EXPECT_FALSE(model.choosePopupItem(model.index(0, 2), 0));       // a value cell has no pop-up
    EXPECT_TRUE(model.choosePopupItem(model.index(1, 0, group), 6)); // keeps the unknown field
    EXPECT_EQ(t.odd->field(), "bogus");

    EXPECT_TRUE(model.setData(model.index(0, 2, group), "PANIC"));
    EXPECT_EQ(t.fatal->value(), "PANIC");
    EXPECT_FALSE(model.setData(model.index(1, 2), "x")); // a group has no value
    EXPECT_FALSE(model.setData(model.index(0, 0), "app"));
}

TEST(ConditionOutlineModel, ChangingTheTreeResetsTheRows) {
    Tree t;
    ConditionOutlineModel model;
    model.setRootGroup(t.root);
    // The node is removed inside the callback, so the model can reset its rows around the change.
    // The group's index is looked up again afterwards, since a reset invalidates the old ones.
    model.changeTree([&] { t.nested->children().clear(); });
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
    // The fixture still owns the condition, so its address is valid; the lookup fails because the
    // node is no longer in the tree.
    EXPECT_FALSE(model.indexOfNode(t.fatal.get()).isValid());
    model.setRootGroup(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace driftwell::ui
