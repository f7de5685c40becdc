/*
 * Checks how a LogStreamIngestion turns chunks of log text into records and when it hands them
 * over. Text goes in through parseLogData, is parsed on a queue of the component, and the records
 * wait there until a timer tick or an explicit flush passes them to the batch handler, which
 * collects them in the fixture. Time moves only when a test advances the manual executor, so a
 * test has to wait for parsing before it advances or flushes; feed does that waiting. Some tests
 * hold up the parse queue with a future to fix the order of queued chunks, a reset and
 * destruction.
 */
#include "adb/log_stream_ingestion.h"

#include "base/utf8.h"
#include "support/manual_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

using namespace std::chrono_literals;
using model::LogEntryPtr;

// Copies the raw text of each record in batch order, so a whole batch can be compared with a list
// of strings.
std::vector<std::string> rawLines(const std::vector<LogEntryPtr>& entries) {
    std::vector<std::string> lines;
    for (const LogEntryPtr& entry : entries) {
        lines.emplace_back(entry->rawLine());
    }
    return lines;
}

// Returns the line without a line feed, which callers add. Apart from the number every line is the
// same, pid 1234 included, so the message alone tells the order. A line is 49 bytes for i below 10
// and 52 for four digits.
std::string threadtimeLine(int i) {
    return "01-02 03:04:05.678  1234  5678 I Tag     : line " + std::to_string(i);
}

// Owns the component with the executor and the batch list it works on. Tests that need another
// handler or a bound replace the ingestion made by SetUp.
class LogStreamIngestionTest : public ::testing::Test {
protected:
    // Replacing the component also discards its waiting partial line and undelivered records. The
    // batches already collected stay, so a caller that wants an empty list has to clear it.
    void makeIngestion() {
        ingestion =
            std::make_unique<LogStreamIngestion>(executor, [this](std::vector<LogEntryPtr> batch) {
                // Each delivery stays a batch of its own, so tests can check how often the handler
                // ran as well as what it got.
                batches.push_back(std::move(batch));
            });
    }
    void SetUp() override { makeIngestion(); }

    // Passes the chunks on in order and returns once they are parsed. Without the wait, a
    // following advance or flush could run before the records exist. It delivers nothing itself.
    void feed(const std::vector<std::string>& chunks) {
        for (const std::string& chunk : chunks) {
            ingestion->parseLogData(chunk);
        }
        ingestion->waitForParsing();
    }
    // Everything delivered so far plus what a flush delivers now, as raw lines.
    std::vector<std::string> flushAll() {
        // The flush runs first so that its batch, if there is one, is already in the list that the
        // loop below reads.
        ingestion->flushPendingEntries();
        std::vector<std::string> lines;
        for (const auto& batch : batches) {
            // The strings moved from are copies in the temporary that rawLines returns, so the
            // records keep their text.
            for (std::string& line : rawLines(batch)) {
                lines.push_back(std::move(line));
            }
        }
        // Leaves the list empty, so a test can call this repeatedly and see only what came since
        // the last call.
        batches.clear();
        return lines;
    }

    // Members are destroyed in reverse order: the ingestion goes first, while the executor and the
    // list its handler writes to still exist.
    support::ManualExecutor executor;
    std::vector<std::vector<LogEntryPtr>> batches;
    std::unique_ptr<LogStreamIngestion> ingestion;
};

TEST_F(LogStreamIngestionTest, DeliversEveryHundredMillisecondsFromStart) {
    ingestion->startFlushTimer();
    feed({"first\n"});
    // One millisecond short of the period, although the record has been parsed and waits.
    executor.advance(99ms);
    EXPECT_TRUE(batches.empty());
    executor.advance(1ms);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(rawLines(batches[0]), std::vector<std::string>{"first"});

    // The second line feed comes in the next chunk, so "thi" and "rd" have to be joined into one
    // record.
    feed({"second\nthi", "rd\n"});
    executor.advance(99ms);
    EXPECT_EQ(batches.size(), 1u);
    executor.advance(1ms);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(rawLines(batches[1]), (std::vector<std::string>{"second", "third"}));

    // Restarting the timer starts a fresh period.
    feed({"fourth\n"});
    // The clock is now 50 ms into a period. After the restart the next tick is due 100 ms later,
    // at 150 ms, so the advance by 99 ms to 149 ms must deliver nothing; the old period would have
    // ended at 100 ms.
    executor.advance(50ms);
    ingestion->startFlushTimer();
    executor.advance(99ms);
    EXPECT_EQ(batches.size(), 2u);
    executor.advance(1ms);
    EXPECT_EQ(batches.size(), 3u);
    // Restarting replaces the timer. A second one beside it would show up here as 2.
    EXPECT_EQ(executor.activeTimerCount(), 1u);
}

