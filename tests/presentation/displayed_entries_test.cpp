/*
 * Runs DisplayedEntries, which maps displayed rows to indexes in a list of all records, next to a
 * simple vector of those indexes. Random steps change the record list, the object under test and
 * the vector together, and after each step every row is compared, along with one reverse lookup.
 * The object is given the list once and afterwards only indexes, so the list must outlive it and
 * each change to the list must be reported to it. A second test covers lookups that find no row.
 */
#include "presentation/displayed_entries.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace driftwell::presentation {
namespace {

using model::LogEntry;
using model::LogEntryPtr;

LogEntryPtr record(int n) {
    return LogEntry::entryFromLogcatLine("01-02 03:04:05.678  1  2 I T: m" + std::to_string(n));
}

// The displayed list against a plain list of store positions, through appends that pass or
// not, trims of the oldest records, rebuilds and clears; from a position count just short of
// 2^32, so that the positions wrap on the way.
TEST(DisplayedEntries, AgreesWithAPlainListOfPositions) {
    // The second start is 256 short of 2^32, a distance soon covered by appends of up to 40
    // records a step.
    for (const std::uint32_t startTrimmed : {0u, 0xFFFFFF00u}) {
        std::mt19937 rng(5);
        auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        EntryList all;
        DisplayedEntries displayed(all);
        displayed.storeTrimmed(startTrimmed); // as after that many records came and went
        std::vector<std::size_t> model;
        int next = 0;
        int passPercent = 100;
        auto consecutive = [&] {
            // The indexes strictly ascend, so first and last settle it: {4, 5, 6} spans 2 and has
            // three entries, while {4, 6} spans 2 with only two. An empty list counts as
            // consecutive.
            return model.empty() || model.back() - model.front() == model.size() - 1;
        };
        for (int step = 0; step < 3000; ++step) {
            // Values 95 to 98 change nothing, and a trim drawn while the list is empty falls
            // through to the rebuild, which then has nothing to add.
            const int op = roll(100);
            if (op < 5) {
                passPercent = std::vector<int>{100, 97, 50, 0}[static_cast<std::size_t>(roll(4))];
            } else if (op < 60) {
                const int count = 1 + roll(40);
                for (int k = 0; k < count; ++k) {
                    all.push_back(record(next++));
                    if (roll(100) < passPercent) {
                        displayed.append(all.size() - 1);
                        model.push_back(all.size() - 1);
                    }
                }
            } else if (op < 65) {
                // Every new record shown at once.
                const std::size_t from = all.size();
                // May be zero, so an empty range has to be accepted and leave the rows as they
                // were.
                const int count = roll(30);
                for (int k = 0; k < count; ++k) {
                    all.push_back(record(next++));
                }
                displayed.appendAllFrom(from, all.size());
                for (std::size_t i = from; i < all.size(); ++i) {
                    model.push_back(i);
                }
            } else if (op < 85 && !all.empty()) {
                const std::size_t count =
                    1 + static_cast<std::size_t>(roll(static_cast<int>(all.size())));
                // With rows at {1, 4, 6} and 5 records trimmed, two rows go and the last one moves
                // to index 1.
                std::size_t expectedRows = 0;
                std::vector<std::size_t> kept;
                for (const std::size_t i : model) {
                    if (i < count) {
                        ++expectedRows;
                    } else {
                        kept.push_back(i - count);
                    }
                }
                // The trim is announced before the records are erased, and no row is read until
                // both are done.
                ASSERT_EQ(displayed.storeTrimmed(count), expectedRows);
                all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
                model = kept;
            } else if (op < 95) {
                displayed.clear();
                model.clear();
                for (std::size_t i = 0; i < all.size(); ++i) {
                    if (roll(100) < passPercent) {
                        displayed.append(i);
                        model.push_back(i);
                    }
                }
            } else if (op == 99) {
                all.clear();
                // Goes with emptying the record list itself, whereas clear() above drops the rows
                // and keeps the records.
                displayed.reset();
                model.clear();
            }

            ASSERT_EQ(displayed.size(), model.size()) << "step " << step;
            // Must turn true again when a trim removes the gap: {1, 4, 5} trimmed by 2 becomes {2,
            // 3}.
            ASSERT_EQ(displayed.ranged(), consecutive()) << "step " << step;
            for (std::size_t row = 0; row < model.size(); ++row) {
                ASSERT_EQ(displayed.allIndexOfRow(row), model[row]) << "step " << step;
                ASSERT_EQ(displayed[row], all[model[row]]);
            }
            if (!all.empty()) {
                const auto probe = static_cast<std::size_t>(roll(static_cast<int>(all.size())));
                std::optional<std::size_t> expectedRow;
                for (std::size_t row = 0; row < model.size(); ++row) {
                    if (model[row] == probe) {
                        expectedRow = row;
                    }
                }
                ASSERT_EQ(displayed.rowOfAllIndex(probe), expectedRow) << "step " << step;
                ASSERT_EQ(displayed.rowOf(all[probe].get()), expectedRow) << "step " << step;
            }
        }
    }
}

TEST(DisplayedEntries, RowsOfRecordsOutsideItAreNone) {
    EntryList all{record(0), record(1), record(2)};
    DisplayedEntries displayed(all);
    const LogEntryPtr stranger = record(9);
    EXPECT_EQ(displayed.rowOf(all[0].get()), std::nullopt); // nothing shown yet
    displayed.append(1);
    EXPECT_EQ(displayed.rowOf(stranger.get()), std::nullopt);
    EXPECT_EQ(displayed.rowOf(nullptr), std::nullopt);
    EXPECT_EQ(displayed.rowOf(all[0].get()), std::nullopt);
    EXPECT_EQ(displayed.rowOf(all[1].get()), 0u);
    EXPECT_EQ(displayed.rowOfAllIndex(2), std::nullopt);
    // Row lists built from different sources are equal when they hold the same records.
    EXPECT_EQ(EntryRows(displayed), EntryRows(EntryList{all[1]}));
    EXPECT_FALSE(EntryRows(displayed) == EntryRows(EntryList{all[2]}));
    EXPECT_TRUE(EntryRows().empty());
}

} // namespace
} // namespace driftwell::presentation
