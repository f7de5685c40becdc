/*
 * Checks an editing session that works on its own copy of a filter and touches the shared filter
 * list only on save or apply. The usual path is to build a list, open a session for a new or
 * existing filter, change the rows of the editing group, store, and then look at the list. The
 * session finds its target by the identity of the filter, not by index or name, so the list may
 * change between opening and storing. For a filter that isn't reserved, a changed name appends a
 * second filter, while the same name updates the existing one in place.
 */
#include "presentation/filter_edit_session.h"

#include "model/filter_condition.h"
#include "presentation/filter_library_edits.h"
#include "support/filter_libraries.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using model::FilterCondition;
using support::libraryOf;
using support::namesOf;
using Names = std::vector<std::string>;

// The child at i must be a condition, since the result of asCondition() is dereferenced unchecked;
// an index past the end throws through at(). The reference points into the tree and is valid only
// as long as that condition lives.
const FilterCondition& conditionAt(const model::FilterGroup& group, std::size_t i) {
    return *group.children().at(i)->asCondition();
}

TEST(FilterEditSession, NewFilterSavedWithTheUntouchedRowHasNoConditions) {
    model::FilterList groups;
    FilterEditSession session = FilterEditSession::newFilter();
    EXPECT_TRUE(session.isNewFilter());
    EXPECT_FALSE(session.originalName());
    // The one child is the blank starting row. It is never filled in here, which is why the stored
    // filter below ends up with no children.
    ASSERT_EQ(session.editingGroup().children().size(), 1u);

    EXPECT_FALSE(session.save(groups, "", model::kCombinationAnd)); // empty name: nothing
    EXPECT_TRUE(groups.empty());
    const auto stored = session.save(groups, "All of it", model::kCombinationAnd);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->appended);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->name(), "All of it");
    EXPECT_TRUE(groups[0]->children().empty());
}

TEST(FilterEditSession, ApplyKeepsTheEmptyRowsAndStoresAPrunedCopy) {
    model::FilterList groups;
    FilterEditSession session = FilterEditSession::newFilter();
    // The editing tree now has three children: the blank starting row, this level condition and a
    // nested group whose only row is blank. Pruning drops the first and the last, so three
    // children become one in the stored copy.
    session.editingGroup().children().push_back(FilterCondition::conditionWithField("level", "E"));
    session.editingGroup().children().push_back(makeNestedGroup());

    const auto first = session.apply(groups, "Crashes", model::kCombinationOr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->appended);
    // The first apply ties the session to the filter it stored, so the next apply finds a target
    // and does not append again.
    EXPECT_FALSE(session.isNewFilter());
    EXPECT_EQ(session.editingGroup().children().size(), 3u);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]->children().size(), 1u);
    EXPECT_EQ(conditionAt(*groups[0], 0).value(), "E");
    EXPECT_TRUE(groups[0]->isOr());

    // A second Apply replaces the filter the first one added.
    session.editingGroup().children().push_back(
        FilterCondition::conditionWithField("message", "FATAL"));
    const auto second = session.apply(groups, "Crashes", model::kCombinationOr);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->appended);
    // Pointers are compared: the second apply refills the same filter object. The level and
    // message conditions survive pruning, which gives the two children below.
    EXPECT_EQ(second->filter, first->filter);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->children().size(), 2u);
    // The stored filter shares nothing with the editing tree.
    session.editingGroup().children().clear();
    EXPECT_EQ(groups[0]->children().size(), 2u);
}

TEST(FilterEditSession, RenameStoresANewFilterAndLeavesTheOldOne) {
    // Both ways of storing must treat a rename alike, so the whole scenario runs once for save and
    // once for apply, each time on a fresh list.
    for (const bool viaApply : {false, true}) {
        model::FilterList groups = libraryOf({"A", "Other"});
        const auto a = groups[0];
        FilterEditSession session = FilterEditSession::editFilter(a);
        EXPECT_EQ(session.originalName(), "A");
        EXPECT_FALSE(session.editingIsRenameOfExisting("A"));
        EXPECT_TRUE(session.editingIsRenameOfExisting("B"));
        // Names are compared with regard to case, so "a" is a rename of "A".
        EXPECT_TRUE(session.editingIsRenameOfExisting("a"));
        session.editingGroup().children().push_back(
            FilterCondition::conditionWithField("app", "x"));
        const auto stored = viaApply ? session.apply(groups, "B", model::kCombinationAnd)
                                     : session.save(groups, "B", model::kCombinationAnd);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->appended);
        EXPECT_EQ(namesOf(groups), (Names{"A", "Other", "B"}));
        EXPECT_EQ(groups[0], a);
        // The old filter still has the single condition it got from libraryOf; the new one has
        // that condition plus the added app row.
        EXPECT_EQ(a->children().size(), 1u);
        EXPECT_EQ(groups[2]->children().size(), 2u);
    }
}

