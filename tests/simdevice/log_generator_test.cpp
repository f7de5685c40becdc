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
        ASSERT_FALSE(entry->level().empty()) << "unparsed: " << line;
        EXPECT_FALSE(entry->hasBracketedApp()) << line;
        const auto found = byPid.find(std::string(entry->pid()));
        ASSERT_NE(found, byPid.end()) << line;
        const auto& process = *found->second;
        EXPECT_NE(std::find(process.tids.begin(), process.tids.end(),
                            std::stoi(std::string(entry->tid()))),
                  process.tids.end())
            << line;
        EXPECT_NE(std::find(process.tags.begin(), process.tags.end(), entry->tag()),
                  process.tags.end())
            << line;
        EXPECT_TRUE(entry->message().starts_with("seq=" + std::to_string(seq) + " ")) << line;
        EXPECT_EQ(LogGenerator::sequenceOf(line), seq);
        // Timestamps of one year without a year: this run stays inside it, so text order works.
        const std::string time(entry->timestamp());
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

TEST(LogGeneratorTest, IsAFunctionOfSeedAndNumber) {
    const LogGenerator a(7), b(7), c(8);
    for (std::uint64_t seq : {1u, 2u, 999u, 123456u}) {
        EXPECT_EQ(a.line(seq), b.line(seq));
        EXPECT_NE(a.line(seq), c.line(seq));
    }
    std::string appended;
    a.appendLine(5, appended);
    EXPECT_EQ(appended, a.line(5) + "\n");
    EXPECT_EQ(LogGenerator::sequenceOf("01-02 03:04:05.678  1  1 D x: hello"), std::nullopt);
}

} // namespace
