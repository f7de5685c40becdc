/*
 * Checks how a log table keeps its scroll position and selection while records are added, trimmed
 * or filtered. A geometry and a row give an anchor, which is a record and its height below the
 * viewport's top. After the list changes, the record's new row is found by identity, or a nearby
 * displayed record takes its place, and that row and the old height give the new scroll offset.
 * The chained tests follow this path with numbers, and a last test compares the choice of the
 * substitute with a plain search on random lists.
 */
#include "presentation/viewport_anchor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace driftwell::presentation {
namespace {

using model::LogEntry;
using model::LogEntryPtr;

// The records have equal text but are separate objects. A lookup that compared contents would stop
// at the first row, so the tests below pass only if records are matched by address.
EntryList makeEntries(int count) {
    EntryList entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back(
            LogEntry::entryFromLogcatLine("12-18 09:40:40.101  1180  1181 I Tag: same message"));
    }
    return entries;
}

// The result shares the record objects of the full list, as a filtered view must for identity
// lookups to work. Rows follow the order of the positions, which have to lie inside the list.
EntryList pick(const EntryList& all, std::vector<int> positions) {
    EntryList out;
    for (const int p : positions) {
        out.push_back(all[static_cast<std::size_t>(p)]);
    }
    return out;
}

// 100 rows of 18 points seen through a 180-point viewport.
TableGeometry table(double scrollOffset, std::int64_t rows = 100) {
    // Exactly ten rows fit, and with the default 100 rows the offset can reach 1800 - 180 = 1620.
    return TableGeometry{18, rows, scrollOffset, 180};
}

TEST(ViewportGeometry, ClampsScrollOffsets) {
    const auto g = table(0);
    EXPECT_DOUBLE_EQ(g.largestScrollOffset(), 1800 - 180);
    EXPECT_DOUBLE_EQ(clampScrollOffset(-5, g), 0);
    EXPECT_DOUBLE_EQ(clampScrollOffset(5000, g), 1620);
    EXPECT_DOUBLE_EQ(clampScrollOffset(300, g), 300);
    // NaN compares false with every number, so a clamp built from comparisons alone could pass it
    // through. It has to become 0 here.
    EXPECT_DOUBLE_EQ(clampScrollOffset(std::nan(""), g), 0);
    // A table shorter than its viewport cannot scroll at all.
    EXPECT_DOUBLE_EQ(clampScrollOffset(40, table(0, 3)), 0);
    EXPECT_DOUBLE_EQ(clampScrollOffset(40, table(0, 0)), 0);
}

TEST(ViewportGeometry, RevealsRowsWithTheLeastScroll) {
    // At offset 36 the viewport spans 36 to 216, that is rows 2 to 11. Row 5 lies inside, so the
    // offset stays. Row 20 ends at 378, so 378 - 180 = 198 just brings its bottom edge into view.
    EXPECT_DOUBLE_EQ(scrollOffsetRevealingRow(5, table(36)), 36);             // already visible
    EXPECT_DOUBLE_EQ(scrollOffsetRevealingRow(1, table(36)), 18);             // above: its top
    EXPECT_DOUBLE_EQ(scrollOffsetRevealingRow(20, table(36)), 21 * 18 - 180); // below: its bottom
    EXPECT_DOUBLE_EQ(scrollOffsetRevealingRow(99, table(0)), 1620);           // the last row
    // Row 7 starts at 126, so at 127 its top is cut off. A row counts as visible here only when
    // all of it shows.
    EXPECT_DOUBLE_EQ(scrollOffsetRevealingRow(7, table(127)), 126); // half hidden at the top
}

