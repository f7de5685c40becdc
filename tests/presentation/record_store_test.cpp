/*
 * Checks RecordStore, which holds records in arrival order in a full list and shows those that
 * pass a FilterChain in a displayed list. Batches enter through appendBatch, which trims the
 * oldest records to the limit and reports the rows removed and inserted; other calls refilter,
 * change the limit, take over imported lists or clear. The tests compare both lists and the
 * reported counts with worked numbers, or with a plain model kept beside the store. The last two
 * cover the status line texts and the name of the selected filter.
 */
#include "presentation/record_store.h"

#include "model/filter_chain.h"
#include "model/filter_group.h"
#include "model/log_entry.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "support/gathered_records.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace driftwell::presentation {
namespace {

using model::FilterChain;
using model::LogEntry;
using model::LogEntryPtr;

// Builds the record by parsing a logcat line, so the pid and level given here are read back from
// text. The message is "message " and the number; the test that cuts off the first 8 characters
// relies on that form.
LogEntryPtr record(int n, const char* level = "I", const std::string& pid = "1234") {
    return LogEntry::entryFromLogcatLine("01-02 03:04:05.678  " + pid + "  5678 " + level +
                                         " Tag: message " + std::to_string(n));
}

// n records numbered from first, levels alternating I (even) and D (odd).
std::vector<LogEntryPtr> batch(int first, int n) {
    std::vector<LogEntryPtr> out;
    for (int i = first; i < first + n; ++i) {
        out.push_back(record(i, i % 2 == 0 ? "I" : "D"));
    }
    return out;
}

FilterChain hidingDebug() {
    FilterChain chain;
    chain.setDisabledLevels({"D"});
    return chain;
}

// Walks through all once, with j moving forward, and compares pointers, so order counts. For sub
// {b, a} and all {a, b}, b is found at 1, j becomes 2, and the search for a runs off the end:
// false. An empty sub gives true.
bool isSubsequence(EntryRows sub, EntryRows all) {
    std::size_t j = 0;
    for (const auto& e : sub) {
        while (j < all.size() && all[j] != e) {
            ++j;
        }
        if (j == all.size()) {
            return false;
        }
        // Steps past the match, so that one entry of all cannot stand for two equal entries of
        // sub.
        ++j;
    }
    return true;
}

TEST(RecordStoreTest, BatchTrimsOldestAndReportsRemovedTopRowsAndInsertedRange) {
    const FilterChain chain = hidingDebug();
    RecordStore store(10000);
    const auto first = batch(0, 9990);
    store.appendBatch(first, chain);
    ASSERT_EQ(store.allEntries().size(), 9990u);
    ASSERT_EQ(store.displayedEntries().size(), 4995u);

    const auto second = batch(9990, 20);
    // 9990 and 20 records make 10010, ten above the limit, so records 0 to 9 have to go.
    const BatchChange change = store.appendBatch(second, chain);
    EXPECT_EQ(change.removedFromStore, 10u);
    EXPECT_EQ(change.removedRowsAtTop, 5u); // records 0, 2, 4, 6, 8
    // The index counts rows after the removal: 4995 displayed rows less 5 leave 4990, and the
    // first new row comes right behind them.
    EXPECT_EQ(change.firstInsertedRow, 4990u);
    EXPECT_EQ(change.insertedRows, 10u);
    ASSERT_EQ(store.allEntries().size(), 10000u);
    EXPECT_EQ(store.allEntries().front(), first[10]);
    EXPECT_EQ(store.allEntries().back(), second.back());
    EXPECT_EQ(store.displayedEntries().front(), first[10]);
    // second[18] is record 10008, the last even one. Record 10009 is odd, so it ends the full list
    // but has no row.
    EXPECT_EQ(store.displayedEntries().back(), second[18]);
    EXPECT_EQ(store.displayedEntries().size(), 5000u);
}

TEST(RecordStoreTest, BatchLargerThanTheMaximumKeepsOnlyItsNewestRecords) {
    const FilterChain chain = hidingDebug();
    RecordStore store(100);
    store.appendBatch(batch(0, 30), chain);
    const auto big = batch(30, 150);
    const BatchChange change = store.appendBatch(big, chain);
    EXPECT_EQ(change.removedFromStore, 80u); // 30 old and 50 of the batch
    // Counts rows that were displayed before the call, here the 15 even ones of the 30 old
    // records. The 25 even records among the first 50 of the batch never got a row, so they are
    // not reported as removed or inserted.
    EXPECT_EQ(change.removedRowsAtTop, 15u);
    EXPECT_EQ(change.firstInsertedRow, 0u);
    EXPECT_EQ(change.insertedRows, 50u);
    ASSERT_EQ(store.allEntries().size(), 100u);
    // big[50] is record 80. Records 80 to 179 stay, and the 50 even ones among them are the
    // inserted rows.
    EXPECT_EQ(store.allEntries().front(), big[50]);
    ASSERT_EQ(store.displayedEntries().size(), 50u);
    EXPECT_EQ(store.displayedEntries().front(), big[50]);
    EXPECT_EQ(store.displayedEntries().back(), big[148]);
}

TEST(RecordStoreTest, NoLimitNeverTrimsAndNegativeLimitMeansNone) {
    const FilterChain chain;
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{-5}}) {
        RecordStore store(limit);
        // A negative limit is turned into 0, the value for no limit, so callers do not see -5
        // again.
        EXPECT_EQ(store.maxLogEntries(), 0);
        for (int i = 0; i < 5; ++i) {
            const BatchChange change = store.appendBatch(batch(i * 1000, 1000), chain);
            EXPECT_EQ(change.removedFromStore, 0u);
            EXPECT_EQ(change.removedRowsAtTop, 0u);
        }
        EXPECT_EQ(store.allEntries().size(), 5000u);
        EXPECT_EQ(store.displayedEntries().size(), 5000u);
    }
}

