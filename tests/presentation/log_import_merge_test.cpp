/*
 * Checks that LogImportMerge prepares a replace or append import apart from the RecordStore and
 * touches the store at commit. Each test fills a store, gathers new records with the positions of
 * those that pass a chain, moves both lists into a merge and compares the store's lists after
 * commit. When the filters change in between, refilter queues the work again, and either step does
 * it in pieces or commit does what is left.
 */
#include "presentation/log_import_merge.h"

#include "model/filter_chain.h"
#include "support/gathered_records.h"
#include "support/records.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using model::LogEntryPtr;

std::vector<LogEntryPtr> records(const std::string& prefix, int count) {
    std::vector<LogEntryPtr> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(support::makeRecord(i % 2 ? "D" : "I", "T", prefix + std::to_string(i)));
    }
    return out;
}

std::vector<std::string> messages(EntryRows list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
        out.emplace_back(e->message());
    }
    return out;
}

using Gathered = support::GatheredRecords;

// What the file's reader gathers: every record, and the positions of those that passed chain.
Gathered gathered(const std::vector<LogEntryPtr>& all, const model::FilterChain& chain) {
    return support::gatheredRecords(all, chain.makePredicate());
}

model::FilterChain hidingDebug() {
    model::FilterChain chain;
    chain.setDisabledLevels({"D"});
    return chain;
}

TEST(LogImportMerge, ReplaceAndAppendLeaveTheStoreAloneUntilCommit) {
    const model::FilterChain chain = hidingDebug();
    struct Case {
        const char* label;
        LogImportMerge::Mode mode;
        std::vector<std::string> all;
        std::vector<std::string> displayed;
        std::vector<std::string> previous; // what commit gives back
    };
    // Of new0 to new4 the chain shows new0, new2 and new4. Append puts the store's own visible
    // rows, old0 and old2, in front of them.
    const Case cases[] = {
        {"replace",
         LogImportMerge::Mode::replace,
         {"new0", "new1", "new2", "new3", "new4"},
         {"new0", "new2", "new4"},
         {"old0", "old1", "old2"}},
        {"append",
         LogImportMerge::Mode::append,
         {"old0", "old1", "old2", "new0", "new1", "new2", "new3", "new4"},
         {"old0", "old2", "new0", "new2", "new4"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Three old records fit below the limit, but commit brings the store to 5 records for
        // replace and 8 for append. None may be dropped for that.
        RecordStore store(4); // no trim to the maximum of 4
        store.appendBatch(records("old", 3), chain);
        const EntryList before = store.allEntries();
        const EntryList beforeDisplayed(store.displayedEntries().begin(),
                                        store.displayedEntries().end());

        Gathered lists = gathered(records("new", 5), chain);
        LogImportMerge merge(c.mode, std::move(lists.all), std::move(lists.displayed));
        EXPECT_EQ(merge.importedCount(), 5u);
        EXPECT_TRUE(merge.finished()); // nothing to do on the main thread
        EXPECT_EQ(store.allEntries(), before);
        EXPECT_EQ(store.displayedEntries(), beforeDisplayed);

        const EntryList previous = merge.commit(store);
        EXPECT_EQ(messages(store.allEntries()), c.all);
        EXPECT_EQ(messages(store.displayedEntries()), c.displayed);
        EXPECT_EQ(messages(previous), c.previous);
        if (c.mode == LogImportMerge::Mode::append) {
            // The store's own records are the same records, not copies.
            EXPECT_EQ(store.allEntries().front(), before.front());
        }
    }
}

TEST(LogImportMerge, FiltersChangedAfterTheReadAreAppliedInSteps) {
    RecordStore store(0);
    store.appendBatch(records("old", 2), model::FilterChain());
    const EntryList before = store.allEntries();
    // Read with every level shown; the user hid debug lines before the records joined.
    Gathered lists = gathered(records("new", 5), model::FilterChain());
    LogImportMerge merge(LogImportMerge::Mode::append, std::move(lists.all),
                         std::move(lists.displayed));
    // The positions gathered with the read were made with D shown, so they no longer hold. The
    // five imported records must be tested again, and finished turns false.
    merge.refilter(hidingDebug().makePredicate());
    EXPECT_FALSE(merge.finished());
    std::uint64_t steps = 0;
    // With steps of 2 over 5 records, workDone goes 2, 4, 5. The third call returns true and is
    // not counted, hence 2.
    while (!merge.step(2)) {
        ++steps;
        // Leaves the test if the work is used up while step still returns false; without it such a
        // loop would not end.
        ASSERT_LT(merge.workDone(), merge.workTotal());
    }
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(merge.workDone(), 5u);
    EXPECT_EQ(store.allEntries(), before);

    // A second change restarts the work; commit finishes it.
    merge.refilter(model::FilterChain().makePredicate());
    // No step ran since the second refilter, so commit has all five records to test. With D shown
    // again, 2 old and 5 new make 7 in both lists.
    merge.commit(store);
    EXPECT_EQ(store.allEntries().size(), 7u);
    EXPECT_EQ(messages(store.displayedEntries()),
              (std::vector<std::string>{"old0", "old1", "new0", "new1", "new2", "new3", "new4"}));
}

// The merge is not given the store until commit, so late0, added after the merge was built, has to
// stay in front of new0.
TEST(LogImportMerge, AStoreThatChangedMeanwhileIsAppendedToAsItIsNow) {
    model::FilterChain chain;
    RecordStore store(0);
    store.appendBatch(records("old", 3), chain);
    Gathered lists = gathered(records("new", 2), chain);
    LogImportMerge merge(LogImportMerge::Mode::append, std::move(lists.all),
                         std::move(lists.displayed));
    store.appendBatch(records("late", 1), chain);
    merge.commit(store);
    EXPECT_EQ(messages(store.allEntries()),
              (std::vector<std::string>{"old0", "old1", "old2", "late0", "new0", "new1"}));
    EXPECT_EQ(messages(store.displayedEntries()), messages(store.allEntries()));
}

} // namespace
} // namespace driftwell::presentation
