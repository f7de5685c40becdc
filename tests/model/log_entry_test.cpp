#include "model/log_entry.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <thread>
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
        LineCase{LINE("D MyTag   : hello world"), TS, "1234", "5678", "D", "MyTag", "",
                 "hello world"},
        LineCase{LINE("I ActivityManager [system_server]: Start proc"), TS, "1234", "5678", "I",
                 "ActivityManager", "system_server", "Start proc"},
        // A live message that begins with a bracketed word reads as the bracketed form.
        LineCase{LINE("D MyTag   : [main]: started"), TS, "1234", "5678", "D", "MyTag   :", "main",
                 "started"},
        // An empty tag: the white space gives back one blank.
        LineCase{LINE("D         : msg"), TS, "1234", "5678", "D", " ", "", "msg"},
        LineCase{LINE("D My Tag: a: b"), TS, "1234", "5678", "D", "My Tag", "", "a: b"},
        LineCase{LINE("D MyTag   : "), TS, "1234", "5678", "D", "MyTag", "", ""},
        // A carriage return at the end stays out of the message (but in the raw line).
        LineCase{LINE("W Tag: text\r"), TS, "1234", "5678", "W", "Tag", "", "text"},
        LineCase{LINE("E Tag: text\r\n"), TS, "1234", "5678", "E", "Tag", "", "text"},
        // White space other than blanks separates fields too.
        LineCase{"01-02\t03:04:05.678\xC2\xA0"
                 "1\xE3\x80\x80"
                 "2 F T: m",
                 "01-02\t03:04:05.678", "1", "2", "F", "T", "", "m"},
        // Any decimal digit counts (here Arabic-Indic digits in the pid).
        LineCase{"01-02 03:04:05.678 \xD9\xA1\xD9\xA2 3 V T: m", TS, "\xD9\xA1\xD9\xA2", "3", "V",
                 "T", "", "m"},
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
        LineCase{LINE("D T: a\xE2\x80\xA8"
                      "b"),
                 kFallback, "", "", "", "", "", ""}));

TEST(LogEntry, EmptyLineGivesNoRecord) {
    EXPECT_FALSE(LogEntry::entryFromLogcatLine(""));
}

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
    const std::string spaced =
        std::string("01-02") + std::string(300, ' ') + "03:04:05.678 1 2 I T: m";
    const auto f = LogEntry::entryFromLogcatLine(spaced);
    EXPECT_EQ(f->level(), "I");
    EXPECT_EQ(f->timestamp(), spaced.substr(0, 5 + 300 + 12));
}

TEST(LogEntry, LinesBeyondTwentyFourBitsOfLengthKeepThem) {
    // Lines far beyond a block, past 24 bits of length.
    for (const std::size_t extra : {std::size_t{0xFFFFFF}, std::size_t{0x1000020}}) {
        const std::string line = std::string(LINE("W Big: ")) + std::string(extra, 'q') + "!";
        const auto e = LogEntry::entryFromLogcatLine(line);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rawLine().size(), line.size());
        EXPECT_EQ(e->rawLine(), line);
        EXPECT_EQ(e->tag(), "Big");
        EXPECT_EQ(e->message().size(), extra + 1);
        EXPECT_EQ(e->message().back(), '!');
        e->setApp("big.app");
        EXPECT_EQ(e->app(), "big.app");
    }
}

TEST(LogEntry, AsciiFlag) {
    EXPECT_TRUE(LogEntry::entryFromLogcatLine(LINE("D T: plain"))->rawLineIsAscii());
    EXPECT_FALSE(LogEntry::entryFromLogcatLine(LINE("D T: caf\xC3\xA9"))->rawLineIsAscii());
}