TEST_F(LogStreamIngestionTest, NoEventWithoutNewLines) {
    ingestion->startFlushTimer();
    // 1000 ms hold ten periods of 100 ms, and the timer keeps ticking with nothing to deliver.
    EXPECT_EQ(executor.advance(1000ms), 10u);
    // None of these makes a record: empty lines and the section line are skipped, and the last
    // text still waits for its line feed.
    feed({"\n\n", "--------- beginning of main\n", "no line feed yet"});
    EXPECT_EQ(executor.advance(1000ms), 10u);
    // An explicit flush does not call the handler with an empty batch either.
    ingestion->flushPendingEntries();
    EXPECT_TRUE(batches.empty());
}

TEST_F(LogStreamIngestionTest, FiveThousandLinesInOnePeriodAreOneOrderedBatch) {
    std::string stream;
    for (int i = 0; i < 5000; ++i) {
        stream += threadtimeLine(i) + "\n";
    }
    std::vector<std::string> chunks;
    // Lines take 50 to 53 bytes with their line feed, and 4093 is a multiple of none of these, so
    // chunk edges keep falling inside lines. The stream of 263890 bytes makes 65 chunks.
    for (std::size_t at = 0; at < stream.size(); at += 4093) {
        chunks.push_back(stream.substr(at, 4093));
    }
    ingestion->startFlushTimer();
    feed(chunks);
    executor.advance(100ms);
    // No time passes while the chunks are parsed, so they all belong to the first period however
    // many there are.
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(batches[0][i]->message(), "line " + std::to_string(i));
    }
}

TEST_F(LogStreamIngestionTest, ChunkBoundariesAndSkippedLines) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    };
    // Lacks its line feed on purpose; the cases complete it from a second chunk.
    const std::string partial = "01-02 03:04:05.678  1234  5678 D A   : x";
    // Text counts as a line only once its line feed has come. For invalid bytes, \xC3 must be
    // followed by a continuation byte; "(" is none, so \xC3 is dropped and "(" stays, giving
    // "(bad". A lone "\r" before the line feed is a record, not an empty line.
    const Case cases[] = {
        {"line completed by the next chunk", {partial, " y\n", "z\n"}, {partial + " y", "z"}},
        {"two lines in one chunk", {"a\nb\n"}, {"a", "b"}},
        {"only line feeds", {"\n\n"}, {}},
        {"no line feed waits", {"no line feed"}, {}},
        {"waiting text ends with the next line feed", {"no line feed", "\n"}, {"no line feed"}},
        {"section lines", {"--------- beginning of main\n--------- beginning of crash\n"}, {}},
        {"carriage returns stay", {"a\r\n", "\r\n", "b\rc\n"}, {"a\r", "\r", "b\rc"}},
        {"invalid bytes dropped, the rest kept",
         {"good\n\xC3(bad\n", "x\xFF", "y\n"},
         {"good", "(bad", "xy"}},
        {"character split between chunks", {"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        // A fresh component for each case, because text left waiting by one, such as "no line
        // feed", would otherwise start the first line of the next.
        makeIngestion();
        feed(c.chunks);
        EXPECT_EQ(flushAll(), c.expected) << c.name;
    }

    makeIngestion();
    feed({partial, " y\n", "a\n"});
    ingestion->flushPendingEntries();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 2u);
    // The joined line is parsed like one that came whole: the padding after the tag is gone and
    // the message runs across the chunk edge.
    EXPECT_EQ(batches[0][0]->tag(), "A");
    EXPECT_EQ(batches[0][0]->message(), "x y");
    EXPECT_EQ(batches[0][1]->message(), "a");
    // A line in no known form becomes a record with its text as the message and an empty level.
    EXPECT_EQ(batches[0][1]->level(), "");
}

