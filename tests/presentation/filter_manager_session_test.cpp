/*
 * Checks a session that edits one filter of a list at a time, chosen by its visible index. load
 * copies the filter into an editing group and remembers which filter it came from; commit stores a
 * pruned copy, into that same filter or, on a rename, into a new one at the end. The list may
 * change between the two calls, so the session looks its filter up again by identity and refuses
 * to commit when it is gone.
 */
#include "presentation/filter_manager_session.h"

#include "model/filter_condition.h"
#include "support/filter_libraries.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using model::FilterCondition;
using support::libraryOf;
using support::namesOf;
using Names = std::vector<std::string>;

TEST(FilterManagerSession, LoadsVisibleFiltersOnly) {
    // The reserved filter stands first, so the actual index is one more than the visible index:
    // visible 1 is B at actual 2.
    const model::FilterList groups = libraryOf({"~exclusion", "A", "B"});
    FilterManagerSession session;
    session.load(groups, 1);
    ASSERT_TRUE(session.hasFilter());
    EXPECT_EQ(session.loadedFilter(groups), groups[2]);
    EXPECT_EQ(session.selectedIndex(groups), 1);
    EXPECT_EQ(session.selectedActualIndex(groups), 2);
    EXPECT_NE(session.editingGroupPtr(), groups[2]); // a copy

    // Only visible 0 and 1 exist. An index out of range clears the session instead of leaving B
    // loaded.
    session.load(groups, 2);
    EXPECT_FALSE(session.hasFilter());
    EXPECT_EQ(session.selectedIndex(groups), -1);
    EXPECT_EQ(session.selectedActualIndex(groups), -1);
    EXPECT_FALSE(session.originalName());

    groups[1]->children().clear();
    session.load(groups, 0);
    EXPECT_EQ(session.editingGroup()->children().size(), 1u); // one empty row to start with
}

TEST(FilterManagerSession, CommitNamesAsTheFieldSays) {
    struct Case {
        const char* field;
        Names expected;
        std::string loadedName;
    };
    const Case cases[] = {
        {"A", {"A", "B"}, "A"},
        {"", {"A", "B"}, "A"},                         // an empty field keeps the name
        {"Renamed", {"A", "B", "Renamed"}, "Renamed"}, // a rename adds a filter at the end
    };
    for (const Case& c : cases) {
        model::FilterList groups = libraryOf({"A", "B"});
        const auto a = groups[0];
        FilterManagerSession session;
        session.load(groups, 0);
        // With the condition from libraryOf and the two rows added here the editing copy has three
        // rows, of which two are stored.
        session.editingGroup()->children().push_back(
            FilterCondition::conditionWithField("app", "x"));
        session.editingGroup()->children().push_back(
            FilterCondition::conditionWithField("app", "")); // pruned when stored
        ASSERT_TRUE(session.commit(groups, c.field, model::kCombinationOr)) << c.field;
        EXPECT_EQ(namesOf(groups), c.expected) << c.field;
        // After a rename the session belongs to the new filter, so this gives "Renamed" and no
        // longer A.
        const auto loaded = session.loadedFilter(groups);
        ASSERT_TRUE(loaded) << c.field;
        EXPECT_EQ(loaded->name(), c.loadedName) << c.field;
        EXPECT_EQ(loaded->children().size(), 2u) << c.field;
        EXPECT_TRUE(loaded->isOr()) << c.field;
        EXPECT_EQ(session.originalName(), c.loadedName) << c.field;
        // The first slot holds the same object in all three cases, whether it was refilled in
        // place or left behind by a rename.
        EXPECT_EQ(groups[0], a) << c.field;
        if (loaded != a) {
            EXPECT_EQ(a->children().size(), 1u) << c.field; // the old filter stays as it was
        }
        // The editing copy keeps its empty row.
        EXPECT_EQ(session.editingGroup()->children().size(), 3u) << c.field;
    }
}

TEST(FilterManagerSession, CommitFollowsTheFilterAndNeverStoresIntoAnother) {
    model::FilterList groups = libraryOf({"A", "B", "C"});
    const auto b = groups[1];
    FilterManagerSession session;
    session.load(groups, 1);
    session.editingGroup()->children().push_back(FilterCondition::conditionWithField("app", "b"));

    // Another window moves B to the end.
    groups.erase(groups.begin() + 1);
    groups.push_back(b);
    EXPECT_EQ(session.selectedIndex(groups), 2);
    ASSERT_TRUE(session.commit(groups, "B", model::kCombinationAnd));
    EXPECT_EQ(namesOf(groups), (Names{"A", "C", "B"}));
    EXPECT_EQ(b->children().size(), 2u);
    // C still has its single condition, which shows that commit did not go by the index given to
    // load.
    EXPECT_EQ(groups[1]->children().size(), 1u);

    // And then removes it: the session has nothing to store into.
    groups.pop_back();
    EXPECT_FALSE(session.loadedFilter(groups));
    EXPECT_EQ(session.selectedIndex(groups), -1);
    // Unlike save and apply of the single-filter editing session, which append a filter that was
    // removed meanwhile, commit stores nothing here and reports failure.
    EXPECT_FALSE(session.commit(groups, "B", model::kCombinationAnd));
    EXPECT_EQ(namesOf(groups), (Names{"A", "C"}));
}

} // namespace
} // namespace driftwell::presentation
