#include "model/log_entry.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace driftwell::model {
namespace {

struct LineCase {
    const char* line;
    const char* timestamp;
    const char* pid;
    const char* tid;
    const char* level;
    const char* tag;
    const char* app;
    const char* message;
};

// A record that did not parse: everything empty but the message, which is the whole line.
constexpr const char* kFallback = nullptr;

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, GivesTheFields) {
    const LineCase& c = GetParam();
    const LogEntryPtr e = LogEntry::entryFromLogcatLine(c.line);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rawLine(), c.line);
    EXPECT_EQ(e->note(), "");
    if (c.timestamp == kFallback) {
        EXPECT_EQ(e->timestamp(), "");
        EXPECT_EQ(e->pid(), "");
        EXPECT_EQ(e->tid(), "");
        EXPECT_EQ(e->level(), "");
        EXPECT_EQ(e->tag(), "");
        EXPECT_EQ(e->app(), "");
        EXPECT_EQ(e->message(), c.line);
        return;
    }
    EXPECT_EQ(e->timestamp(), c.timestamp);
    EXPECT_EQ(e->pid(), c.pid);
    EXPECT_EQ(e->tid(), c.tid);
    EXPECT_EQ(e->level(), c.level);
    EXPECT_EQ(e->tag(), c.tag);
    EXPECT_EQ(e->app(), c.app);
    EXPECT_EQ(e->message(), c.message);
}

constexpr const char* TS = "01-02 03:04:05.678";
#define LINE(rest) "01-02 03:04:05.678  1234  5678 " rest

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(
        LineCase{LINE("D MyTag   : hello world"), TS, "1234", "5678", "D", "MyTag", "", "hello world"},
        LineCase{LINE("I ActivityManager [system_server]: Start proc"), TS, "1234", "5678", "I",
                 "ActivityManager", "system_server", "Start proc"},
        // A live message that begins with a bracketed word reads as the bracketed form.
        LineCase{LINE("D MyTag   : [main]: started"), TS, "1234", "5678", "D", "MyTag   :", "main", "started"},
        // An empty tag: the white space gives back one blank.
        LineCase{LINE("D         : msg"), TS, "1234", "5678", "D", " ", "", "msg"},
        LineCase{LINE("D My Tag: a: b"), TS, "1234", "5678", "D", "My Tag", "", "a: b"},
        LineCase{LINE("D MyTag   : "), TS, "1234", "5678", "D", "MyTag", "", ""},
        // A carriage return at the end stays out of the message (but in the raw line).
        LineCase{LINE("W Tag: text\r"), TS, "1234", "5678", "W", "Tag", "", "text"},
        LineCase{LINE("E Tag: text\r\n"), TS, "1234", "5678", "E", "Tag", "", "text"},
        // White space other than blanks separates fields too.
        LineCase{"01-02\t03:04:05.678\xC2\xA0" "1\xE3\x80\x80" "2 F T: m", "01-02\t03:04:05.678", "1",
                 "2", "F", "T", "", "m"},
        // Any decimal digit counts (here Arabic-Indic digits in the pid).
        LineCase{"01-02 03:04:05.678 \xD9\xA1\xD9\xA2 3 V T: m", TS, "\xD9\xA1\xD9\xA2", "3", "V", "T", "", "m"},
        LineCase{LINE("I Tag [a]b]: x"), TS, "1234", "5678", "I", "Tag", "a]b", "x"},
        LineCase{"   ", kFallback, "", "", "", "", "", ""},
        LineCase{LINE("D MyTag   :"), kFallback, "", "", "", "", "", ""},
        LineCase{LINE("D MyTag:hi"), kFallback, "", "", "", "", "", ""},
        LineCase{LINE("d MyTag   : hi"), kFallback, "", "", "", "", "", ""},
        LineCase{" " LINE("D MyTag   : hi"), kFallback, "", "", "", "", "", ""},
        LineCase{"--------- beginning of main", kFallback, "", "", "", "", "", ""},
        LineCase{"2024-01-02 03:04:05.678  1234  5678 D T: m", kFallback, "", "", "", "", "", ""},
        LineCase{"01-02 03:04:05.678123  1234  5678 D T: m", kFallback, "", "", "", "", "", ""},
        // "." stops at a line separator inside the message, and "$" does not hold there.
        LineCase{LINE("D T: a\xE2\x80\xA8" "b"), kFallback, "", "", "", "", "", ""}));

TEST(LogEntry, EmptyLineGivesNoRecord) { EXPECT_FALSE(LogEntry::entryFromLogcatLine("")); }

TEST(LogEntry, RecordsAreComparedByIdentity) {
    const auto a = LogEntry::entryFromLogcatLine(LINE("D T: same"));
    const auto b = LogEntry::entryFromLogcatLine(LINE("D T: same"));
    const LogEntryPtr aliasOfA = a;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == aliasOfA);
    std::unordered_set<LogEntryPtr> set{a, b, aliasOfA};
    EXPECT_EQ(set.size(), 2u);
}

TEST(LogEntry, AppAndNoteChangeIndependently) {
    const auto e = LogEntry::entryFromLogcatLine(LINE("I Tag [from.line]: x"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->app(), "from.line");
    e->setNote("first note");
    EXPECT_EQ(e->app(), "from.line");
    e->setApp(std::string("com.example.app"));
    EXPECT_EQ(e->app(), "com.example.app");
    EXPECT_EQ(e->note(), "first note");
    e->setNote("");
    e->setApp(internAppName("system_server"));
    EXPECT_EQ(e->app(), "system_server");
    EXPECT_EQ(e->note(), "");
    EXPECT_EQ(e->message(), "x"); // fields from the line are untouched
}

TEST(LogEntry, InternedNamesAreShared) {
    EXPECT_EQ(internAppName("com.example"), internAppName(std::string("com.") + "example"));
    EXPECT_NE(internAppName("a"), internAppName("b"));
}

TEST(LogEntry, DescriptionFormat) {
    const auto e = LogEntry::entryFromLogcatLine(LINE("D MyTag   : hello"));
    EXPECT_EQ(e->description(), "[01-02 03:04:05.678] D MyTag/1234(5678): hello");
}

TEST(LogEntry, LongPrefixesKeepTheirFields) {
    // Field offsets beyond the compact layout's range (a tag longer than 64 KiB).
    const std::string tag(70000, 't');
    const std::string line = std::string(LINE("E ")) + tag + ": the message";
    const auto e = LogEntry::entryFromLogcatLine(line);
    EXPECT_EQ(e->tag(), tag);
    EXPECT_EQ(e->message(), "the message");
    EXPECT_EQ(e->pid(), "1234");
    const std::string spaced = std::string("01-02") + std::string(300, ' ') + "03:04:05.678 1 2 I T: m";
    const auto f = LogEntry::entryFromLogcatLine(spaced);
    EXPECT_EQ(f->level(), "I");
    EXPECT_EQ(f->timestamp(), spaced.substr(0, 5 + 300 + 12));
}

TEST(LogEntry, AsciiFlag) {
    EXPECT_TRUE(LogEntry::entryFromLogcatLine(LINE("D T: plain"))->rawLineIsAscii());
    EXPECT_FALSE(LogEntry::entryFromLogcatLine(LINE("D T: caf\xC3\xA9"))->rawLineIsAscii());
}

} // namespace
} // namespace driftwell::model