TEST(ViewportGeometry, UserScrollSwitchesAutoScrollAroundTwentyPointsFromTheEnd) {
    struct Case {
        double offset;
        bool autoScroll;
        // A value means the switch has to change to it. No value means it already has the right
        // state, as when auto-scroll is off and the user is still far from the end.
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {1620, false, true},         // at the end
        {1600, false, true},         // exactly 20 points above it
        {1599, false, std::nullopt}, // 21 points above it
        {1599, true, false},         {1600, true, std::nullopt}, {0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(autoScrollAfterUserScroll(c.autoScroll, table(c.offset)), c.expected);
    }
    // A table that fits in the viewport is always at its end.
    EXPECT_EQ(autoScrollAfterUserScroll(false, table(0, 2)), true);
}

TEST(ViewportAnchorChoice, PrefersAVisibleSelectionThenTheTopmostRow) {
    // Scrolled to 729: row 40 starts at 720, half hidden, and is the topmost visible row.
    const auto g = table(729);
    // A selected row of -1 stands for no selection. The visual offset is the row's top minus the
    // scroll offset, 720 - 729 = -9, so it is negative for a row cut off at the top.
    const auto top = chooseViewportAnchor(g, -1);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->row, 40);
    EXPECT_DOUBLE_EQ(top->visualOffset, -9);

    const auto selected = chooseViewportAnchor(g, 45);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->row, 45);
    EXPECT_DOUBLE_EQ(selected->visualOffset, 45 * 18 - 729);

    // Partly visible at the bottom still counts; fully off screen or invalid does not.
    EXPECT_EQ(chooseViewportAnchor(g, 50)->row, 50);
    // The viewport ends at 729 + 180 = 909. Row 50 starts at 900 and still shows 9 points, while
    // row 51 starts at 918 and is off screen, so the topmost row takes over.
    EXPECT_EQ(chooseViewportAnchor(g, 51)->row, 40);
    EXPECT_EQ(chooseViewportAnchor(g, 10)->row, 40);
    EXPECT_EQ(chooseViewportAnchor(g, 500)->row, 40);

    // There is no anchor without rows, with a viewport of no height, or with an offset that is not
    // a number. Callers must test the result before they use it.
    EXPECT_FALSE(chooseViewportAnchor(table(0, 0), -1));
    EXPECT_FALSE(chooseViewportAnchor(TableGeometry{18, 10, 0, 0}, 2));
    EXPECT_FALSE(chooseViewportAnchor(TableGeometry{18, 10, std::nan(""), 100}, -1));
}

TEST(ViewportAnchorChoice, BatchKeepsTheAnchorAtItsHeight) {
    // Row 40 sits 100 points below the top; 10 rows trimmed above it, 50 added below.
    auto all = makeEntries(100);
    const auto before = table(40 * 18 - 100);
    const auto anchor = chooseViewportAnchor(before, 40);
    ASSERT_TRUE(anchor);
    EXPECT_DOUBLE_EQ(anchor->visualOffset, 100);
    // The erase below removes positions 0 to 9 only, so the list still owns this record and the
    // raw pointer stays valid.
    const LogEntry* kept = all[40].get();

    all.erase(all.begin(), all.begin() + 10);
    const auto added = makeEntries(50);
    all.insert(all.end(), added.begin(), added.end());
    // The hint is where the record should be after ten rows went from the top, 40 - 10 = 30. It is
    // a starting point for the search, and the identity check decides.
    const std::int64_t row = rowOfEntry(all, kept, anchor->row - 10);
    ASSERT_EQ(row, 30);
    auto after = table(before.scrollOffset, 140);
    // Row 30 now starts at 540, so the offset becomes 540 - 100 = 440 and the row shows at 100
    // again. The geometry passed in must already have the new row count, because the result is
    // limited by it.
    after.scrollOffset = scrollOffsetKeepingRow(row, anchor->visualOffset, after);
    EXPECT_DOUBLE_EQ(after.visualOffset(row), 100);

    // Near the top the wanted offset would be negative and is raised to 0.
    EXPECT_DOUBLE_EQ(scrollOffsetKeepingRow(2, 100, after), 0);
}