TEST_F(LogStreamIngestionTest, MultiByteTextSplitAtEveryOffsetGivesTheSameRecords) {
    // Holds characters of two, three and four bytes, in the tag and in the message, so that the
    // splits below cut each length at every inner byte.
    const std::string text =
        "01-02 03:04:05.678  1234  5678 I T\xC3\xA4g   : \xC3\xBC \xE2\x82\xAC "
        "\xF0\x9D\x84\x9E end\n"
        "plain \xC3\xB1 line\n"
        "01-02 03:04:05.679     1     2 W X: \xE6\x97\xA5\xE6\x9C\xAC "
        "\xF0\x9F\x8E\x89\n";
    const std::vector<std::string> expected = {
        "01-02 03:04:05.678  1234  5678 I T\xC3\xA4g   : \xC3\xBC \xE2\x82\xAC \xF0\x9D\x84\x9E "
        "end",
        "plain \xC3\xB1 line",
        "01-02 03:04:05.679     1     2 W X: \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89"};

    feed({text});
    ASSERT_EQ(flushAll(), expected);
    // Both parts are never empty. One component serves all the splits, which works because the
    // text ends with a line feed and leaves nothing waiting.
    for (std::size_t at = 1; at < text.size(); ++at) {
        feed({text.substr(0, at), text.substr(at)});
        ASSERT_EQ(flushAll(), expected) << "split at byte " << at;
    }
    std::vector<std::string> bytes;
    for (char c : text) {
        // Makes a string of one character, so the stream arrives byte by byte.
        bytes.emplace_back(1, c);
    }
    feed(bytes);
    EXPECT_EQ(flushAll(), expected);
}

TEST_F(LogStreamIngestionTest, OverLongLinesArriveInBoundedPieces) {
    constexpr std::size_t kMax = LogStreamIngestion::kMaxLineBytes;
    // One ASCII byte first so that the bound falls inside multi-byte characters.
    std::string text = "A";
    // The text ends a little over 3.5 times the bound: three full pieces and about half a piece
    // that waits. Each round adds 9 bytes, in characters of 2, 3 and 4.
    while (text.size() < 3 * kMax + kMax / 2) {
        text += "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    }
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size(); at += 65536) {
        chunks.push_back(text.substr(at, 65536));
    }

    feed(chunks);
    const std::vector<std::string> beforeLineFeed = flushAll();
    // Without any line feed the buffer is already emptied into records.
    ASSERT_EQ(beforeLineFeed.size(), 3u);
    std::string joined;
    for (const std::string& piece : beforeLineFeed) {
        EXPECT_LE(piece.size(), kMax);
        // A piece may stop early only to keep a character whole. The longest has 4 bytes, so at
        // most 3 stay unused and the size is at least kMax - 3.
        EXPECT_GT(piece.size(), kMax - 4);
        EXPECT_TRUE(base::isValidUtf8(piece));
        joined += piece;
    }
    feed({"-----tail\n"});
    const std::vector<std::string> rest = flushAll();
    ASSERT_EQ(rest.size(), 1u);
    // The dashes follow text that was still waiting, so they end that record and start no line of
    // their own.
    EXPECT_TRUE(rest[0].ends_with("-----tail"));
    joined += rest[0];
    EXPECT_EQ(joined, text + "-----tail");

    // The pieces do not depend on how the stream was chunked.
    feed({text + "-----tail\n"});
    std::vector<std::string> expected = beforeLineFeed;
    expected.push_back(rest[0]);
    EXPECT_EQ(flushAll(), expected);

    // A line at the bound is kept whole; beyond it the rest is a record of its own, even when it
    // looks like a section line.
    const std::string atBound(kMax, 'x');
    // The first line gives one record and the second gives two, cut at the bound. The third is a
    // real section line and gives none, which makes three records.
    feed({atBound + "\n", atBound + "-----y\n", "--------- beginning of main\n"});
    EXPECT_EQ(flushAll(), (std::vector<std::string>{atBound, atBound, "-----y"}));
}

TEST_F(LogStreamIngestionTest, ResetDropsEverythingOfThePreviousStream) {
    // Parsed but undelivered records and a waiting partial line.
    feed({"old record\nold partial"});
    ingestion->resetForConnection();
    // The leading space would betray a leftover: had the old partial line survived, the record
    // would read "old partial new line".
    feed({" new line\n"});
    EXPECT_EQ(flushAll(), std::vector<std::string>{" new line"});

    // A chunk still queued when the reset comes.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // Holds up the parse queue, so the chunk after it is certainly still unparsed when the reset
    // comes.
    ingestion->parseQueue().async([gate] { gate.wait(); });
    ingestion->parseLogData("queued old\nqueued partial");
    ingestion->resetForConnection();
    ingestion->parseLogData(" next\n");
    // Released only after the reset and the new chunk are in place; waitForParsing would otherwise
    // never return.
    release.set_value();
    ingestion->waitForParsing();
    EXPECT_EQ(flushAll(), std::vector<std::string>{" next"});
}

