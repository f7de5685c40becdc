#include "presentation/log_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driftwell::presentation {
namespace {

using model::LogEntry;
using model::LogEntryPtr;

LogEntryPtr line(const std::string& pid, const std::string& tid, char level, const std::string& tag,
                 const std::string& message) {
    return LogEntry::entryFromLogcatLine("12-18 09:40:40.101  " + pid + "  " + tid + " " + level +
                                         " " + tag + ": " + message);
}

TEST(SearchMatcher, SearchesFiveFieldsIgnoringCase) {
    auto entry = line("4321", "4399", 'E', "NetWorker", "Connection RESET by peer");
    entry->setApp("com.example.notes");
    entry->setNote("flagged by hand");
    struct Case {
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"reset by", true}, // message, spaces included
        {"CONNECTION", true},
        {"networker", true},     // tag
        {"Example.Notes", true}, // app
        {"432", true},           // pid
        {"4399", true},          // tid
        {"E", true},             // the "e" of the message, not the level
        {"flagged", false},      // the note is not searched
        {"09:40", false},        // nor the time stamp
        {"reset  by", false},    // one substring, not words
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SearchMatcher(c.text).matches(*entry), c.matches);
    }
    // The level letter alone does not make a match.
    const auto quiet = line("1", "2", 'W', "x", "quiet");
    EXPECT_FALSE(SearchMatcher("w").matches(*quiet));
    // Case mapping beyond ASCII.
    const auto accented = line("1", "2", 'I', "x", "ÉCOLE ouverte");
    EXPECT_TRUE(SearchMatcher("école").matches(*accented));
}

class LogSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Matches of "err" at rows 1, 3 and 6.
        const char* messages[] = {"ok", "an ERROR", "fine",    "err again",
                                  "ok", "ok",       "Errno 5", "ok"};
        for (const char* m : messages) {
            rows_.push_back(line("100", "101", 'I', "Tag", m));
        }
    }
    EntryList rows_;
    LogSearch search_;
};

TEST_F(LogSearchTest, TypingSelectsTheFirstMatchFromTheTop) {
    const auto step = search_.setText("err", rows_);
    EXPECT_EQ(step.selectRow, 1);
    EXPECT_EQ(step.status, "1 of 3");
    // Each keystroke starts again from the top.
    search_.next(rows_);
    EXPECT_EQ(search_.setText("erro", rows_).selectRow, 1);
    EXPECT_EQ(search_.searchCurrentIndex(), 1);
}

TEST_F(LogSearchTest, NextAndPreviousWrapAround) {
    search_.setText("err", rows_);
    std::vector<std::pair<std::int64_t, std::string>> seen;
    for (int i = 0; i < 4; ++i) {
        const auto s = search_.next(rows_);
        seen.emplace_back(s.selectRow, s.status);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::string>>{
                        {3, "2 of 3"}, {6, "3 of 3"}, {1, "1 of 3"}, {3, "2 of 3"}}));

    // Previous right after typing wraps to the last match.
    search_.setText("err", rows_);
    EXPECT_EQ(search_.previous(rows_).selectRow, 6);
    EXPECT_EQ(search_.previous(rows_).selectRow, 3);
    EXPECT_EQ(search_.previous(rows_).selectRow, 1);
    const auto wrapped = search_.previous(rows_);
    EXPECT_EQ(wrapped.selectRow, 6);
    EXPECT_EQ(wrapped.status, "3 of 3");
}

TEST_F(LogSearchTest, SingleMatchStaysSelectedBothWays) {
    search_.setText("again", rows_);
    for (const bool forward : {true, false, true}) {
        const auto s = forward ? search_.next(rows_) : search_.previous(rows_);
        EXPECT_EQ(s.selectRow, 3);
        EXPECT_EQ(s.status, "1 of 1");
    }
}

TEST_F(LogSearchTest, MissesEmptyTextAndEmptyLists) {
    const auto miss = search_.setText("absent", rows_);
    EXPECT_EQ(miss.selectRow, -1);
    EXPECT_EQ(miss.status, "No matches");
    EXPECT_EQ(search_.searchCurrentIndex(), -1);

    // No rows: "No matches" both ways, and the current row is kept.
    search_.setText("err", rows_);
    search_.next(rows_);
    EXPECT_EQ(search_.next({}).status, "No matches");
    EXPECT_EQ(search_.previous({}).status, "No matches");
    EXPECT_EQ(search_.searchCurrentIndex(), 3);

    // Clearing the field: empty status, no selection change, and steps do nothing.
    const auto cleared = search_.setText("", rows_);
    EXPECT_EQ(cleared.selectRow, -1);
    EXPECT_EQ(cleared.status, "");
    EXPECT_EQ(search_.next(rows_).status, "");
    EXPECT_EQ(search_.next(rows_).selectRow, -1);
    EXPECT_EQ(search_.statusText(rows_), "");
}

TEST_F(LogSearchTest, CurrentRowIsAPlainPositionAcrossListChanges) {
    search_.setText("err", rows_);
    search_.next(rows_);
    search_.next(rows_); // row 6
    ASSERT_EQ(search_.searchCurrentIndex(), 6);

    // The list shrinks below the current row: Next starts again at row 0.
    EntryList shorter(rows_.begin(), rows_.begin() + 4);
    EXPECT_EQ(search_.next(shorter).selectRow, 1);

    // Previous from a row past the end starts below it, taken modulo the row count (5 -> 1).
    search_.setText("err", rows_);
    search_.next(rows_);
    search_.next(rows_);
    EXPECT_EQ(search_.previous(shorter).selectRow, 1);

    // Appending rows leaves the position alone; the count follows the rows.
    search_.setText("err", rows_);
    search_.next(rows_);
    EntryList longer = rows_;
    longer.push_back(line("1", "2", 'E', "x", "err late"));
    EXPECT_EQ(search_.statusText(longer), "2 of 4");
    EXPECT_EQ(search_.next(longer).selectRow, 6);
    EXPECT_EQ(search_.next(longer).status, "4 of 4");
}

} // namespace
} // namespace driftwell::presentation