TEST(RowOfEntry, FindsByIdentityFromAnyHint) {
    const auto rows = makeEntries(20);
    // Hints before the first row and past the last must not break the search or change its result.
    for (const std::int64_t hint : {-1L, 0L, 7L, 19L, 500L}) {
        EXPECT_EQ(rowOfEntry(rows, rows[13].get(), hint), 13) << hint;
        EXPECT_EQ(rowOfEntry(rows, rows[0].get(), hint), 0) << hint;
    }
    // An equal record that is a different object is not found.
    const auto twin = makeEntries(1);
    // Not found is -1, for an unknown record, for null and for an empty list.
    EXPECT_EQ(rowOfEntry(rows, twin[0].get()), -1);
    EXPECT_EQ(rowOfEntry(rows, nullptr), -1);
    EXPECT_EQ(rowOfEntry({}, rows[0].get()), -1);
}

TEST(SelectionRestore, DisplayedAnchorKeepsTheStillDisplayedSelection) {
    const auto all = makeEntries(10);
    const auto displayed = pick(all, {1, 3, 4, 7, 9});
    const auto selected = pick(all, {2, 7, 3}); // 2 is hidden now
    const auto plan = planSelectionRestore(all, displayed, all[4].get(), 4, selected);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->targetRow, 2);
    // Records 7 and 3 are still displayed, at rows 3 and 1, and the rows come back in ascending
    // order whatever the order of the selection. The anchor's own row 2 is the target but is not
    // added to the selection.
    EXPECT_EQ(plan->selectedRows, (std::vector<std::int64_t>{1, 3}));

    // No selected record left: the anchor alone.
    const auto none = planSelectionRestore(all, displayed, all[4].get(), 4, pick(all, {2}));
    // Record 2 is hidden, so nothing of the old selection is left and the anchor's row is selected
    // instead of leaving the table without a selection.
    EXPECT_EQ(none->selectedRows, (std::vector<std::int64_t>{2}));
}

TEST(SelectionRestore, HiddenAnchorMovesToTheNearestDisplayedRecord) {
    const auto all = makeEntries(10);
    struct Case {
        const char* label;
        std::vector<int> displayed;
        std::int64_t anchorIndex;
        std::int64_t expectedRow;
    };
    // Expected rows index the displayed list, not the full one. With records 2 and 6 shown and the
    // anchor at 4, both are two steps away and the newer one wins: record 6, at row 1. Without a
    // usable anchor the last displayed record is the target.
    const Case cases[] = {
        {"newer wins a tie", {2, 6}, 4, 1},    {"older is closer", {3, 6}, 4, 0},
        {"newer is closer", {1, 5}, 4, 1},     {"only older ones", {0, 1}, 9, 1},
        {"only newer ones", {8, 9}, 0, 0},     {"anchor not in all", {1, 5}, -1, 1},
        {"index past the end", {1, 5}, 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto displayed = pick(all, c.displayed);
        // The indices -1 and 10 give a null anchor but are still passed on as they are, so the
        // plan must cope with an index outside the list.
        const auto anchor = c.anchorIndex >= 0 && c.anchorIndex < 10
                                ? all[static_cast<std::size_t>(c.anchorIndex)].get()
                                : nullptr;
        const auto plan =
            planSelectionRestore(all, displayed, anchor, c.anchorIndex, pick(all, {0, 1}));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->targetRow, c.expectedRow);
        // The old selection never carries over to a substitute.
        EXPECT_EQ(plan->selectedRows, (std::vector<std::int64_t>{c.expectedRow}));
    }
    // With nothing displayed there is no row to go to and so no plan.
    EXPECT_FALSE(planSelectionRestore(all, {}, all[3].get(), 3, {}));

    // With fewer than two records in all the last displayed record is the target.
    const auto one = makeEntries(1);
    EXPECT_EQ(planSelectionRestore(one, one, nullptr, 0, {})->targetRow, 0);
}

