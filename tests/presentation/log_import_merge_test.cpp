#include "presentation/log_import_merge.h"

#include "model/filter_chain.h"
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

// The chunks as the reader gives them: the file's records cut at arbitrary places.
std::vector<std::vector<LogEntryPtr>> chunked(const std::vector<LogEntryPtr>& all,
                                              std::size_t size) {
    std::vector<std::vector<LogEntryPtr>> chunks;
    for (std::size_t i = 0; i < all.size(); i += size) {
        chunks.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                            all.begin() +
                                static_cast<std::ptrdiff_t>(std::min(i + size, all.size())));
    }
    chunks.emplace_back(); // an empty chunk changes nothing
    return chunks;
}

TEST(LogImportMerge, ReplaceAndAppendInStepsLeaveTheStoreAloneUntilCommit) {
    model::FilterChain hideDebug;
    hideDebug.setDisabledLevels({"D"});
    struct Case {
        const char* label;
        LogImportMerge::Mode mode;
        std::size_t budget;
        std::vector<std::string> all;
        std::vector<std::string> displayed;
    };
    const Case cases[] = {
        {"replace",
         LogImportMerge::Mode::replace,
         2,
         {"new0", "new1", "new2", "new3", "new4"},
         {"new0", "new2", "new4"}},
        {"append in steps of one",
         LogImportMerge::Mode::append,
         1,
         {"old0", "old1", "old2", "new0", "new1", "new2", "new3", "new4"},
         {"old0", "old2", "new0", "new2", "new4"}},
        {"append at once",
         LogImportMerge::Mode::append,
         1000,
         {"old0", "old1", "old2", "new0", "new1", "new2", "new3", "new4"},
         {"old0", "old2", "new0", "new2", "new4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordStore store(0);
        store.appendBatch(records("old", 3), hideDebug);
        const EntryList before = store.allEntries();
        const EntryList beforeDisplayed(store.displayedEntries().begin(),
                                        store.displayedEntries().end());

        LogImportMerge merge(store, c.mode, chunked(records("new", 5), 2),
                             hideDebug.makePredicate());
        EXPECT_EQ(merge.importedCount(), 5u);
        while (!merge.step(c.budget)) {
            ASSERT_LE(merge.workDone(), merge.workTotal());
        }
        EXPECT_EQ(merge.workDone(), merge.workTotal());
        EXPECT_EQ(store.allEntries(), before);
        EXPECT_EQ(store.displayedEntries(), beforeDisplayed);

        merge.commit(store);
        EXPECT_EQ(messages(store.allEntries()), c.all);
        EXPECT_EQ(messages(store.displayedEntries()), c.displayed);
    }
}

TEST(LogImportMerge, CommitGivesTheNewListsAndTheOldBack) {
    model::FilterChain hideDebug;
    hideDebug.setDisabledLevels({"D"});
    for (const auto mode : {LogImportMerge::Mode::replace, LogImportMerge::Mode::append}) {
        SCOPED_TRACE(mode == LogImportMerge::Mode::replace ? "replace" : "append");
        RecordStore store(4);
        store.appendBatch(records("old", 3), hideDebug);
        const EntryList oldAll = store.allEntries();
        LogImportMerge merge(store, mode, chunked(records("new", 5), 2), hideDebug.makePredicate());
        merge.step(3); // part done; commit does the rest
        const RecordStore::Contents previous = merge.commit(store);
        EXPECT_EQ(previous.all, oldAll);
        // No trim to the maximum of 4.
        if (mode == LogImportMerge::Mode::replace) {
            EXPECT_EQ(messages(store.allEntries()),
                      (std::vector<std::string>{"new0", "new1", "new2", "new3", "new4"}));
            EXPECT_EQ(messages(store.displayedEntries()),
                      (std::vector<std::string>{"new0", "new2", "new4"}));
        } else {
            EXPECT_EQ(messages(store.allEntries()),
                      (std::vector<std::string>{"old0", "old1", "old2", "new0", "new1", "new2",
                                                "new3", "new4"}));
            EXPECT_EQ(messages(store.displayedEntries()),
                      (std::vector<std::string>{"old0", "old2", "new0", "new2", "new4"}));
            // The store's own records are the same records, not copies.
            EXPECT_EQ(store.allEntries().front(), oldAll.front());
        }
    }
}

TEST(LogImportMerge, AStoreThatChangedMeanwhileIsAppendedToAsItIsNow) {
    model::FilterChain chain;
    RecordStore store(0);
    store.appendBatch(records("old", 3), chain);
    LogImportMerge merge(store, LogImportMerge::Mode::append, chunked(records("new", 2), 1),
                         chain.makePredicate());
    merge.step(100);
    store.appendBatch(records("late", 1), chain);
    merge.commit(store);
    EXPECT_EQ(messages(store.allEntries()),
              (std::vector<std::string>{"old0", "old1", "old2", "late0", "new0", "new1"}));
    EXPECT_EQ(messages(store.displayedEntries()), messages(store.allEntries()));
}

} // namespace
} // namespace driftwell::presentation