TEST_F(LogStreamIngestionTest, LastBatchAtDisconnectLeavesTheUnterminatedLine) {
    ingestion->startFlushTimer();
    feed({"a\nb\nunterminated"});
    ingestion->stopFlushTimer();
    EXPECT_FALSE(ingestion->isFlushTimerRunning());
    EXPECT_EQ(executor.activeTimerCount(), 0u);
    // Stopping the timer keeps the parsed records, and this flush still delivers them.
    ingestion->flushPendingEntries();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(rawLines(batches[0]), (std::vector<std::string>{"a", "b"}));
    executor.advance(1000ms);
    // Neither the time passed nor a second flush brings another batch, as "unterminated" never got
    // its line feed.
    ingestion->flushPendingEntries();
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(LogStreamIngestionTest, ProcessMapNamesRecords) {
    const std::string plainKnown = "01-02 03:04:05.678  1234  5678 D MyTag   : hello";
    const std::string bracketedKnown =
        "01-02 03:04:05.678  1234  5678 I ActivityManager [from_line]: Start proc";
    const std::string bracketedUnknown =
        "01-02 03:04:05.678   999   999 I ActivityManager [from_line]: Start proc";
    const std::string plainUnknown = "01-02 03:04:05.678   999   999 D MyTag   : hi";
    const std::string all = plainKnown + "\n" + bracketedKnown + "\n" + bracketedUnknown + "\n" +
                            plainUnknown + "\nnot a threadtime line\n";
    // Parses the same five lines again and returns the names in the newest batch, so each call
    // shows the map in force while these lines were parsed.
    auto apps = [&] {
        feed({all});
        ingestion->flushPendingEntries();
        std::vector<std::string> names;
        for (const LogEntryPtr& entry : batches.back()) {
            names.emplace_back(entry->app());
        }
        return names;
    };

    // Nothing has filled the map yet.
    EXPECT_EQ(ingestion->appNameForPID("1234"), nullptr);
    EXPECT_FALSE(ingestion->appNameLookup()) << "no look-up to make over an empty map";
    EXPECT_EQ(apps(), (std::vector<std::string>{"", "from_line", "from_line", "", ""}));

    ingestion->replaceProcessMap({{"1234", "com.example.app"}, {"1", "init"}});
    // A name from the map wins over the one in brackets: pid 1234 gets com.example.app on both
    // lines. Pid 999 is not in the map, so its bracketed name stays and its plain line has none.
    EXPECT_EQ(apps(), (std::vector<std::string>{"com.example.app", "com.example.app", "from_line",
                                                "", ""}));
    EXPECT_EQ(ingestion->appNameForPID("1234"), model::internAppName("com.example.app"));
    // Compares addresses, not text: the record refers to the interned name and holds no copy.
    EXPECT_EQ(batches.back()[0]->app().data(), model::internAppName("com.example.app")->data());
    EXPECT_EQ(ingestion->appNameForPID(""), nullptr);
    // "12" begins "1234" and itself begins with the key "1", but only a whole pid matches.
    EXPECT_EQ(ingestion->appNameForPID("12"), nullptr);
    // Kept across the next replacement, to show below that it goes on answering from the map it
    // was taken from.
    const LogStreamIngestion::AppNameLookup lookup = ingestion->appNameLookup();
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup("1234"), model::internAppName("com.example.app"));
    EXPECT_EQ(lookup("1"), model::internAppName("init"));
    EXPECT_EQ(lookup(""), nullptr);
    EXPECT_EQ(lookup("12"), nullptr);

    // Replaced as a whole: names of the old map are gone, except from a look-up taken before.
    ingestion->replaceProcessMap({{"999", "other"}});
    EXPECT_EQ(ingestion->appNameForPID("1234"), nullptr);
    EXPECT_EQ(ingestion->appNameLookup()("1234"), nullptr);
    EXPECT_EQ(ingestion->appNameLookup()("999"), model::internAppName("other"));
    EXPECT_EQ(lookup("1234"), model::internAppName("com.example.app"));
    // Now 999 is the known pid, so "other" replaces its bracketed name, while the bracketed line
    // of pid 1234 falls back to from_line.
    EXPECT_EQ(apps(), (std::vector<std::string>{"", "from_line", "other", "other", ""}));
}