// Against a plain model: after every batch the store is the newest records within the limit,
// the displayed list is exactly the passing ones, and the reported change turns the old
// displayed list into the new one.
TEST(RecordStoreTest, RandomBatchesMatchAPlainModel) {
    // The fixed seed gives the same batches on each run, so a failure can be repeated. Taking the
    // remainder of the raw numbers keeps that true across standard libraries, whose distribution
    // classes may differ.
    std::mt19937 random(7);
    const FilterChain chain = hidingDebug();
    // Batches have 1 to 90 records. Limit 1 leaves just the newest record, 37 is smaller than many
    // single batches, and 500 takes at least six batches to fill.
    for (std::int64_t limit :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{37}, std::int64_t{500}}) {
        RecordStore store(limit);
        std::vector<LogEntryPtr> model;
        int next = 0;
        for (int round = 0; round < 60; ++round) {
            std::vector<LogEntryPtr> b;
            const int n = static_cast<int>(random() % 90) + 1;
            for (int i = 0; i < n; ++i, ++next) {
                b.push_back(record(next, random() % 3 == 0 ? "I" : "D"));
            }
            // Copied out before the batch, because the replay below needs the old rows after the
            // store has changed.
            const EntryList before(store.displayedEntries().begin(),
                                   store.displayedEntries().end());
            const BatchChange change = store.appendBatch(b, chain);

            model.insert(model.end(), b.begin(), b.end());
            // The test for limit > 0 is needed: with 0, model.end() - limit is the end itself, and
            // erase would empty the model.
            if (limit > 0 && model.size() > static_cast<std::size_t>(limit)) {
                model.erase(model.begin(), model.end() - limit);
            }
            ASSERT_EQ(store.allEntries().size(), model.size());
            ASSERT_TRUE(std::equal(model.begin(), model.end(), store.allEntries().begin()));
            EntryList expected;
            for (const auto& e : model) {
                if (e->level() != "D") {
                    expected.push_back(e);
                }
            }
            ASSERT_EQ(store.displayedEntries(), expected) << "limit " << limit;

            // Must hold before the next statement, which would otherwise move an iterator past the
            // end of before.
            ASSERT_LE(change.removedRowsAtTop, before.size());
            EntryList replayed(before.begin() +
                                   static_cast<std::ptrdiff_t>(change.removedRowsAtTop),
                               before.end());
            // A change is applied in a fixed order: drop the top rows first, then insert. With 4
            // old rows, 1 removed and 2 inserted, 3 rows are left, firstInsertedRow must be 3, and
            // the list ends with 5.
            ASSERT_EQ(change.firstInsertedRow, replayed.size());
            replayed.insert(replayed.end(),
                            expected.end() - static_cast<std::ptrdiff_t>(change.insertedRows),
                            expected.end());
            ASSERT_EQ(replayed, expected);
        }
    }
}

