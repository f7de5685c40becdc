/*
 * Checks generated log lines by parsing them back with the program's own LogEntry and comparing
 * the parts with the generator's process table. Further tests count what each kind of content
 * holds and show that a line depends on the seed and its number alone. Seeds are fixed, so the
 * counts over 20,000 lines do not vary between runs, and the bounds only leave room for changes to
 * the generator.
 */
#include "log_generator.h"

#include "base/utf8.h"
#include "model/log_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace driftwell;
using simdevice::LogGenerator;

namespace {

TEST(LogGeneratorTest, LinesParseAsThreadtimeAndMatchTheProcessTable) {
    const LogGenerator generator(42);
    // Keyed by text because the parsed pid is text. The map holds pointers, not copies, so the
    // process table must outlive it.
    std::map<std::string, const simdevice::SimProcess*> byPid;
    for (const auto& process : generator.processes()) {
        byPid[std::to_string(process.pid)] = &process;
    }
    std::set<char> levels;
    std::set<std::string> tags;
    int nonAscii = 0;
    int sections = 0;
    std::string previousTime;
    for (std::uint64_t seq = 1; seq <= 20000; ++seq) {
        const std::string line = generator.line(seq);
        ASSERT_TRUE(base::isValidUtf8(line)) << line;
        const auto entry = model::LogEntry::entryFromLogcatLine(line);
        ASSERT_TRUE(entry);
        // A line that does not fit the format still gives an entry, only with an empty level, so
        // this is the real test for parsing.
        ASSERT_FALSE(entry->level().empty()) << "unparsed: " << line;
        EXPECT_FALSE(entry->hasBracketedApp()) << line;
        const auto found = byPid.find(std::string(entry->pid()));
        // Stops before the iterator is dereferenced below.
        ASSERT_NE(found, byPid.end()) << line;
        const auto& process = *found->second;
        EXPECT_NE(std::find(process.tids.begin(), process.tids.end(),
                            std::stoi(std::string(entry->tid()))),
                  process.tids.end())
            << line;
        EXPECT_NE(std::find(process.tags.begin(), process.tags.end(), entry->tag()),
                  process.tags.end())
            << line;
        // The space after the number matters: without it "seq=1" would also match "seq=12".
        EXPECT_TRUE(entry->message().starts_with("seq=" + std::to_string(seq) + " ")) << line;
        EXPECT_EQ(LogGenerator::sequenceOf(line), seq);
        // Timestamps of one year without a year: this run stays inside it, so text order works.
        const std::string time(entry->timestamp());
        // Strictly less, so no two lines may share a time stamp. The empty string of the first
        // round sorts before any time.
        EXPECT_LT(previousTime, time) << line;
        previousTime = time;
        levels.insert(entry->level()[0]);
        tags.insert(std::string(entry->tag()));
        nonAscii += base::isAscii(line) ? 0 : 1;
        sections += generator.sectionBefore(seq).empty() ? 0 : 1;
    }
    EXPECT_EQ(levels, (std::set<char>{'V', 'D', 'I', 'W', 'E', 'F'}));
    EXPECT_GT(tags.size(), 20u);
    EXPECT_GT(nonAscii, 1000);
    EXPECT_GT(sections, 3);
    EXPECT_LT(sections, 100);
}

// What the lines of each content are made of, over 20,000 lines.
TEST(LogGeneratorTest, ContentKindsHoldWhatTheySay) {
    struct Counts {
        int nonAscii = 0, cjk = 0, hangul = 0, emoji = 0, cyrillicOrGreek = 0, rightToLeft = 0,
            long2to4k = 0, traceLines = 0, tabbed = 0;
    };
    // Counts lines, not characters: each test adds 0 or 1 per line. The checks inside are EXPECTs
    // because a fatal ASSERT returns without a value, which a lambda returning Counts cannot do.
    auto count = [](simdevice::LogContent content) {
        const LogGenerator generator(3, content);
        Counts counts;
        for (std::uint64_t seq = 1; seq <= 20000; ++seq) {
            const std::string line = generator.line(seq);
            const auto entry = model::LogEntry::entryFromLogcatLine(line);
            EXPECT_TRUE(base::isValidUtf8(line)) << line;
            EXPECT_FALSE(entry->level().empty()) << "unparsed: " << line;
            EXPECT_TRUE(entry->message().starts_with("seq=" + std::to_string(seq) + " ")) << line;
            EXPECT_EQ(LogGenerator::sequenceOf(line), seq);
            const std::string_view m = entry->message();
            // Searching for single lead bytes works because the text is valid UTF-8, where
            // continuation bytes stay within 80 to BF.
            auto has = [&](std::string_view lead) { return m.find(lead) != m.npos; };
            counts.nonAscii += !base::isAscii(line);
            // Lead bytes: E3-E9 (kana, CJK ideographs), EA-ED (Hangul), F0 9F (emoji),
            // D0-D1 / CE-CF (Cyrillic / Greek), D7-D9 (Hebrew, Arabic).
            counts.cjk += has("\xE7") || has("\xE3\x83") || has("\xE3\x81") || has("\xEC");
            // Lines with the lead byte EC count here and in cjk as well, so the two numbers
            // overlap.
            counts.hangul += has("\xEB") || has("\xEC") || has("\xED");
            counts.emoji += has("\xF0\x9F");
            counts.cyrillicOrGreek += has("\xD0") || has("\xCE") || has("\xCF");
            counts.rightToLeft += has("\xD7") || has("\xD8") || has("\xD9");
            // Sizes are in bytes, so a line in a multi-byte script gets here with fewer
            // characters.
            counts.long2to4k += m.size() >= 2048 && m.size() <= 4200;
            counts.traceLines += entry->tag() == "AndroidRuntime";
            counts.tabbed += has("\tat ");
        }
        return counts;
    };
    const Counts ascii = count(simdevice::LogContent::Ascii);
    EXPECT_EQ(ascii.nonAscii, 0);
    const Counts classic = count(simdevice::LogContent::Default);
    EXPECT_GT(classic.nonAscii, 1000);
    EXPECT_EQ(classic.traceLines, 0);
    const Counts mixed = count(simdevice::LogContent::Mixed);
    // 30% CJK, 5% emoji, 10% accented, 2% right-to-left, 1% long, a trace per 2,000 lines.
    EXPECT_GT(mixed.cjk, 5000);
    // 30% of 20,000 is 6,000, so the bounds allow 1,000 either way.
    EXPECT_LT(mixed.cjk, 7000);
    EXPECT_GT(mixed.hangul, 1000);
    EXPECT_GT(mixed.emoji, 700);
    EXPECT_GT(mixed.cyrillicOrGreek, 800);
    EXPECT_GT(mixed.rightToLeft, 250);
    EXPECT_LT(mixed.rightToLeft, 600);
    EXPECT_GT(mixed.long2to4k, 120);
    EXPECT_LT(mixed.long2to4k, 300);
    // Exact, not a range: 20,000 lines hold 10 traces, which makes 40 lines each.
    EXPECT_EQ(mixed.traceLines, 400);
    EXPECT_GT(mixed.tabbed, 300);
}

TEST(LogGeneratorTest, IsAFunctionOfSeedAndNumber) {
    const LogGenerator a(7), b(7), c(8);
    // The jumps between numbers show that a line can be made without its predecessors.
    for (std::uint64_t seq : {1u, 2u, 999u, 123456u}) {
        EXPECT_EQ(a.line(seq), b.line(seq));
        EXPECT_NE(a.line(seq), c.line(seq));
    }
    std::string appended;
    a.appendLine(5, appended);
    EXPECT_EQ(appended, a.line(5) + "\n");
    // A well-formed line whose message has no "seq=" yields no number instead of 0.
    EXPECT_EQ(LogGenerator::sequenceOf("01-02 03:04:05.678  1  1 D x: hello"), std::nullopt);
}

} // namespace
