/*
 * Checks adding and removing rows in a tree of conditions and nested groups. The selection is a
 * node pointer that is looked up below the root, so null or a node of another tree is harmless.
 * Adding turns the selection into a target group and appends there; removing takes the node out of
 * whichever group holds it. Groups may nest only to kMaxFilterGroupDepth levels, with the root
 * counted as level 1.
 */
#include "presentation/filter_tree_edits.h"

#include "model/filter_condition.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using model::FilterCondition;
using model::FilterGroup;

// root: c1, g1 (c2, g2 (c3)), c4
struct Tree {
    // The members share ownership of the nodes, so a pointer such as t.c3.get() stays valid after
    // its row has left the tree.
    std::shared_ptr<FilterGroup> root = FilterGroup::groupWithName("F");
    std::shared_ptr<FilterCondition> c1 = FilterCondition::conditionWithField("tag", "1");
    std::shared_ptr<FilterGroup> g1 = FilterGroup::groupWithName("");
    std::shared_ptr<FilterCondition> c2 = FilterCondition::conditionWithField("tag", "2");
    std::shared_ptr<FilterGroup> g2 = FilterGroup::groupWithName("");
    std::shared_ptr<FilterCondition> c3 = FilterCondition::conditionWithField("tag", "3");
    std::shared_ptr<FilterCondition> c4 = FilterCondition::conditionWithField("tag", "4");
    Tree() {
        g2->children() = {c3};
        g1->children() = {c2, g2};
        root->children() = {c1, g1, c4};
    }
};

TEST(FilterTreeEdits, NewRowsGoIntoTheSelectedGroupOrTheOneHoldingTheSelection) {
    Tree t;
    const auto stranger = FilterCondition::conditionWithField("tag", "x");
    struct Case {
        const char* label;
        const model::FilterNode* selected;
        const FilterGroup* target;
    };
    // A selected group is its own target. A selected condition stands for the group that holds it
    // directly, so c3 leads to g2 and not to g1. Whatever is not found in the tree falls back to
    // the root.
    const Case cases[] = {
        {"nothing selected", nullptr, t.root.get()},
        {"top-level condition", t.c1.get(), t.root.get()},
        {"group", t.g1.get(), t.g1.get()},
        {"condition in a group", t.c2.get(), t.g1.get()},
        {"nested group", t.g2.get(), t.g2.get()},
        {"condition two deep", t.c3.get(), t.g2.get()},
        {"a node of another tree", stranger.get(), t.root.get()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(&targetGroupForSelection(*t.root, c.selected), c.target) << c.label;
    }

    // With c3 selected the new row goes to the end of g2, which grows from one child to two.
    addConditionRow(*t.root, t.c3.get());
    ASSERT_EQ(t.g2->children().size(), 2u);
    const FilterCondition* added = t.g2->children().back()->asCondition();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->field(), "tag");
    EXPECT_TRUE(added->value().empty());

    // Adding a group can be refused, unlike adding a condition, so the result is checked before
    // the tree is. With no selection the root grows from three children to four.
    ASSERT_TRUE(addGroupRow(*t.root, nullptr));
    ASSERT_EQ(t.root->children().size(), 4u);
    const FilterGroup* group = t.root->children().back()->asGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->children().size(), 1u);
}

TEST(FilterTreeEdits, RemoveTakesAGroupWithEverythingInIt) {
    Tree t;
    EXPECT_TRUE(removeRow(*t.root, t.g1.get()));
    ASSERT_EQ(t.root->children().size(), 2u);
    EXPECT_EQ(t.root->children()[0], t.c1);
    EXPECT_EQ(t.root->children()[1], t.c4);
    EXPECT_FALSE(removeRow(*t.root, t.c3.get())); // gone with its group
    EXPECT_FALSE(removeRow(*t.root, nullptr));
    // The root is in no group's list of children, so there is nothing to take it out of.
    EXPECT_FALSE(removeRow(*t.root, t.root.get()));
    EXPECT_TRUE(removeRow(*t.root, t.c1.get()));
    EXPECT_TRUE(removeRow(*t.root, t.c4.get()));
    EXPECT_TRUE(t.root->children().empty()); // the root may become empty
}

TEST(FilterTreeEdits, NoGroupBeyondTheDeepestLevelKept) {
    auto root = FilterGroup::groupWithName("Deep");
    FilterGroup* deepest = root.get();
    // Counting starts at 1 because the root is the first level. Each pass hangs one group below
    // the last; with a limit of 3, for example, two passes give the root and two nested groups,
    // and deepest sits exactly on the limit.
    for (int depth = 1; depth < model::kMaxFilterGroupDepth; ++depth) {
        auto nested = FilterGroup::groupWithName("");
        deepest->children().push_back(nested);
        // The parent's list of children owns the new group, so this plain pointer stays valid
        // after nested goes out of scope.
        deepest = nested.get();
    }
    EXPECT_EQ(groupDepthOf(*root, deepest), model::kMaxFilterGroupDepth);
    EXPECT_FALSE(addGroupRow(*root, deepest));
    EXPECT_TRUE(deepest->children().empty());
    // A condition adds no level of its own, so the limit does not apply to it.
    addConditionRow(*root, deepest);
    EXPECT_EQ(deepest->children().size(), 1u);
    // The condition survives a copy, as a group there would not.
    EXPECT_EQ(groupDepthOf(*root, root.get()), 1);
}

} // namespace
} // namespace driftwell::presentation