// Records live in shared blocks; a store appends, trims from the oldest and clears, a panel
// holds some records past that, and notes are edited in place. Checked against a plain model
// of the same operations: every record still reachable reads as it was written, and the blocks
// go once nothing in them is held.
TEST(RecordBlocks, AppendTrimHoldAndClearAgreeWithAPlainModel) {
    struct Expected {
        std::string line;
        std::string note;
        std::string app;
    };
    std::mt19937 rng(11);
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto makeLine = [&](int i) {
        std::string line = "01-02 03:04:05.678  " + std::to_string(100 + i % 900) + "  7 I Tag: m" +
                           std::to_string(i);
        if (roll(200) == 0) {
            line +=
                std::string(static_cast<std::size_t>(100000 + roll(1200000)), 'x'); // a huge one
        }
        return line;
    };
    const std::size_t blocksBefore = liveRecordBlocks();
    {
        std::deque<LogEntryPtr> store;
        std::deque<Expected> model;
        std::map<int, std::pair<LogEntryPtr, Expected>> held;
        int next = 0;
        auto check = [&](const LogEntryPtr& entry, const Expected& expected) {
            ASSERT_EQ(entry->rawLine(), expected.line);
            ASSERT_EQ(entry->note(), expected.note);
            ASSERT_EQ(entry->app(), expected.app);
            ASSERT_EQ(entry->message().substr(0, 1), "m");
        };
        for (int step = 0; step < 20000; ++step) {
            const int op = roll(100);
            if (op < 70) {
                const std::string line = makeLine(next++);
                store.push_back(LogEntry::entryFromLogcatLine(line));
                model.push_back({line, "", ""});
            } else if (op < 80 && !store.empty()) {
                const std::size_t count = std::min<std::size_t>(store.size(), 1 + roll(500));
                store.erase(store.begin(), store.begin() + static_cast<long>(count));
                model.erase(model.begin(), model.begin() + static_cast<long>(count));
            } else if (op < 88 && !store.empty()) {
                const auto at = static_cast<std::size_t>(roll(static_cast<int>(store.size())));
                held[next + step] = {store[at], model[at]};
            } else if (op < 93 && !store.empty()) {
                const auto at = static_cast<std::size_t>(roll(static_cast<int>(store.size())));
                model[at].note = "note " + std::to_string(step);
                store[at]->setNote(model[at].note);
                for (auto& [key, pair] : held) {
                    if (pair.first == store[at]) {
                        pair.second.note = model[at].note;
                    }
                }
            } else if (op < 95 && !store.empty()) {
                // Records of every length sit byte to byte: an app set on one touches no other.
                const auto at = static_cast<std::size_t>(roll(static_cast<int>(store.size())));
                model[at].app = "app." + std::to_string(roll(40));
                store[at]->setApp(model[at].app);
                for (auto& [key, pair] : held) {
                    if (pair.first == store[at]) {
                        pair.second.app = model[at].app;
                    }
                }
            } else if (op < 97 && !held.empty()) {
                held.erase(held.begin());
            } else if (op == 99) {
                store.clear();
                model.clear();
            }
        }
        ASSERT_EQ(store.size(), model.size());
        for (std::size_t k = 0; k < store.size(); ++k) {
            check(store[k], model[k]);
        }
        for (const auto& [key, pair] : held) {
            check(pair.first, pair.second);
        }

        // One held record keeps its block, and only that one, after the store is cleared.
        ASSERT_FALSE(store.empty());
        const LogEntryPtr kept = store.front();
        const Expected keptExpected = model.front();
        store.clear();
        held.clear();
        EXPECT_LE(liveRecordBlocks(), blocksBefore + 2); // kept's and the one being filled
        check(kept, keptExpected);
    }
    EXPECT_LE(liveRecordBlocks(), blocksBefore + 1); // only the one being filled
}

TEST(RecordBlocks, RecordsMadeOnAnotherThreadOutliveIt) {
    const std::size_t blocksBefore = liveRecordBlocks();
    std::vector<LogEntryPtr> made;
    std::thread([&] {
        for (int i = 0; i < 20000; ++i) {
            made.push_back(LogEntry::entryFromLogcatLine("01-02 03:04:05.678 1 2 W T: line " +
                                                         std::to_string(i)));
        }
    }).join();
    EXPECT_GT(liveRecordBlocks(), blocksBefore);
    for (int i = 0; i < 20000; i += 997) {
        EXPECT_EQ(made[static_cast<std::size_t>(i)]->message(), "line " + std::to_string(i));
    }
    made.clear();
    EXPECT_EQ(liveRecordBlocks(), blocksBefore);
}

} // namespace
} // namespace driftwell::model