TEST(RecordStoreTest, BatchThatFailsTheFiltersAddsNoRowButCountsInTheStore) {
    FilterChain chain;
    chain.setGlobalFilterText("nothing-matches-this");
    RecordStore store(0);
    const BatchChange change = store.appendBatch(batch(0, 10), chain);
    EXPECT_EQ(change.insertedRows, 0u);
    EXPECT_EQ(store.displayedEntries().size(), 0u);
    EXPECT_EQ(store.allEntries().size(), 10u);
    // The first number counts displayed rows and the second the records held, so a filter that
    // hides everything still shows that 10 records are there.
    EXPECT_EQ(statusLineText("Disconnected", store.displayedEntries().size(),
                             store.allEntries().size(), std::nullopt, ""),
              "Disconnected | 0 / 10 entries");
}

TEST(RecordStoreTest, FillsMissingAppNamesFromTheLookupAndDropsNullRecords) {
    const std::string* known = model::internAppName("com.example.app");
    std::vector<std::string> asked;
    // Notes each pid it is asked for, in order. It answers nullptr for a pid it does not know;
    // that record keeps its empty app name and still joins the store.
    const RecordStore::AppNameLookup lookup = [&](std::string_view pid) -> const std::string* {
        asked.emplace_back(pid);
        return pid == "1234" ? known : nullptr;
    };
    const auto learned = record(1, "I", "1234");
    const auto unknown = record(2, "I", "999");
    // A logcat separator line has no pid. It still becomes a record that is stored and displayed.
    const auto unparsed = LogEntry::entryFromLogcatLine("--------- beginning of main");
    ASSERT_TRUE(unparsed->pid().empty());

    RecordStore store(0);
    const BatchChange change =
        store.appendBatch({learned, nullptr, unknown, unparsed}, FilterChain(), lookup);
    EXPECT_EQ(learned->app(), "com.example.app");
    EXPECT_EQ(unknown->app(), "");
    EXPECT_EQ(asked, (std::vector<std::string>{"1234", "999"})); // no pid, no question
    EXPECT_EQ(store.allEntries().size(), 3u);
    EXPECT_EQ(change.insertedRows, 3u);

    // A record that already has its name is not asked about again.
    asked.clear();
    // Record 3 is new but has a pid that was answered before, and the lookup is asked again: what
    // counts is the name in the record, not an earlier answer for its pid. learned got its name
    // from the first batch, so appending it a second time adds no question.
    store.appendBatch({record(3, "I", "1234")}, FilterChain(), lookup);
    store.appendBatch({learned}, FilterChain(), lookup);
    EXPECT_EQ(asked, std::vector<std::string>{"1234"});
}

TEST(RecordStoreTest, RebuildFollowsTheChainInStoreOrder) {
    FilterChain chain;
    RecordStore store(0);
    const auto records = batch(0, 20);
    store.appendBatch(records, chain);
    ASSERT_EQ(store.displayedEntries().size(), 20u);

    chain.setGlobalFilterText("level:I");
    store.rebuildDisplayedEntries(chain);
    ASSERT_EQ(store.displayedEntries().size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(store.displayedEntries()[i], records[2 * i]);
    }
    // Record 4 is the third even one, hence row 2. Record 5 is hidden and has no row, yet it keeps
    // index 5 in the full list.
    EXPECT_EQ(store.rowInDisplayedEntries(records[4].get()), 2u);
    EXPECT_EQ(store.rowInDisplayedEntries(records[5].get()), std::nullopt);
    EXPECT_EQ(store.indexInAllEntries(records[5].get()), 5u);

    chain.setGlobalFilterText("");
    store.rebuildDisplayedEntries(chain);
    EXPECT_EQ(store.displayedEntries().size(), 20u);
}