TEST(FilterEditSession, AnUnnamedFilterGetsANameOnlyAsACopy) {
    model::FilterList groups = libraryOf({""});
    FilterEditSession session = FilterEditSession::editFilter(groups[0]);
    // The original name is present but empty, unlike that of a new filter, which holds nothing.
    // Giving it a name therefore counts as a rename from "" to "Named", and the unnamed filter
    // stays in the list.
    EXPECT_EQ(session.originalName(), "");
    const auto stored = session.save(groups, "Named", model::kCombinationAnd);
    ASSERT_TRUE(stored);
    EXPECT_EQ(namesOf(groups), (Names{"", "Named"}));
}

TEST(FilterEditSession, ReservedFilterKeepsItsNameAndHasNoEmptyRowAdded) {
    model::FilterList groups = libraryOf({"A"});
    auto exclusion = ensureExclusionFilter(groups);
    // The exclusion filter comes with a starting condition; it is removed so that the session
    // opens on an empty group.
    exclusion->children().clear();
    FilterEditSession session = FilterEditSession::editFilter(exclusion, /*addEmptyRow=*/false);
    EXPECT_TRUE(session.isReserved());
    EXPECT_TRUE(session.editingGroup().children().empty());
    // The name passed in has no effect on a reserved filter. Without a rename nothing is appended,
    // and the content goes into the existing object.
    const auto stored = session.save(groups, "renamed", model::kCombinationOr);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->appended);
    EXPECT_EQ(namesOf(groups), (Names{"A", "~exclusion"}));
    EXPECT_EQ(groups[1], exclusion);
    EXPECT_TRUE(exclusion->children().empty()); // hides nothing
}

TEST(FilterEditSession, TheEditedFilterIsFollowedWhereverItMoves) {
    model::FilterList groups = libraryOf({"A", "B", "C"});
    const auto b = groups[1];
    FilterEditSession session = FilterEditSession::editFilter(b);
    session.editingGroup().children().push_back(FilterCondition::conditionWithField("app", "b2"));

    // Meanwhile another window removes A and moves C to the top.
    groups.erase(groups.begin());
    std::swap(groups[0], groups[1]);
    ASSERT_EQ(namesOf(groups), (Names{"C", "B"}));
    // The name is unchanged, so apply writes into B itself: its condition from libraryOf and the
    // added app row make two.
    const auto stored = session.apply(groups, "B", model::kCombinationAnd);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->appended);
    EXPECT_EQ(namesOf(groups), (Names{"C", "B"}));
    EXPECT_EQ(groups[1], b);
    EXPECT_EQ(b->children().size(), 2u);
    EXPECT_EQ(groups[0]->children().size(), 1u); // C untouched
}

TEST(FilterEditSession, AFilterRemovedElsewhereIsStoredAsANewOne) {
    model::FilterList groups = libraryOf({"A", "B"});
    FilterEditSession session = FilterEditSession::editFilter(groups[0]);
    // The list no longer holds the edited filter, so the session finds no target. The name still
    // equals the original one, yet save has to append: {"B"} becomes {"B", "A"}.
    groups.erase(groups.begin());
    const auto stored = session.save(groups, "A", model::kCombinationAnd);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->appended);
    EXPECT_EQ(namesOf(groups), (Names{"B", "A"}));

    // Replaced by an import: the edit does not land on whichever filter took its place.
    model::FilterList library = libraryOf({"X"});
    FilterEditSession again = FilterEditSession::editFilter(library[0]);
    library = libraryOf({"Y"});
    ASSERT_TRUE(again.apply(library, "X", model::kCombinationAnd));
    EXPECT_EQ(namesOf(library), (Names{"Y", "X"}));
    // libraryOf gives a filter one condition whose value is the filter's name, so reading "Y" here
    // shows that the content of X was not written over it.
    EXPECT_EQ(conditionAt(*library[0], 0).value(), "Y");
}

TEST(FilterEditSession, CopyFromTakesCombinationAndConditionsButNotTheName) {
    model::FilterList groups = libraryOf({"Mine", "Theirs"});
    groups[1]->setCombination(model::kCombinationOr);
    FilterEditSession session = FilterEditSession::editFilter(groups[0]);
    session.copyFrom(*groups[1]);
    EXPECT_EQ(session.editingGroup().name(), "Mine");
    EXPECT_TRUE(session.editingGroup().isOr());
    ASSERT_EQ(session.editingGroup().children().size(), 1u);
    // Pointers are compared: the conditions are cloned, so later edits in the session cannot reach
    // the filter they were copied from.
    EXPECT_NE(session.editingGroup().children()[0], groups[1]->children()[0]);

    // Copying from a filter without children removes the former condition and leaves one blank
    // row, so the editing group does not end up empty.
    session.copyFrom(*model::FilterGroup::groupWithName("empty"));
    ASSERT_EQ(session.editingGroup().children().size(), 1u);
    EXPECT_TRUE(conditionAt(session.editingGroup(), 0).value().empty());
}

} // namespace
} // namespace driftwell::presentation
