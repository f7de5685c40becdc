// The log pane's record pipeline when a batch is larger than one turn of the main loop takes:
// the records go in over several turns, whole and in order, after what already waits, with the
// limit, the anchoring and auto-scroll as for small batches.

#include "ui/log_pane_controller.h"

#include "adb/adb_manager.h"
#include "store/settings_keys.h"
#include "support/records.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui_fixture.h"

#include <QAbstractItemModel>

#include <gtest/gtest.h>

#include <vector>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::numberedRecords;
using testing::settle;
using testing::waitUntil;

constexpr int kTurn = static_cast<int>(LogPaneController::kRecordsPerTurn);

class LogPaneBacklog : public ::testing::Test {
protected:
    void keepAtMost(std::int64_t limit) {
        h.settings->setInteger(store::kMaxLogEntriesKey, limit);
        h.restart();
    }
    MainWindowController& c() { return *h.controller; }
    LogPaneController& pane() { return c().logPane(); }
    LogTableView& table() { return control<LogTableView>(c(), "logTableView"); }
    // Hands a batch over as the connection manager does, without running the loop.
    void receive(const std::vector<model::LogEntryPtr>& batch) {
        adb::ADBManagerDelegate& delegate = c();
        delegate.didReceiveLogEntries(c().adbManager(), batch);
    }
    bool drained() {
        return waitUntil([&] { return pane().pendingEntryCount() == 0; });
    }
    // The stored records are exactly these, in this order, and the table shows them all.
    void expectStored(const std::vector<model::LogEntryPtr>& expected) {
        const auto& all = c().records().allEntries();
        ASSERT_EQ(all.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(all[i].get(), expected[i].get()) << "record " << i;
        }
        EXPECT_EQ(table().model()->rowCount(), static_cast<int>(expected.size()));
    }

    ControllerHarness h;
};

TEST_F(LogPaneBacklog, ALargeBatchArrivesOverSeveralTurnsWholeAndInOrderAfterWhatWaits) {
    keepAtMost(0);
    const std::vector<model::LogEntryPtr> large = numberedRecords(0, 2 * kTurn + 123);
    const std::vector<model::LogEntryPtr> small = numberedRecords(2 * kTurn + 123, 50);
    receive(large);
    // The first part at once, the rest later; a small batch meanwhile waits behind it.
    EXPECT_EQ(c().records().allEntries().size(), LogPaneController::kRecordsPerTurn);
    EXPECT_EQ(pane().pendingEntryCount(), large.size() - LogPaneController::kRecordsPerTurn);
    EXPECT_FALSE(table().viewport()->updatesEnabled()); // one repaint, at the end
    receive(small);
    EXPECT_EQ(pane().pendingEntryCount(), large.size() + small.size() - kTurn);

    ASSERT_TRUE(drained());
    std::vector<model::LogEntryPtr> expected = large;
    expected.insert(expected.end(), small.begin(), small.end());
    expectStored(expected);
    EXPECT_TRUE(table().viewport()->updatesEnabled());
    EXPECT_TRUE(pane().viewport().autoScroll());
    const presentation::TableGeometry geometry = table().tableGeometry();
    EXPECT_TRUE(geometry.rowIntersectsViewport(geometry.rowCount - 1));
}

TEST_F(LogPaneBacklog, TheLimitKeepsTheNewestRecordsOfALargeBatch) {
    keepAtMost(kTurn + 500);
    const std::vector<model::LogEntryPtr> first = numberedRecords(0, 300);
    h.deliver(first);
    const std::vector<model::LogEntryPtr> large = numberedRecords(300, 3 * kTurn);
    receive(large);
    ASSERT_TRUE(drained());
    expectStored({large.end() - (kTurn + 500), large.end()});
    const presentation::TableGeometry geometry = table().tableGeometry();
    EXPECT_TRUE(geometry.rowIntersectsViewport(geometry.rowCount - 1));
}

TEST_F(LogPaneBacklog, TheUsersPlaceHoldsWhileALargeBatchGoesIn) {
    keepAtMost(0);
    h.deliver(numberedRecords(0, 2000));
    pane().viewport().setAutoScrollEnabled(false);
    table().scrollToOffset(700.0 * LogTableView::kRowPitch);
    settle();
    const double offset = table().scrollOffset();
    receive(numberedRecords(2000, 2 * kTurn + 7));
    ASSERT_TRUE(drained());
    settle();
    EXPECT_EQ(table().scrollOffset(), offset);
    EXPECT_FALSE(pane().viewport().autoScroll());
    EXPECT_EQ(c().records().allEntries().size(), 2000u + 2 * kTurn + 7);
}

// The process map may learn a pid after its lines were parsed: each part of a batch is named
// from the map as it is when the part goes in, not as it was when the batch arrived.
TEST_F(LogPaneBacklog, RecordsAreNamedFromTheProcessMapAsItIsWhenTheirPartGoesIn) {
    keepAtMost(0);
    adb::LogStreamIngestion& ingestion = c().adbManager().ingestion();
    const auto apps = [&](std::size_t first, std::size_t count) {
        std::vector<std::string> names;
        for (std::size_t i = first; i < first + count; ++i) {
            names.emplace_back(c().records().allEntries()[i]->app());
        }
        return names;
    };

    h.deliver({support::makeRecord("I", "Tag", "unknown", "1234")});
    EXPECT_EQ(apps(0, 1), std::vector<std::string>{""});

    ingestion.replaceProcessMap({{"1234", "com.first"}, {"77", "com.other"}});
    std::vector<model::LogEntryPtr> large = numberedRecords(0, 2 * kTurn + 3);
    large[1] = support::makeRecord("I", "Tag", "named by its line", "1234", "own");
    large[2] = support::makeRecord("I", "Tag", "no pid", "");
    large[kTurn + 1] = support::makeRecord("I", "Tag", "other", "77");
    receive(large);
    EXPECT_EQ(apps(1, 3), (std::vector<std::string>{"com.first", "own", ""}));

    ingestion.replaceProcessMap({{"1234", "com.second"}});
    ASSERT_TRUE(drained());
    ASSERT_EQ(c().records().allEntries().size(), 1 + large.size());
    EXPECT_EQ(apps(kTurn, 3), (std::vector<std::string>{"com.first", "com.second", ""}))
        << "the first part named from the first map, the rest from the second";
    EXPECT_EQ(apps(large.size(), 1), std::vector<std::string>{"com.second"});
    EXPECT_EQ(c().records().allEntries().front()->app(), "") << "stored before the map knew it";
}

TEST_F(LogPaneBacklog, ClearDropsWhatWaitsAndARebuildTakesItInFirst) {
    keepAtMost(0);
    receive(numberedRecords(0, 2 * kTurn));
    ASSERT_GT(pane().pendingEntryCount(), 0u);
    pane().clear();
    EXPECT_EQ(pane().pendingEntryCount(), 0u);
    EXPECT_TRUE(c().records().allEntries().empty());
    EXPECT_TRUE(table().viewport()->updatesEnabled());
    settle();
    EXPECT_TRUE(c().records().allEntries().empty());

    const std::vector<model::LogEntryPtr> large = numberedRecords(0, 2 * kTurn + 1);
    receive(large);
    ASSERT_GT(pane().pendingEntryCount(), 0u);
    pane().rebuildDisplayedEntries();
    EXPECT_EQ(pane().pendingEntryCount(), 0u);
    expectStored(large);
    EXPECT_TRUE(table().viewport()->updatesEnabled());
}

} // namespace
} // namespace driftwell::ui
