/*
 * Checks the operations that work directly on a filter list: finding, moving, duplicating,
 * refilling, removing and creating filters. Two numberings run side by side: the actual position
 * in the list, and the visible position, which skips reserved filters such as ~exclusion. Filters
 * are told apart by pointer because names may repeat. The tests often hold a shared pointer of
 * their own, to see whether the same object is still in the list.
 */
#include "presentation/filter_library_edits.h"

#include "support/filter_libraries.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using support::libraryOf;
using support::namesOf;
using Names = std::vector<std::string>;

TEST(FilterLibraryEdits, PositionsAreFoundByIdentity) {
    // Two filters share the name A, so a search by name would find position 0 where 3 is wanted.
    // The visible numbering is A 0, B 1, A 2; the reserved filter has no visible position and
    // gives -1.
    const model::FilterList groups = libraryOf({"A", "~exclusion", "B", "A"});
    const auto stranger = support::namedFilter("A");
    EXPECT_EQ(positionOf(groups, groups[3].get()), 3);
    EXPECT_EQ(positionOf(groups, stranger.get()), -1);
    EXPECT_EQ(positionOf(groups, nullptr), -1);
    EXPECT_EQ(visiblePositionOf(groups, groups[0].get()), 0);
    EXPECT_EQ(visiblePositionOf(groups, groups[1].get()), -1);
    EXPECT_EQ(visiblePositionOf(groups, groups[2].get()), 1);
    EXPECT_EQ(visiblePositionOf(groups, groups[3].get()), 2);
    EXPECT_EQ(visiblePositionOf(groups, stranger.get()), -1);
    EXPECT_EQ(visibleFilterCount(groups), 3);
}

TEST(FilterLibraryEdits, ExchangeSkipsReservedFilters) {
    struct Case {
        std::int64_t visibleIndex;
        MoveDirection direction;
        Names expected; // empty: nothing happens
    };
    // The visible order is A 0, B 1, C 2. Moving visible 1 up exchanges B and A, at actual
    // positions 2 and 0, so ~exclusion keeps position 1. The last four cases have no neighbour on
    // that side or no filter at that index, and must leave the list alone.
    const Case cases[] = {
        {1, MoveDirection::Up, {"B", "~exclusion", "A", "C"}},
        {0, MoveDirection::Down, {"B", "~exclusion", "A", "C"}},
        {1, MoveDirection::Down, {"A", "~exclusion", "C", "B"}},
        {0, MoveDirection::Up, {}},
        {2, MoveDirection::Down, {}},
        {-1, MoveDirection::Down, {}},
        {7, MoveDirection::Up, {}},
    };
    for (const Case& c : cases) {
        model::FilterList groups = libraryOf({"A", "~exclusion", "B", "C"});
        const bool moved = exchangeWithVisibleNeighbour(groups, c.visibleIndex, c.direction);
        EXPECT_EQ(moved, !c.expected.empty()) << c.visibleIndex;
        const Names unchanged = {"A", "~exclusion", "B", "C"};
        EXPECT_EQ(namesOf(groups), c.expected.empty() ? unchanged : c.expected) << c.visibleIndex;
    }
}

TEST(FilterLibraryEdits, DuplicateAppendsADeepCopyAndNeverOfAReservedFilter) {
    model::FilterList groups = libraryOf({"Net", "~exclusion"});
    const auto copy = appendDuplicate(groups, groups[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(namesOf(groups), (Names{"Net", "~exclusion", "Net Copied"}));
    EXPECT_EQ(groups.back(), copy);
    // Changing the copy shows that its conditions were cloned; with shared conditions the original
    // would read "changed" as well.
    copy->children().front()->asCondition()->setValue("changed");
    EXPECT_EQ(groups[0]->children().front()->asCondition()->value(), "Net");

    // A reserved source and a null source both give null back, and the list stays at three
    // filters.
    EXPECT_EQ(appendDuplicate(groups, groups[1]), nullptr);
    EXPECT_EQ(appendDuplicate(groups, nullptr), nullptr);
    EXPECT_EQ(groups.size(), 3u);
}

TEST(FilterLibraryEdits, StoringContentKeepsTheFilterItself) {
    model::FilterList groups = libraryOf({"A", "B"});
    // A second reference to the filter in the list, used below to show that storing refills this
    // object instead of putting another in its place.
    const auto held = groups[1];
    auto content = model::FilterGroup::groupWithName("B2", model::kCombinationOr);
    content->children().push_back(model::FilterCondition::conditionWithField("app", "x"));
    // Name, combination and children are all taken over. The old children are replaced, not added
    // to, so the count stays at one.
    storeFilterContent(*held, *content);
    EXPECT_EQ(groups[1], held);
    EXPECT_EQ(held->name(), "B2");
    EXPECT_TRUE(held->isOr());
    ASSERT_EQ(held->children().size(), 1u);
    // A copy: changing the content afterwards leaves the stored filter alone.
    content->children().front()->asCondition()->setValue("y");
    EXPECT_EQ(held->children().front()->asCondition()->value(), "x");
}

TEST(FilterLibraryEdits, RemoveTakesOnlyThatFilter) {
    model::FilterList groups = libraryOf({"A", "A", "B"});
    // Keeps the filter alive after the list drops it, so that its pointer can still be compared
    // and passed to the second removal, which finds nothing.
    const auto second = groups[1];
    EXPECT_TRUE(removeFilter(groups, second.get()));
    EXPECT_EQ(namesOf(groups), (Names{"A", "B"}));
    EXPECT_NE(groups[0], second);
    EXPECT_FALSE(removeFilter(groups, second.get()));
}

TEST(FilterLibraryEdits, ExclusionFilterIsCreatedOnce) {
    model::FilterList groups = libraryOf({"A"});
    bool created = false;
    // The flag is an optional output and is written in both outcomes: true when the filter had to
    // be made, false when it was already there.
    const auto exclusion = ensureExclusionFilter(groups, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(namesOf(groups), (Names{"A", "~exclusion"}));
    // With OR, a record matches as soon as one condition does, so conditions added later do not
    // narrow the earlier ones.
    EXPECT_TRUE(exclusion->isOr());
    ASSERT_EQ(exclusion->children().size(), 1u);
    const model::FilterCondition* condition = exclusion->children().front()->asCondition();
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->field(), "pid");
    EXPECT_EQ(condition->op(), model::kOpIs);
    EXPECT_EQ(condition->value(), "0");

    EXPECT_EQ(ensureExclusionFilter(groups, &created), exclusion);
    EXPECT_FALSE(created);
    EXPECT_EQ(groups.size(), 2u);
}

TEST(FilterLibraryEdits, NewRowsAreEmpty) {
    const auto condition = makeEmptyCondition();
    EXPECT_EQ(condition->field(), "tag");
    EXPECT_EQ(condition->op(), model::kOpContains);
    EXPECT_TRUE(condition->value().empty());
    // A nested group already holds one row when it is made. The editing session tests rely on that
    // row being blank, as pruning then removes the whole group.
    const auto nested = makeNestedGroup();
    EXPECT_TRUE(nested->name().empty());
    EXPECT_FALSE(nested->isOr());
    EXPECT_EQ(nested->children().size(), 1u);
    const auto added = makeNewLibraryFilter();
    EXPECT_EQ(added->name(), "New Filter");
    EXPECT_EQ(added->children().size(), 1u);
}

} // namespace
} // namespace driftwell::presentation
