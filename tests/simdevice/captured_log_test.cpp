/*
 * Checks how a captured log is split into records, the section headers before them and their
 * playing times. The first test runs one text with awkward time stamps through a table of expected
 * results; the second covers input without records, a file that cannot be read and a capture of a
 * single line.
 */
#include "captured_log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using driftwell::simdevice::CapturedLog;

namespace {

TEST(CapturedLogTest, RecordsSectionsAndPaceFromTheTimeStamps) {
    const auto log = CapturedLog::fromText(
        "--------- beginning of main\n"
        "12-31 23:59:59.900  100  100 I Boot    : first\n"
        "\n"
        "12-31 23:59:59.950  100  101 D 日志    : 用户登录成功 🚀\n"
        "--------- beginning of crash\n"
        "--------- beginning of system\n"
        "12-31 23:59:59.940  100  101 E Back    : a step back counts as no pause\r\n"
        "not a threadtime line: keeps its predecessor's time\n"
        "12-31 23:59:59.990  100  100 W Late    : 50 ms after the step back\n"
        "01-01 00:00:30.000  100  100 W Year    : a pause of 30 s, played as 10 s\n"
        "01-01 00:00:31.000  100  100 F Last    : no line feed at the end");
    ASSERT_TRUE(log);
    struct Expected {
        const char* record;
        const char* sections;
        std::int64_t offset;
    };
    // Offsets add up the pauses between neighbours. The step from .950 back to .940 adds nothing,
    // but .940 becomes the new base, so .990 comes 50 ms later, at 100. Section headers are joined
    // in order and belong to the next record; the blank line yields none, and a carriage return
    // stays in the record.
    const Expected expected[] = {
        {"12-31 23:59:59.900  100  100 I Boot    : first", "--------- beginning of main\n", 0},
        {"12-31 23:59:59.950  100  101 D 日志    : 用户登录成功 🚀", "", 50},
        {"12-31 23:59:59.940  100  101 E Back    : a step back counts as no pause\r",
         "--------- beginning of crash\n--------- beginning of system\n", 50},
        {"not a threadtime line: keeps its predecessor's time", "", 50},
        {"12-31 23:59:59.990  100  100 W Late    : 50 ms after the step back", "", 100},
        {"01-01 00:00:30.000  100  100 W Year    : a pause of 30 s, played as 10 s", "",
         100 + CapturedLog::kMaxPauseMillis},
        {"01-01 00:00:31.000  100  100 F Last    : no line feed at the end", "",
         1100 + CapturedLog::kMaxPauseMillis},
    };
    // Must stop the test on a mismatch, since the loop uses the log's size to index the table.
    ASSERT_EQ(log->size(), std::size(expected));
    for (std::size_t i = 0; i < log->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log->record(i), expected[i].record);
        EXPECT_EQ(log->sectionsBefore(i), expected[i].sections);
        EXPECT_EQ(log->offsetMillis(i), expected[i].offset);
    }
    // One more mean pause before the next pass begins.
    const std::int64_t last = log->offsetMillis(6);
    // Seven records have six pauses between them. With the cap at 10 s, last is 11100, the mean
    // 1850 and the loop 12950 ms.
    EXPECT_EQ(log->loopMillis(), last + last / 6);
}

TEST(CapturedLogTest, RefusesAFileWithoutRecords) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"empty", ""}, {"sections only", "--------- beginning of main\n\n\n"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CapturedLog::fromText(c.text, &error)) << c.name;
        EXPECT_EQ(error, "no log lines") << c.name;
    }
    std::string error;
    EXPECT_FALSE(CapturedLog::readFile("/no/such/capture.log", &error));
    EXPECT_NE(error.find("/no/such/capture.log"), std::string::npos) << error;

    driftwell::support::TempDir dir;
    // A line without a time stamp is enough to make a record.
    const auto one = CapturedLog::readFile(dir.writeFile("one.log", "x\n"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    // There is no pause to average here, and a length of 0 would let a loop repeat without time
    // moving on.
    EXPECT_EQ(one->loopMillis(), 1) << "a single record still takes time to loop";
}

} // namespace
