/*
 * Drives the outline in a real window with mouse clicks and key presses, and checks the result in
 * the filter tree underneath. A click is aimed by going from a node to its model index, then to
 * the cell's rectangle and the control inside it. The fixture shares one small tree with the view:
 * a root holding a condition and a group, which holds another condition. Geometry is read once the
 * window is exposed, and settle() is called after clicks and resizes before their effects are
 * checked.
 */
#include "ui/condition_outline_view.h"

#include "model/filter_condition.h"
#include "ui/condition_outline_delegate.h"
#include "ui/condition_outline_model.h"
#include "ui_fixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using model::FilterCondition;
using model::FilterGroup;
using testing::settle;

class ConditionOutlineViewTest : public ::testing::Test {
protected:
    // The tree is completed before the view receives it, so the first build of the rows already
    // has both levels. If the window is not exposed, the test stops here, because the rectangles
    // used later depend on a laid out view.
    void SetUp() override {
        nested->children() = {fatal};
        root->children() = {level, nested};
        view.resize(560, 300);
        view.setRootGroup(root);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }

    // The result is in viewport coordinates, as visualRect gives them, which is why clicks are
    // sent to the viewport and not to the view.
    QRect controlOf(const model::FilterNode* node, int column) const {
        const QModelIndex index = view.outlineModel().indexOfNode(node, column);
        return ConditionOutlineDelegate::controlRect(view.visualRect(index));
    }
    void clickControl(const model::FilterNode* node, int column) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, controlOf(node, column).center());
        settle();
    }
    // Every pop-up is wide enough for its title and its arrow.
    void expectPopupsWhole() const {
        // Walks the tree with a stack instead of recursion. The invalid index it starts from
        // stands for the root, whose rows are the top level.
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < view.model()->rowCount(parent); ++row) {
                // Pop-ups sit in the first two columns; the third holds the value field.
                for (int column = 0; column < 2; ++column) {
                    const QModelIndex index = view.model()->index(row, column, parent);
                    if (!index.data(ConditionOutlineModel::IsPopupRole).toBool()) {
                        continue;
                    }
                    // The title is measured in the cell's own font, because group titles are bold
                    // and so can be wider than the same text in a regular font.
                    const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
                    const int text = metrics.horizontalAdvance(index.data().toString());
                    EXPECT_GE(ConditionOutlineDelegate::controlRect(view.visualRect(index)).width(),
                              text + 16)
                        << index.data().toString().toStdString();
                }
                // Conditions are pushed as well as groups; they have no rows, so their turn adds
                // nothing.
                pending.push_back(view.model()->index(row, 0, parent));
            }
        }
    }
    bool everyGroupExpanded() const {
        bool expanded = true;
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < view.model()->rowCount(parent); ++row) {
                const QModelIndex child = view.model()->index(row, 0, parent);
                // A group without children has nothing to open and is passed over, so the result
                // speaks for groups that hold something.
                if (view.model()->hasChildren(child)) {
                    expanded = expanded && view.isExpanded(child);
                    pending.push_back(child);
                }
            }
        }
        return expanded;
    }

    // The nodes are declared before the view and so destroyed after it; the view never outlives
    // the tree it shows.
    std::shared_ptr<FilterGroup> root = FilterGroup::groupWithName("F");
    std::shared_ptr<FilterCondition> level =
        FilterCondition::conditionWithField("level", model::kOpContains, "E");
    std::shared_ptr<FilterGroup> nested = FilterGroup::groupWithName("");
    std::shared_ptr<FilterCondition> fatal = FilterCondition::conditionWithField("message", "");
    ConditionOutlineView view{ConditionOutlineView::kEditorValueColumnWidth};
};

TEST_F(ConditionOutlineViewTest, RowsColumnsAndIndentation) {
    EXPECT_EQ(view.indentation(), 20);
    EXPECT_TRUE(everyGroupExpanded());
    const QModelIndex first = view.model()->index(0, 0);
    EXPECT_EQ(view.visualRect(first).height(), 26);
    EXPECT_EQ(view.visualRect(view.outlineModel().indexOfNode(fatal.get())).height(), 26);
    // The nested condition is indented one level further than its group.
    EXPECT_EQ(view.visualRect(view.outlineModel().indexOfNode(fatal.get())).left() -
                  view.visualRect(view.outlineModel().indexOfNode(nested.get())).left(),
              20);
    QHeaderView* header = view.header();
    EXPECT_GE(header->sectionSize(0), 130);
    EXPECT_GE(header->sectionSize(1), 130);
    expectPopupsWhole();
    EXPECT_GE(header->sectionSize(2), 250);
    EXPECT_EQ(header->minimumSectionSize(), 100);
    // The value column grows with the outline.
    view.resize(760, 300);
    settle();
    // The window grew from 560 to 760, and those 200 pixels all go to the value column: 250 + 200
    // = 450.
    EXPECT_GE(header->sectionSize(2), 450);
    // And narrows with it, down to its least width, before the outline scrolls sideways.
    view.resize(480, 300);
    settle();
    // The value column gets what the other two leave. With a viewport of 470 and two columns of
    // 130 that is 210; if less than 100 were left, it would stay at 100.
    EXPECT_EQ(
        header->sectionSize(2),
        std::max(100, view.viewport()->width() - header->sectionSize(0) - header->sectionSize(1)));

    // A reload keeps the widths and opens every group, new ones too.
    header->resizeSection(0, 160);
    view.selectNode(fatal.get());
    ASSERT_TRUE(view.addGroupRow());
    EXPECT_GE(header->sectionSize(0), 160);
    EXPECT_GE(header->sectionSize(1), 130);
    EXPECT_TRUE(everyGroupExpanded());
    // The new group, a level deeper, keeps its title whole too.
    expectPopupsWhole();
    // Adding a group rebuilds the rows, so the selection has to be restored by node; it stays on
    // the condition and does not move to the new group.
    EXPECT_EQ(view.selectedNode(), fatal.get());
}