TEST(RebuildAnchor, PersistentAnchorThenSelection) {
    auto all = makeEntries(30);
    const auto displayed = pick(all, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22});
    const auto g = TableGeometry{18, 12, 36, 90}; // rows 2..6 visible

    // Displayed: measured afresh, wins over the selection.
    auto c = chooseRebuildAnchor(all, displayed, g, all[8].get(), 500, 5);
    ASSERT_TRUE(c.anchor);
    EXPECT_EQ(c.anchor->entry, all[8].get());
    EXPECT_DOUBLE_EQ(c.anchor->visualOffset, 4 * 18 - 36);
    EXPECT_EQ(c.anchor->allIndex, 8);
    EXPECT_EQ(c.measuredPersistentOffset, 4 * 18 - 36);
    EXPECT_FALSE(c.dropPersistentAnchor);

    // Filtered out: the stored offset.
    c = chooseRebuildAnchor(all, displayed, g, all[9].get(), 54, 5);
    ASSERT_TRUE(c.anchor);
    EXPECT_EQ(c.anchor->entry, all[9].get());
    EXPECT_DOUBLE_EQ(c.anchor->visualOffset, 54);
    EXPECT_FALSE(c.measuredPersistentOffset);

    // Trimmed: dropped, and the selected row takes over.
    const auto trimmed = makeEntries(1);
    // This record is not in the full list at all, so the caller is told to forget it. Selected row
    // 5 is a row of the displayed list and leads to record 10, at 90 - 36 = 54.
    c = chooseRebuildAnchor(all, displayed, g, trimmed[0].get(), 54, 5);
    EXPECT_TRUE(c.dropPersistentAnchor);
    ASSERT_TRUE(c.anchor);
    EXPECT_EQ(c.anchor->entry, all[10].get());
    EXPECT_EQ(c.anchor->allIndex, 10);
    EXPECT_DOUBLE_EQ(c.anchor->visualOffset, 5 * 18 - 36);

    // No persistent anchor and no valid selection: none.
    EXPECT_FALSE(chooseRebuildAnchor(all, displayed, g, nullptr, 0, -1).anchor);
    // Rows run from 0 to 11, so 12 is the first invalid one.
    EXPECT_FALSE(chooseRebuildAnchor(all, displayed, g, nullptr, 0, 12).anchor);
}

TEST(RebuildAnchor, HiddenAnchorComesBackToItsHeight) {
    // X (record 20) selected 54 points below the top; a filter hides it, then goes away.
    const auto all = makeEntries(40);
    const LogEntry* x = all[20].get();
    auto g = TableGeometry{18, 40, 20 * 18 - 54, 180};
    double persistentOffset = g.visualOffset(20);

    std::vector<int> odd;
    for (int i = 1; i < 40; i += 2) {
        odd.push_back(i);
    }
    const auto filtered = pick(all, odd);
    auto c = chooseRebuildAnchor(all, all, g, x, persistentOffset, 20);
    ASSERT_TRUE(c.anchor);
    // The function returns the measurement without storing it. The caller has to keep it while the
    // record is on screen, because it cannot be measured once the filter hides the record.
    persistentOffset = *c.measuredPersistentOffset;
    auto plan = planSelectionRestore(all, filtered, x, c.anchor->allIndex, pick(all, {20}));
    ASSERT_TRUE(plan);
    // Records 19 and 21 are equally near to record 20, so the newer one is taken: record 21, at
    // row 10 of the filtered list.
    EXPECT_EQ(filtered[static_cast<std::size_t>(plan->targetRow)].get(), all[21].get());
    EXPECT_EQ(plan->selectedRows, (std::vector<std::int64_t>{plan->targetRow}));
    g = TableGeometry{18, 20, 0, 180};
    // Row 10 starts at 180, so the offset becomes 180 - 54 = 126. That is below the largest offset
    // of 360 - 180, so no clamping disturbs the height.
    g.scrollOffset = scrollOffsetKeepingRow(plan->targetRow, c.anchor->visualOffset, g);
    EXPECT_DOUBLE_EQ(g.visualOffset(plan->targetRow), 54);

    // The user deselects; clearing the filter brings X back, selected, at its old height.
    c = chooseRebuildAnchor(all, filtered, g, x, persistentOffset, -1);
    ASSERT_TRUE(c.anchor);
    EXPECT_FALSE(c.measuredPersistentOffset);
    plan = planSelectionRestore(all, all, x, c.anchor->allIndex, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->targetRow, 20);
    EXPECT_EQ(plan->selectedRows, (std::vector<std::int64_t>{20}));
    g = TableGeometry{18, 40, g.scrollOffset, 180};
    g.scrollOffset = scrollOffsetKeepingRow(20, c.anchor->visualOffset, g);
    EXPECT_DOUBLE_EQ(g.visualOffset(20), 54);
}

