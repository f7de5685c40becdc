/*
 * Checks that a log line read in place through LineRecord gives the same answers as the LogEntry
 * built from it. The first test compares field by field, the second runs random quick filters and
 * hidden levels over both forms, and the third fixes when a chain's predicate can work without
 * records. A predicate reflects the chain's settings when it is made, so the tests make a new one
 * after each change.
 */
#include "model/line_record.h"

#include "model/filter_chain.h"
#include "model/filter_condition.h"
#include "model/filter_group.h"
#include "model/log_entry.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

// Lines of every form, with what a record makes of their edges: a bracketed app, white space
// and a line terminator before the end, an empty message, text in no known form, characters
// outside ASCII and the ones whose lower case is special.
const std::vector<std::string> kLines = {
    "01-02 03:04:05.678  1234  5678 D MyTag   : hello world",
    "01-02 03:04:05.679  1234  5679 I ActivityManager [system_server]: Start proc",
    "01-02 03:04:05.680   100   101 E Net: request timeout\r",
    "01-02 03:04:05.681   100   102 W ActivityTaskManager: slow \xC3\xA9vent  ",
    "01-02 03:04:05.682     0     0 V Zero: ",
    "01-02 03:04:05.683     7     8 F T:  a:b ",
    "01-02 03:04:05.684     7     8 E \xE7\x94\xA8\xE6\x88\xB7: \xE7\x99\xBB\xE5\xBD\x95 OK",
    "01-02 03:04:05.685     7     8 W \xC4\xB0stanbul: \xE2\x84\xAA"
    "elvin \xCE\xA3",
    "01-02 03:04:05.686     7     8 I Tag [\xC3\xA9-app]: \xF0\x9F\x9A\x80 launch",
    "not a logcat line",
    "01-02 03:04:05.687     7     8 X Tag: an unknown level",
    "\xCE\xA3 in no known form",
};

// Text in no known form must still yield a record, so the comparison covers unparsed lines as
// well.
TEST(LineRecordTest, ReadsEveryFieldAsTheRecordOfTheLine) {
    for (const std::string& line : kLines) {
        SCOPED_TRACE(line);
        const LogEntryPtr entry = LogEntry::entryFromLogcatLine(line);
        ASSERT_TRUE(entry);
        const LineRecord view(line, parseLogcatLine(line));
        EXPECT_EQ(view.timestamp(), entry->timestamp());
        EXPECT_EQ(view.app(), entry->app());
        EXPECT_EQ(view.pid(), entry->pid());
        EXPECT_EQ(view.tid(), entry->tid());
        EXPECT_EQ(view.tag(), entry->tag());
        EXPECT_EQ(view.level(), entry->level());
        EXPECT_EQ(view.message(), entry->message());
        EXPECT_EQ(view.rawLine(), entry->rawLine());
        EXPECT_EQ(view.rawLineIsAscii(), entry->rawLineIsAscii());
        EXPECT_EQ(view.rawLineHasSpecialCase(), entry->rawLineHasSpecialCase());
    }
}

// The chain's test of a line against its test of the line's record, on generated quick
// filters and hidden levels.
TEST(LineRecordTest, ChainTestsALineAsItsRecord) {
    // Pieces are joined at random, so the filter text often has unbalanced parentheses or a prefix
    // without a value; both forms must agree on those too. "kelvin" is aimed at the line that
    // spells it with the Kelvin sign, whose lower case is a plain k.
    const std::vector<std::string> pieces = {
        "level:", "E",    "W",        "d",    "ew",       " ",        " || ",    "(",
        ")",      "tag:", "msg:",     "app:", "pid:1234", "tid:8",    "timeout", "kelvin",
        "i",      "k",    "\xC3\xA9", "ok",   "\xCE\xA3", "\xCF\x83", "hello",   "\xE7\x94\xA8"};
    const std::vector<std::string> levels = {"V", "D", "I", "W", "E", "F", "X"};
    // Built once and kept in the order of kLines, so index k names the same line in both lists.
    std::vector<LogEntryPtr> records;
    for (const std::string& line : kLines) {
        records.push_back(LogEntry::entryFromLogcatLine(line));
    }
    FilterChain chain;
    // The fixed seed repeats the same filters on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    int passed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::set<std::string> disabled;
        for (const std::string& level : levels) {
            if (random() % 6 == 0) {
                disabled.insert(level);
            }
        }
        chain.setDisabledLevels(disabled);
        std::string text;
        // Zero to five pieces; zero leaves the quick filter empty, so just the hidden levels
        // decide.
        for (int k = static_cast<int>(random() % 6); k > 0; --k) {
            text += pieces[random() % pieces.size()];
        }
        chain.setGlobalFilterText(text);
        const FilterChain::Predicate predicate = chain.makePredicate();
        // This chain has no library, so quick text and hidden levels alone must not require
        // records.
        ASSERT_TRUE(predicate.readsLinesWithoutRecords());
        for (std::size_t k = 0; k < kLines.size(); ++k) {
            const bool expected = predicate(*records[k]);
            passed += expected;
            ASSERT_EQ(predicate(LineRecord(kLines[k], parseLogcatLine(kLines[k]))), expected)
                << "'" << text << "' on " << kLines[k];
        }
    }
    // Agreement would mean little if nearly everything were rejected. Of 20000 rounds over 12
    // lines, 240000 tests in all, more than 1000 must pass.
    EXPECT_GT(passed, 1000);
}

TEST(LineRecordTest, SavedFiltersNeedRecords) {
    // Declared before the chain, which takes its address, so the list outlives it.
    FilterList library;
    auto saved = FilterGroup::groupWithName("Net");
    saved->children().push_back(FilterCondition::conditionWithField("tag", "Net"));
    library.push_back(saved);
    FilterChain chain(&library);
    chain.setGlobalFilterText("timeout");
    // A saved filter that is in the library but not selected does not force records.
    EXPECT_TRUE(chain.makePredicate().readsLinesWithoutRecords());
    chain.setSelectedFilterIndex(0);
    EXPECT_FALSE(chain.makePredicate().readsLinesWithoutRecords());
    chain.setSelectedFilterIndex(-1);
    // Added with nothing selected, yet records are needed afterwards: unlike "Net", this group
    // takes effect without being chosen. The chain is not told about the change, so the new
    // predicate has to pick it up from the list itself.
    auto exclusion = FilterGroup::groupWithName("~exclusion", kCombinationOr);
    exclusion->children().push_back(FilterCondition::conditionWithField("tag", "chatty"));
    library.push_back(exclusion);
    EXPECT_FALSE(chain.makePredicate().readsLinesWithoutRecords());
}

} // namespace
} // namespace driftwell::model
