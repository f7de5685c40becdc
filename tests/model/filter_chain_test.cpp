/*
 * Decides whether log entries pass a chain of four steps: level toggles, the selected saved
 * filter, the quick filter text and the exclusion filter. The fixture's chain points at the
 * fixture's own group list, so a test changes the list or the chain in place and its next query
 * sees the new state. Many tests query through passes(), which asks the chain directly and also a
 * freshly built predicate, so the two routes are held to one answer. The later tests keep one
 * predicate for longer: they compare it with the steps written out by hand, run it over a batch,
 * and check what it retains once the chain, the list or the filter trees change.
 */
#include "model/filter_chain.h"

#include "model/filter_condition.h"
#include "model/log_entry.h"
#include "support/records.h"

#include "model/quick_filter_rules.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace driftwell::model {
namespace {

using support::makeRecord;

std::shared_ptr<FilterGroup> filter(const char* name, std::int64_t combination,
                                    std::vector<FilterNodePtr> children) {
    auto g = FilterGroup::groupWithName(name, combination);
    g->children() = std::move(children);
    return g;
}

std::shared_ptr<FilterCondition> cond(const char* field, std::int64_t op, const char* value) {
    return FilterCondition::conditionWithField(field, op, value);
}

TEST(FilterList, VisibleAndExclusionViews) {
    const auto a = filter("A", 0, {});
    const auto hidden = filter("~mine", 0, {});
    const auto unnamed = filter("", 0, {});
    const auto exclusion = filter("~exclusion", 0, {});
    const auto second = filter("~exclusion", 0, {});
    const auto almost = filter("~Exclusion", 0, {});
    // The near match in another case comes before the real exclusion filter, so a lookup that
    // ignored case would return almost. The null sits between usable groups and must be skipped
    // without ending the search.
    const FilterList list = {almost, a, hidden, nullptr, exclusion, unnamed, second};
    // Names starting with a tilde are left out, while an empty name stays visible. That leaves a
    // at visible position 0 and unnamed at 1, the positions used below.
    EXPECT_EQ(visibleFilterGroups(list), (FilterList{a, unnamed}));
    EXPECT_EQ(exclusionFilterGroup(list), exclusion);
    EXPECT_EQ(exclusionFilterGroup(FilterList{a, almost}), nullptr);
    EXPECT_EQ(visibleFilterGroupAt(list, 0), a);
    EXPECT_EQ(visibleFilterGroupAt(list, 1), unnamed);
    // With two visible groups, 2 is the first position past the end. It gives null just as -1
    // does, so callers can pass an unchecked index.
    EXPECT_EQ(visibleFilterGroupAt(list, 2), nullptr);
    EXPECT_EQ(visibleFilterGroupAt(list, -1), nullptr);
}

class FilterChainTest : public ::testing::Test {
protected:
    FilterChainTest() : chain(&groups) {}

    // entryPassesAllFilters, checked against the prepared predicate.
    bool passes(const LogEntryPtr& entry) {
        const bool result = chain.entryPassesAllFilters(*entry);
        // The predicate is built anew on each call, so it reflects the settings of that moment. A
        // mismatch is reported without ending the test, and the chain's own answer is still
        // returned.
        EXPECT_EQ(chain.makePredicate()(*entry), result) << entry->rawLine();
        return result;
    }