TEST(RebuildAnchor, ReassertsOnlyMovesOfMoreThanOnePoint) {
    EXPECT_FALSE(needsAnchorReassert(100, 100));
    // A difference of exactly one point, up or down, is left alone, which keeps rounding from
    // causing endless small corrections.
    EXPECT_FALSE(needsAnchorReassert(101, 100));
    EXPECT_FALSE(needsAnchorReassert(99, 100));
    EXPECT_TRUE(needsAnchorReassert(101.5, 100));
    EXPECT_TRUE(needsAnchorReassert(0, 100));
}

// The search as plainly stated: outward over all, against the set of displayed records.
std::int64_t referenceTarget(const EntryList& all, const EntryList& displayed, std::int64_t a) {
    std::unordered_set<const LogEntry*> shown;
    for (const auto& e : displayed) {
        shown.insert(e.get());
    }
    const auto n = static_cast<std::int64_t>(all.size());
    // The last displayed record is the answer when the search below finds nothing. The displayed
    // list must not be empty, since back() needs an element.
    const LogEntry* target = displayed.back().get();
    if (shown.count(all[static_cast<std::size_t>(a)].get()) != 0) {
        target = all[static_cast<std::size_t>(a)].get();
    } else if (n >= 2) {
        // The distance can reach n - 1, from one end of the list to the other, so the whole list
        // is covered from any start. Newer is tested before older at each distance, which is what
        // gives a tie to the newer record.
        for (std::int64_t d = 1; d <= n - 1; ++d) {
            if (a + d < n && shown.count(all[static_cast<std::size_t>(a + d)].get()) != 0) {
                target = all[static_cast<std::size_t>(a + d)].get();
                break;
            }
            if (a - d >= 0 && shown.count(all[static_cast<std::size_t>(a - d)].get()) != 0) {
                target = all[static_cast<std::size_t>(a - d)].get();
                break;
            }
        }
    }
    return rowOfEntry(displayed, target);
}

TEST(SelectionRestore, AgreesWithTheOutwardSearchOnRandomLists) {
    // The fixed seed gives the same lists on each run, so a round named in a failure can be
    // repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        const int n = 1 + static_cast<int>(random() % 40);
        const auto all = makeEntries(n);
        EntryList displayed;
        // Each record is kept with a chance of one in density, so the lists range from complete
        // ones at 1 to sparse ones at 6, where the search has to go further.
        const unsigned density = 1 + random() % 6;
        for (const auto& e : all) {
            if (random() % density == 0) {
                displayed.push_back(e);
            }
        }
        // An empty view has no target, and the reference search could not handle it.
        if (displayed.empty()) {
            continue;
        }
        const auto a = static_cast<std::int64_t>(random() % static_cast<unsigned>(n));
        const auto plan =
            planSelectionRestore(all, displayed, all[static_cast<std::size_t>(a)].get(), a, {});
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->targetRow, referenceTarget(all, displayed, a))
            << "round " << round << " n " << n << " a " << a;
    }
}

} // namespace
} // namespace driftwell::presentation