TEST_F(LogStreamIngestionTest, MapReplacedWhileParsingNamesFromOneMapOrTheOther) {
    std::atomic<bool> done{false};
    std::thread refresher([&] {
        // Swaps the map as fast as it can until told to stop, so replacements fall between and
        // during the parsing of the 2000 chunks.
        for (int i = 0; !done.load(); ++i) {
            ingestion->replaceProcessMap({{"1234", i % 2 ? "odd" : "even"}});
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ingestion->parseLogData(threadtimeLine(i) + "\n");
    }
    // The refresher is stopped only after the wait, so it keeps replacing the map until the last
    // line is parsed.
    ingestion->waitForParsing();
    done = true;
    refresher.join();
    ingestion->flushPendingEntries();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 2000u);
    for (const LogEntryPtr& entry : batches[0]) {
        // The name may be empty because lines can be parsed before the first replacement. Anything
        // else would be a mix of two maps.
        ASSERT_TRUE(entry->app() == "odd" || entry->app() == "even" || entry->app().empty())
            << entry->app();
    }
}

TEST_F(LogStreamIngestionTest, NothingIsDeliveredOnceDestroyed) {
    ingestion->startFlushTimer();
    feed({"parsed, never delivered\n"});
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // Keeps the 100 chunks below from being parsed before the queue is released, right before the
    // destruction.
    ingestion->parseQueue().async([gate] { gate.wait(); });
    for (int i = 0; i < 100; ++i) {
        ingestion->parseLogData(threadtimeLine(i) + "\n");
    }
    release.set_value();
    ingestion.reset(); // chunks still queued are discarded or parsed into nothing
    EXPECT_EQ(executor.activeTimerCount(), 0u);
    executor.advance(1000ms);
    // Runs whatever was still posted to the executor, so a late delivery would land in batches and
    // be seen.
    executor.runPending();
    EXPECT_TRUE(batches.empty());
}

TEST_F(LogStreamIngestionTest, BatchHandlerMayDestroyTheComponent) {
    std::size_t delivered = 0;
    ingestion = std::make_unique<LogStreamIngestion>(executor, [&](std::vector<LogEntryPtr> batch) {
        // Counted before the reset, which destroys the component in the middle of its own
        // delivery.
        delivered += batch.size();
        ingestion.reset();
    });
    ingestion->startFlushTimer();
    feed({"a\nb\n"});
    executor.advance(100ms);
    EXPECT_EQ(delivered, 2u);
    EXPECT_EQ(ingestion, nullptr);
    EXPECT_EQ(executor.activeTimerCount(), 0u);
    // Ten more periods, to show that no timer outlived the component and calls the handler again.
    executor.advance(1000ms);
    EXPECT_EQ(delivered, 2u);
}

TEST_F(LogStreamIngestionTest, BacklogCountsWhatWaitsUntilItIsDelivered) {
    // The 40 lines below come to 2030 bytes, under this bound. What takes the backlog over it is
    // the fixed overhead counted for each record.
    constexpr std::size_t kBound = 4096;
    ingestion = std::make_unique<LogStreamIngestion>(
        executor, [this](std::vector<LogEntryPtr> batch) { batches.push_back(std::move(batch)); },
        kBound);
    // Taken once and called at several points below, so it has to follow the live count and not
    // the state at this moment.
    const std::function<bool()> room = ingestion->roomCheck();
    EXPECT_TRUE(ingestion->hasRoom());
    std::string chunk;
    for (int i = 0; i < 40; ++i) {
        chunk += threadtimeLine(i) + "\n";
    }
    ingestion->parseLogData(chunk);
    // Counted while queued and while parsed but undelivered; the line's bytes at least.
    EXPECT_GE(ingestion->backlogBytes(), chunk.size());
    ingestion->waitForParsing();
    // The 40 line feeds are not part of the records: 2030 - 40 = 1990 bytes of text, plus the
    // overhead of 40 records.
    EXPECT_GE(ingestion->backlogBytes(),
              chunk.size() - 40 + 40 * LogStreamIngestion::kRecordOverheadBytes);
    EXPECT_FALSE(ingestion->hasRoom());
    EXPECT_FALSE(room());
    EXPECT_EQ(flushAll().size(), 40u);
    // Exactly zero: what was added for a chunk and its records is taken off in full at delivery,
    // or the count would creep up until there is no room left.
    EXPECT_EQ(ingestion->backlogBytes(), 0u);
    EXPECT_TRUE(room());

    // A reset drops the undelivered records and their count; a partial line is not counted.
    feed({chunk, "01-02 03:04:05.678  1 2 I T: unfinished"});
    EXPECT_FALSE(ingestion->hasRoom());
    ingestion->resetForConnection();
    ingestion->waitForParsing();
    EXPECT_EQ(ingestion->backlogBytes(), 0u);

    // The check outlives the component: a reader still running then never waits on it.
    ingestion->parseLogData(chunk);
    ingestion.reset();
    EXPECT_TRUE(room());
}

} // namespace
} // namespace driftwell::adb