    // Declared before chain because members are initialised in declaration order and destroyed in
    // reverse: the list exists for as long as the chain holds its address.
    FilterList groups;
    FilterChain chain;
    // e and w differ in level, tag, message and pid, so a condition on any one of these can
    // separate them.
    LogEntryPtr e = makeRecord("E", "ActivityManager", "crash", "100");
    LogEntryPtr w = makeRecord("W", "WindowManager", "slow", "0");
    LogEntryPtr unparsed = LogEntry::entryFromLogcatLine("no level here");
};

TEST_F(FilterChainTest, EverythingPassesAtStart) {
    EXPECT_EQ(chain.selectedFilterIndex(), -1);
    EXPECT_EQ(chain.globalFilterText(), "");
    EXPECT_TRUE(passes(e));
    EXPECT_TRUE(passes(w));
    EXPECT_TRUE(passes(unparsed));
    // A default-constructed chain is given no group list, and both the direct query and the
    // predicate must cope with that.
    FilterChain detached;
    EXPECT_TRUE(detached.entryPassesAllFilters(*e));
    EXPECT_TRUE(detached.makePredicate()(*e));
}

TEST_F(FilterChainTest, LevelTogglesComeFirstAndCompareTheFirstCharacterExactly) {
    groups.push_back(filter("Activity", 0, {cond("tag", kOpContains, "activity")}));
    chain.setSelectedFilterIndex(0);
    chain.setGlobalFilterText("crash");
    chain.setDisabledLevels({"E"});
    EXPECT_FALSE(passes(e)); // hidden although the filters match it
    chain.setGlobalFilterText("");
    chain.setSelectedFilterIndex(-1);
    EXPECT_TRUE(passes(w));
    EXPECT_TRUE(passes(unparsed)); // an empty level is never hidden here
    // The level's first character is looked up in the set as it stands. For e that is "E", which
    // equals neither "e" nor "EW", so the entry stays visible.
    chain.setDisabledLevels({"e", "EW", ""});
    EXPECT_TRUE(passes(e));
    // The set is changed through the returned reference, without a setter, and the next query must
    // already respect it.
    chain.disabledLevels().insert("W");
    EXPECT_FALSE(passes(w));
    EXPECT_TRUE(passes(unparsed));
}

TEST_F(FilterChainTest, SelectedFilterIsAPositionInTheVisibleFilters) {
    groups.push_back(filter("~exclusion", 0, {}));
    groups.push_back(filter("~private", 0, {cond("tag", kOpIs, "nothing")}));
    groups.push_back(filter("Windows", 0, {cond("tag", kOpContains, "window")}));
    groups.push_back(filter("Errors", 0, {cond("level", kOpIs, "E")}));
    // Visible position 0 is "Windows", although it stands at position 2 in the list. Counting the
    // two tilde groups would select the exclusion filter instead.
    chain.setSelectedFilterIndex(0);
    EXPECT_FALSE(passes(e));
    EXPECT_TRUE(passes(w));
    chain.setSelectedFilterIndex(1);
    EXPECT_TRUE(passes(e));
    EXPECT_FALSE(passes(w));
    // Two filters are visible, so 2 is just past the end. An index outside the range acts as no
    // selection: it neither fails nor hides everything.
    for (std::int64_t outside : {std::int64_t{2}, std::int64_t{100}, std::int64_t{-2}}) {
        chain.setSelectedFilterIndex(outside);
        EXPECT_TRUE(passes(e)) << outside;
        EXPECT_TRUE(passes(w)) << outside;
    }
}

TEST_F(FilterChainTest, QuickFilter) {
    // Each side of the "or" admits one record: "window" is found in w's tag and "CRASH" in e's
    // message, both regardless of case. The unparsed line satisfies neither side.
    chain.setGlobalFilterText("tag:window || msg:CRASH");
    EXPECT_EQ(chain.globalFilterText(), "tag:window || msg:CRASH");
    EXPECT_TRUE(passes(e));
    EXPECT_TRUE(passes(w));
    EXPECT_FALSE(passes(unparsed));
    chain.setGlobalFilterText("level:W");
    EXPECT_FALSE(passes(e));
    EXPECT_TRUE(passes(w));
    // Text made only of spaces counts as no quick filter, so even the unparsed line passes.
    chain.setGlobalFilterText("   ");
    EXPECT_TRUE(passes(unparsed));
}

TEST_F(FilterChainTest, ExclusionFilterHidesWhatItMatches) {
    const auto exclusion = filter("~exclusion", kCombinationOr, {cond("pid", kOpIs, "0")});
    groups.push_back(exclusion);
    EXPECT_TRUE(passes(e));
    EXPECT_FALSE(passes(w));
    EXPECT_TRUE(passes(unparsed));
    // A later filter of the same name is not the exclusion filter.
    groups.push_back(filter("~exclusion", 0, {cond("tag", kOpContains, "activity")}));
    EXPECT_TRUE(passes(e));
    // With its conditions removed it hides nothing, though an empty group matches all.
    exclusion->children().clear();
    EXPECT_TRUE(passes(w));
    EXPECT_TRUE(passes(e));
    // A lone null child counts as no child at all, so the filter still hides nothing.
    exclusion->children().push_back(nullptr);
    EXPECT_TRUE(passes(w));
    // An exclusion filter of empty conditions has children, so it matches and hides all.
    exclusion->children().push_back(cond("tag", kOpIs, ""));
    EXPECT_FALSE(passes(e));
    EXPECT_FALSE(passes(unparsed));
}

TEST_F(FilterChainTest, AllStepsTogether) {
    groups.push_back(filter("Managers", kCombinationOr,
                            {cond("tag", kOpEndsWith, "manager"), cond("app", kOpIs, "x")}));
    groups.push_back(filter("~exclusion", 0, {cond("message", kOpContains, "noise")}));
    chain.setSelectedFilterIndex(0);
    // The space joins the level term and the bracketed group as "and": the "boom" record below has
    // level E, yet fails because its message has neither word.
    chain.setGlobalFilterText("level:EW (msg:crash || msg:slow)");
    chain.setDisabledLevels({"W"});
    EXPECT_TRUE(passes(e));
    EXPECT_FALSE(passes(w));                                          // level toggle
    // This record and the two after it each fail just the step named beside them, so a step that
    // stopped working could not be masked by another.
    EXPECT_FALSE(passes(makeRecord("E", "Other", "crash")));          // saved filter
    EXPECT_FALSE(passes(makeRecord("E", "AManager", "boom")));        // quick filter
    EXPECT_FALSE(passes(makeRecord("E", "AManager", "crash noise"))); // exclusion
    EXPECT_FALSE(passes(unparsed));
}

// Generated configurations: the prepared predicate, the chain and the steps written out
// with the text rules must agree.
TEST_F(FilterChainTest, PreparedPredicateAgreesOnGeneratedConfigurations) {
    groups.push_back(filter("Activity", 0, {cond("tag", kOpContains, "activity")}));
    groups.push_back(filter("~exclusion", kCombinationOr, {cond("message", kOpContains, "noise")}));
    groups.push_back(filter("Warnings up", 0, {cond("level", kOpIs, "W+")}));
    // Gluing these together at random also gives malformed text, such as an unclosed bracket or a
    // prefix without a value. Such text must still get the same answer from each route.
    const std::vector<std::string> pieces = {"level:", "E",     "W",     "d", "ew",
                                             " ",      " || ",  "(",     ")", "tag:act",
                                             "msg:",   "crash", "noise", "x", "pid:1"};
    const std::vector<std::string> levels = {"V", "D", "I", "W", "E", "F", "e", "", "EW"};
    const std::vector<LogEntryPtr> records = {makeRecord("E", "ActivityManager", "crash", "1"),
                                              makeRecord("W", "Window", "noise x", "2"),
                                              makeRecord("D", "ActivityManager", "x", "1"),
                                              makeRecord("F", "Zygote", "crash noise", "3"),
                                              makeRecord("I", "act", "(x)", "1"),
                                              makeRecord("V", "Other", "pid:1", "1"),
                                              unparsed};
    // The fixed seed, with plain remainders in place of a library distribution, gives the same
    // configurations on every platform, so a failure can be repeated.
    std::mt19937 random(99);
    for (int i = 0; i < 20000; ++i) {
        std::set<std::string> disabled;
        for (const std::string& level : levels) {
            if (random() % 5 == 0) {
                disabled.insert(level);
            }
        }
        chain.setDisabledLevels(disabled);
        // Gives -1 to 2: no selection, either of the two visible filters, or one position past the
        // end.
        chain.setSelectedFilterIndex(static_cast<std::int64_t>(random() % 4) - 1);
        std::string text;
        for (int k = static_cast<int>(random() % 6); k > 0; --k) {
            text += pieces[random() % pieces.size()];
        }
        chain.setGlobalFilterText(text);
        // Built once for each configuration and reused for all the records, unlike in passes(), so
        // a predicate that carried state from one entry to the next would show up here.
        const auto predicate = chain.makePredicate();
        const auto selected = visibleFilterGroupAt(groups, chain.selectedFilterIndex());
        for (const LogEntryPtr& entry : records) {
            const std::string level(entry->level());
            // groups[1] is the exclusion filter, so the order of the push_back calls above
            // matters. It has a child throughout, which is why the rule that a childless exclusion
            // filter hides nothing is not written out here.
            const bool expected = (level.empty() || !disabled.contains(level.substr(0, 1))) &&
                                  (!selected || selected->matchesEntry(*entry)) &&
                                  evaluateGlobalFilter(text, *entry) &&
                                  !groups[1]->matchesEntry(*entry);
            ASSERT_EQ(chain.entryPassesAllFilters(*entry), expected) << text << " " << level;
            ASSERT_EQ(predicate(*entry), expected) << text << " " << level;
        }
    }
}

TEST_F(FilterChainTest, BatchPassVisitsThePassingPositionsInOrder) {
    chain.setGlobalFilterText("level:E || level:W");
    std::vector<LogEntryPtr> entries;
    // Of 100 entries, 34 get level E, 33 get W and 33 get D. The quick filter admits E and W,
    // hence the 67 positions expected below.
    for (int i = 0; i < 100; ++i) {
        entries.push_back(makeRecord(i % 3 == 0 ? "E" : i % 3 == 1 ? "W" : "D", "T", "m"));
    }
    const auto predicate = chain.makePredicate();
    std::vector<std::size_t> visited;
    predicate.forEachPassing(entries, [&](std::size_t i) { visited.push_back(i); });
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (chain.entryPassesAllFilters(*entries[i])) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(visited.size(), 67u);
    // The batch pass must accept plain pointers as well as shared ones. These do not own the
    // records, so entries has to outlive them.
    std::vector<const LogEntry*> plain;
    for (const auto& entry : entries) {
        plain.push_back(entry.get());
    }
    visited.clear();
    predicate.forEachPassing(plain, [&](std::size_t i) { visited.push_back(i); });
    EXPECT_EQ(visited, expected);
}

TEST_F(FilterChainTest, PredicateIsASnapshot) {
    groups.push_back(filter("Windows", 0, {cond("tag", kOpContains, "window")}));
    chain.setSelectedFilterIndex(0);
    chain.setGlobalFilterText("slow");
    const FilterChain::Predicate predicate = chain.makePredicate();
    chain.setGlobalFilterText("crash");
    chain.setSelectedFilterIndex(-1);
    // Emptying the list drops its references to the groups, so the predicate must neither read the
    // list again nor depend on it to keep the groups alive.
    groups.clear();
    EXPECT_TRUE(predicate(*w));
    EXPECT_FALSE(predicate(*e));
    EXPECT_TRUE(chain.entryPassesAllFilters(*e));
    EXPECT_FALSE(chain.entryPassesAllFilters(*w));
}

TEST_F(FilterChainTest, DetachedPredicateKeepsItsOwnFilterTrees) {
    const auto selected = filter("Windows", 0, {cond("tag", kOpContains, "window")});
    const auto exclusion = filter("~exclusion", kCombinationOr, {cond("pid", kOpIs, "100")});
    // The assignment replaces the contents of the same list object, so the address held by the
    // chain stays valid.
    groups = {selected, exclusion};
    chain.setSelectedFilterIndex(0);
    const FilterChain::Predicate shared = chain.makePredicate();
    const FilterChain::Predicate detached = shared.detached();
    // Edits in place, as the filter editor makes them, reach the shared trees only.
    selected->children().front() = cond("tag", kOpContains, "activity");
    exclusion->children().front() = cond("pid", kOpIs, "0");
    // The shared predicate now wants "activity" and excludes pid 0, which admits e (pid 100) and
    // rejects w. The detached one still wants "window" and excludes pid 100, so its answers are
    // the reverse.
    EXPECT_TRUE(shared(*e));
    EXPECT_FALSE(shared(*w));
    EXPECT_FALSE(detached(*e));
    EXPECT_TRUE(detached(*w));
}

} // namespace
} // namespace driftwell::model