TEST(RecordStoreTest, LoweringTheMaximumTrimsAtOnceAndStoresTheSetting) {
    const FilterChain chain = hidingDebug();
    store::InMemorySettingsStore settings;
    RecordStore store(500000);
    const auto records = batch(0, 30000);
    store.appendBatch(records, chain);

    // No chain is passed here, so the displayed list has to be cut by which records left the
    // store, not by filtering. Of 30000 records the oldest 20000 go, and the 10000 even ones among
    // them were the top rows.
    const TrimChange lowered = store.maxEntriesChanged(10000, &settings);
    EXPECT_EQ(lowered.removedFromStore, 20000u);
    EXPECT_EQ(lowered.removedRowsAtTop, 10000u);
    EXPECT_EQ(store.maxLogEntries(), 10000);
    EXPECT_EQ(store::readMaxLogEntries(settings), 10000);
    ASSERT_EQ(store.allEntries().size(), 10000u);
    EXPECT_EQ(store.allEntries().front(), records[20000]);
    EXPECT_TRUE(isSubsequence(store.displayedEntries(), store.allEntries()));
    // Filtering the remaining records again must give the 5000 rows that are left of 15000 after
    // the trim took 10000.
    store.rebuildDisplayedEntries(chain);
    EXPECT_EQ(store.displayedEntries().size(), 5000u);
    EXPECT_EQ(store.indexInAllEntries(records[0].get()), std::nullopt);

    // Raising the limit or lifting it with 0 trims nothing, and records dropped earlier do not
    // come back: the store stays at 10000.
    for (std::int64_t value : {std::int64_t{1000000}, std::int64_t{0}}) {
        const TrimChange raised = store.maxEntriesChanged(value, &settings);
        EXPECT_EQ(raised.removedFromStore, 0u);
        EXPECT_EQ(store.allEntries().size(), 10000u);
        EXPECT_EQ(store::readMaxLogEntries(settings), value);
    }
    // The negative value is turned into 0 before it reaches the setting, so the store and the
    // stored value agree.
    store.maxEntriesChanged(-3, &settings);
    EXPECT_EQ(store.maxLogEntries(), 0);
    EXPECT_EQ(store::readMaxLogEntries(settings), 0);
    EXPECT_EQ(store.allEntries().size(), 10000u);
}

TEST(RecordStoreTest, ClearEmptiesBothLists) {
    RecordStore store(0);
    store.appendBatch(batch(0, 50), FilterChain());
    store.clear();
    EXPECT_TRUE(store.allEntries().empty());
    EXPECT_TRUE(store.displayedEntries().empty());
    // Row numbers must start again at 0, with nothing left over from the 50 rows held before
    // clear.
    const BatchChange change = store.appendBatch(batch(50, 3), FilterChain());
    EXPECT_EQ(change.firstInsertedRow, 0u);
    EXPECT_EQ(change.insertedRows, 3u);
}