TEST_F(ConditionOutlineViewTest, AClickOnAPopupOpensItsMenuAndTheChoiceTakesEffect) {
    clickControl(level.get(), ConditionOutlineModel::FieldColumn);
    QMenu* menu = view.openPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(view.selectedNode(), level.get()); // the click selects the row too
    QStringList titles;
    QString checked;
    // Collects the titles and the ticked entry in one pass; the tick must be on the condition's
    // current field.
    for (QAction* action : menu->actions()) {
        titles << action->text();
        if (action->isChecked()) {
            checked = action->text();
        }
    }
    EXPECT_EQ(titles, QStringList({"app", "tag", "message", "level", "pid", "tid"}));
    EXPECT_EQ(checked, "level");
    // Triggering an action from code does not close its menu, so the test closes it before
    // clicking the next cell.
    menu->actions().at(0)->trigger();
    menu->close();
    EXPECT_EQ(level->field(), "app");

    clickControl(level.get(), ConditionOutlineModel::OperatorColumn);
    ASSERT_NE(view.openPopup(), nullptr);
    view.openPopup()->actions().at(3)->trigger(); // "is not"
    EXPECT_EQ(level->op(), model::kOpIsNot);
    view.openPopup()->close();

    clickControl(nested.get(), ConditionOutlineModel::FieldColumn);
    ASSERT_NE(view.openPopup(), nullptr);
    view.openPopup()->actions().at(1)->trigger(); // "OR Group"
    view.openPopup()->close();
    EXPECT_TRUE(nested->isOr());
    // Read back through the model too, so that the cell is known to show the new kind of group.
    EXPECT_EQ(view.outlineModel().indexOfNode(nested.get()).data().toString(), "OR Group");

    // A group's other cells are labels.
    clickControl(nested.get(), ConditionOutlineModel::OperatorColumn);
    // This also shows that the menus closed above are no longer reported as open.
    EXPECT_EQ(view.openPopup(), nullptr);
}

TEST_F(ConditionOutlineViewTest, EveryKeystrokeInAValueFieldReachesTheCondition) {
    clickControl(fatal.get(), ConditionOutlineModel::ValueColumn);
    QLineEdit* field = view.activeValueField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->placeholderText(), "Value");
    const char* typed[] = {"F", "FA", "FAT"};
    for (const char* expected : typed) {
        // Types the last character of the expected text: for "FA" the length is 2, so index 1, the
        // A. The value is checked after each key, before anything commits the field.
        QTest::keyClick(field, expected[std::strlen(expected) - 1]);
        EXPECT_EQ(fatal->value(), expected);
        EXPECT_EQ(field->text(), expected); // the caret stays put while the model changes
        EXPECT_EQ(field->cursorPosition(), int(std::strlen(expected)));
    }
    // Return closes the field and is passed on as the window's Save key.
    QSignalSpy returns(&view, &ConditionOutlineView::returnPressed);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(view.activeValueField(), nullptr);
    EXPECT_EQ(fatal->value(), "FAT");
}

TEST_F(ConditionOutlineViewTest, RowButtonsAddToTheSelectedGroupAndRemoveWholeGroups) {
    view.selectNode(fatal.get());
    // The selected row is a condition, so the new one joins the group around it, which goes from
    // one child to two.
    ASSERT_TRUE(view.addConditionRow());
    EXPECT_EQ(nested->children().size(), 2u);
    view.clearSelection();
    // Without a selection the root takes the new row and goes from two children to three.
    ASSERT_TRUE(view.addConditionRow());
    EXPECT_EQ(root->children().size(), 3u);
    EXPECT_FALSE(view.removeSelectedRow()); // nothing selected
    view.selectNode(nested.get());
    // The group leaves with both its conditions, taking the root from three children back to two,
    // and nothing stays selected.
    ASSERT_TRUE(view.removeSelectedRow());
    EXPECT_EQ(root->children().size(), 2u);
    EXPECT_EQ(view.outlineModel().rowCount(), 2);
    EXPECT_EQ(view.selectedNode(), nullptr);
}

} // namespace
} // namespace driftwell::ui