TEST(RecordStoreTest, ContentsTakenWholeKeepTheirOrderAndAreNotTrimmedOrFilteredAgain) {
    // The lists come as an import gathers them: displayed are the positions of those that
    // passed its filters.
    using Lists = support::GatheredRecords;
    auto lists = [](int first, int n) {
        return support::gatheredRecords(batch(first, n),
                                        [](const model::LogEntry& e) { return e.level() != "D"; });
    };
    auto numbers = [](EntryRows list) {
        std::vector<std::string> out;
        for (const auto& e : list) {
            // Cuts off "message ", which is 8 characters long, and leaves the number.
            out.emplace_back(e->message().substr(8));
        }
        return out;
    };
    struct Case {
        const char* label;
        int held; // records in the store before
        std::vector<std::string> all;
        std::vector<std::string> displayed;
    };
    const Case cases[] = {
        {"into an empty store", 0, {"10", "11", "12", "13", "14"}, {"10", "12", "14"}},
        {"after the store's own",
         3,
         {"0", "1", "2", "10", "11", "12", "13", "14"},
         {"0", "2", "10", "12", "14"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordStore store(4); // below the count after taking: no trim
        store.appendBatch(batch(0, c.held), hidingDebug());
        const EntryList before = store.allEntries();
        Lists in = lists(10, 5);
        // Taken before the move below, since in.all must not be relied on afterwards.
        const LogEntry* firstNew = in.all.front().get();
        // The gathered positions count from the start of the new list: 0, 2 and 4 for records 10,
        // 12 and 14. Behind three records of the store's own, the same records stand at 3, 5 and 7
        // of the full list, so the positions have to be shifted by the number already held.
        store.appendContents(std::move(in.all), std::move(in.displayed));
        EXPECT_EQ(numbers(store.allEntries()), c.all);
        EXPECT_EQ(numbers(store.displayedEntries()), c.displayed);
        // The same records, not copies: the old ones first, then the taken ones.
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(store.allEntries()[i], before[i]);
        }
        EXPECT_EQ(store.allEntries()[before.size()].get(), firstNew);
        EXPECT_TRUE(isSubsequence(store.displayedEntries(), store.allEntries()));
    }

    // Replacing gives the old lists back; a record held elsewhere outlives both.
    RecordStore store(0);
    store.appendBatch(batch(0, 4), FilterChain());
    // Copies the pointer, so this variable shares ownership of record 1 with the store's list.
    const LogEntryPtr held = store.allEntries()[1];
    Lists in = lists(10, 3);
    EntryList old = store.replaceContents(std::move(in.all), std::move(in.displayed));
    EXPECT_EQ(numbers(old), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(numbers(store.allEntries()), (std::vector<std::string>{"10", "11", "12"}));
    EXPECT_EQ(numbers(store.displayedEntries()), (std::vector<std::string>{"10", "12"}));
    // Rows found by record and by position over the positions taken whole.
    EXPECT_EQ(store.rowInDisplayedEntries(store.allEntries()[2].get()),
              std::optional<std::size_t>(1));
    // Record 11 has level D: it is in the full list but has no row.
    EXPECT_EQ(store.rowInDisplayedEntries(store.allEntries()[1].get()), std::nullopt);
    // Record 1 left the store with the replaced list, so dropping that list leaves held as its
    // owner in this test. The message read at the end shows that the record is still alive.
    old = {};
    store.clear();
    EXPECT_EQ(held->message(), "message 1");
}

TEST(RecordStoreTest, StatusLineTexts) {
    struct Case {
        bool connected;
        std::int64_t transport;
        std::optional<std::string_view> filter;
        std::string_view quick;
        std::string expected;
    };
    const std::string device = "emulator-5554 (sdk gphone64 arm64)";
    // Transports 0, 1 and 2 add [Subprocess], [TCP] and [USB direct]; 7 has no label, so the
    // brackets are left out. When disconnected, device and transport are ignored, as the first
    // case shows with transport 1. The filter part is left out for nullopt and the quick part for
    // an empty text.
    const Case cases[] = {
        {false, 1, std::nullopt, "", "Disconnected | 120 / 4500 entries"},
        {true, 1, "Errors", "",
         "Connected: emulator-5554 (sdk gphone64 arm64) [TCP] | 120 / 4500 entries | Filter: "
         "Errors"},
        {true, 0, std::nullopt, "tag:Net",
         "Connected: emulator-5554 (sdk gphone64 arm64) [Subprocess] | 120 / 4500 entries | "
         "Quick: \"tag:Net\""},
        {true, 2, "Errors", "x",
         "Connected: emulator-5554 (sdk gphone64 arm64) [USB direct] | 120 / 4500 entries | "
         "Filter: Errors | Quick: \"x\""},
        {true, 7, std::nullopt, "",
         "Connected: emulator-5554 (sdk gphone64 arm64) | 120 / 4500 entries"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusLineText(connectionStatusText(c.connected, device, c.transport), 120, 4500,
                                 c.filter, c.quick),
                  c.expected);
    }
    EXPECT_EQ(statusLineText(connectionStatusText(false, "", 0), 0, 0, std::nullopt, ""),
              "Disconnected | 0 / 0 entries");
}

TEST(RecordStoreTest, SelectedFilterNameCountsOnlyVisibleFilters) {
    // The group ~exclusion comes first in the library but is not counted as visible, so index 0
    // names Errors, which stands at position 1.
    const model::FilterList library = {model::FilterGroup::groupWithName("~exclusion"),
                                       model::FilterGroup::groupWithName("Errors"),
                                       model::FilterGroup::groupWithName("Network")};
    FilterChain chain(&library);
    // The two visible filters have the indexes 0 and 1; -1 and 2 fall outside them and give no
    // name.
    const std::map<std::int64_t, std::optional<std::string>> expected = {
        {-1, std::nullopt}, {0, "Errors"}, {1, "Network"}, {2, std::nullopt}};
    for (const auto& [index, name] : expected) {
        chain.setSelectedFilterIndex(index);
        EXPECT_EQ(selectedFilterName(chain), name) << index;
    }
    // Without a library, index 0, which named Errors before, must give no name.
    chain.setFilterGroups(nullptr);
    chain.setSelectedFilterIndex(0);
    EXPECT_EQ(selectedFilterName(chain), std::nullopt);
}

} // namespace
} // namespace driftwell::presentation
