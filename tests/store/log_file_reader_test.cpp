/*
 * Exercises readLogFile on files written to a temporary directory: how bytes become records,
 * whether many small chunks give the same result as one thread, which positions a filter yields,
 * and which inputs are refused. Most tests write a file, read it through tinyChunks and compare
 * the outcome with known lines or with a second read. Later tests change the file while it is
 * being read, cancel the read, and send records through export and back. Every test makes its own
 * TempDir, so none depends on another having run.
 */
#include "store/log_file_reader.h"

#include "store/log_export_format.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace driftwell::store {
namespace {

using support::TempDir;

// Copies each raw line into a string of its own, so that whole results compare by value and a
// mismatch prints as text. It dereferences every record, so the list must hold no null entry.
std::vector<std::string> rawLines(const LogFileReadResult& result) {
    std::vector<std::string> lines;
    for (const auto& e : result.records) {
        lines.emplace_back(e->rawLine());
    }
    return lines;
}

// Small chunks and a low threshold, so that a small file goes through the parallel path and
// its chunk boundaries fall everywhere.
LogFileReadOptions tinyChunks(std::size_t chunkBytes, unsigned threads = 4) {
    LogFileReadOptions options;
    options.threads = threads;
    options.chunkBytes = chunkBytes;
    // The limit is tight on purpose: 65 bytes without a line feed are already refused. A test
    // whose lines are longer has to raise it after calling this.
    options.maxLineBytes = 64;
    options.parallelFromBytes = 0;
    return options;
}

TEST(LogFileReader, SplitsSkipsAndKeepsFileOrder) {
    struct Case {
        const char* label;
        std::string contents;
        std::vector<std::string> lines;
    };
    const std::string a = "01-02 03:04:05.678  1234  5678 D A: one";
    const std::string b = "01-02 03:04:05.678  1234  5678 I B [app]: two";
    // The cases pin down the edges of skipping: "-----" is dropped while "---- x" is kept, and an
    // empty line is dropped while one of three blanks is a record.
    const Case cases[] = {
        {"plain lines", a + "\n" + b + "\n", {a, b}},
        {"no line feed after the last line", a + "\n" + b, {a, b}},
        {"CRLF: the carriage return stays in the raw line",
         a + "\r\n" + b + "\r\n",
         {a + "\r", b + "\r"}},
        {"empty and section lines skipped",
         "--------- beginning of main\n\n" + a + "\n\n-----\n" + b + "\n",
         {a, b}},
        {"a line of blanks is a record", "   \n" + a + "\n", {"   ", a}},
        {"four dashes are not a section line", "---- x\n", {"---- x"}},
        {"non-ASCII text",
         "01-02 03:04:05.678 1 2 W Täg: Grüße \xe2\x9c\x93\n",
         {"01-02 03:04:05.678 1 2 W Täg: Grüße \xe2\x9c\x93"}},
    };
    for (const Case& c : cases) {
        // The sizes are chosen against the text. With 1 byte every offset is a boundary, and 7
        // cuts inside lines. Line a has 39 bytes, so with its line feed it fills a chunk of 40
        // exactly and the next one begins at a line start. With 1 MiB the whole file fits in one
        // chunk.
        for (const std::size_t chunk :
             {std::size_t(1), std::size_t(7), std::size_t(40), std::size_t(1) << 20}) {
            SCOPED_TRACE(::testing::Message() << c.label << ", chunks of " << chunk);
            TempDir dir;
            const std::string path = dir.writeFile("in.log", c.contents);
            LogFileReadOptions options = tinyChunks(chunk);
            LogFileReadProgress progress;
            const LogFileReadResult result = readLogFile(path, options, &progress);
            ASSERT_TRUE(result.ok()) << int(result.failure);
            EXPECT_EQ(rawLines(result), c.lines);
            EXPECT_EQ(result.recordCount, c.lines.size());
            // Bytes count the whole file, line feeds and skipped lines included, while linesParsed
            // counts only the lines that became records. The section case has six lines but
            // expects two.
            EXPECT_EQ(result.bytesRead, c.contents.size());
            EXPECT_EQ(progress.totalBytes.load(), c.contents.size());
            EXPECT_EQ(progress.linesParsed.load(), c.lines.size());
        }
    }
}

TEST(LogFileReader, ParallelAndSingleThreadGiveTheSameRecords) {
    std::string contents;
    for (int i = 0; i < 20000; ++i) {
        contents += "01-02 03:04:05.678 " + std::to_string(100 + i % 900) + " 7 I Tag" +
                    std::to_string(i % 13) + ": message number " + std::to_string(i) + "\n";
        // Puts 20 section lines among the records, the first after record 0. The count expected
        // below stays 20000, so each of them must be skipped in both reads.
        if (i % 1000 == 0) {
            contents += "--------- beginning of system\n";
        }
    }
    TempDir dir;
    const std::string path = dir.writeFile("in.log", contents);
    LogFileReadOptions single;
    single.threads = 1;
    LogFileReadOptions parallel;
    parallel.threads = 8;
    parallel.chunkBytes = 4096;
    parallel.parallelFromBytes = 0;
    const LogFileReadResult one = readLogFile(path, single);
    const LogFileReadResult many = readLogFile(path, parallel);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(many.ok());
    // Shows that the second read was really split, without which the comparison would prove
    // little. A line takes at least 50 bytes, so the file has over a million, which is more than
    // 240 chunks of 4096.
    EXPECT_GT(many.chunkCount, 100u);
    EXPECT_EQ(many.recordCount, 20000u);
    EXPECT_EQ(rawLines(one), rawLines(many));
}

// The room made for the records after the first chunk is a guess from that chunk: files whose
// first chunk holds many more, many fewer or no records than the others.
TEST(LogFileReader, RecordsAreAllThereWhateverTheFirstChunkSuggests) {
    // The running number makes each line of one call distinct, so a lost, doubled or misplaced
    // record shows up in the comparison.
    auto lines = [](int count, std::size_t messageBytes) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += "01-02 03:04:05.678 1 2 I T: " + std::to_string(i) + " " +
                    std::string(messageBytes, 'x') + "\n";
        }
        return text;
    };
    struct Case {
        const char* label;
        std::string contents;
    };
    // A 512-byte chunk holds about 16 of the short lines but only about 7 of those with 40 x's. A
    // guess from the first chunk is therefore too high in the first case and too low in the
    // second. In the third, 600 line feeds fill that chunk and suggest no records at all.
    const Case cases[] = {
        {"short lines first", lines(400, 0) + lines(3000, 40)},
        {"long lines first", lines(60, 40) + lines(6000, 0)},
        // Blank lines past the first 512-byte chunk, then a section line.
        {"no records in the first chunk",
         std::string(600, '\n') + "--------- beginning of main\n" + lines(3000, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.writeFile("in.log", c.contents);
        LogFileReadOptions single;
        single.threads = 1;
        const LogFileReadResult one = readLogFile(path, single);
        LogFileReadOptions options = tinyChunks(512, 4);
        // Lines with 40 x's take more than 70 bytes, which the 64 set by tinyChunks would refuse
        // as too long.
        options.maxLineBytes = 1024;
        const LogFileReadResult many = readLogFile(path, options);
        ASSERT_TRUE(one.ok());
        ASSERT_TRUE(many.ok());
        EXPECT_EQ(many.recordCount, one.recordCount);
        EXPECT_EQ(many.records.size(), one.records.size());
        // Has to come before rawLines, which would dereference an empty entry. ASSERT leaves the
        // test at the first one.
        for (const auto& e : many.records) {
            ASSERT_TRUE(e); // no empty room left among them
        }
        EXPECT_EQ(rawLines(many), rawLines(one));
    }
}

TEST(LogFileReader, RecordsThatPassTheFilterAreGatheredBesideThemInOrder) {
    std::string contents;
    for (int i = 0; i < 3000; ++i) {
        contents += "01-02 03:04:05.678 1 2 " + std::string(i % 3 == 0 ? "D" : "I") + " T: m" +
                    std::to_string(i) + "\n";
    }
    TempDir dir;
    const std::string path = dir.writeFile("in.log", contents);
    model::FilterChain chain;
    chain.setDisabledLevels({"D"});
    // The options hold only a pointer to this predicate, so it must outlive every read below.
    const model::FilterChain::Predicate filter = chain.makePredicate().detached();
    for (const unsigned threads : {1u, 4u}) {
        for (const std::size_t chunk : {std::size_t(3), std::size_t(100), std::size_t(1) << 20}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, chunks of " << chunk);
            LogFileReadOptions options = tinyChunks(chunk, threads);
            options.filter = &filter;
            const LogFileReadResult result = readLogFile(path, options);
            ASSERT_TRUE(result.ok());
            ASSERT_EQ(result.records.size(), 3000u);
            // The positions of exactly those that pass, ascending across the chunks.
            std::deque<std::uint32_t> expected;
            // Positions index the full list of records, not the filtered one. The levels repeat as
            // D, I, I, so the expected list begins 1, 2, 4, 5 and holds 2000 of the 3000.
            for (std::uint32_t i = 0; i < result.records.size(); ++i) {
                if (result.records[i]->level() != "D") {
                    expected.push_back(i);
                }
            }
            EXPECT_FALSE(result.passing.all);
            EXPECT_EQ(result.passing.positions, expected);
            EXPECT_EQ(result.passing.positions.size(), 2000u);
        }
    }
    // Without a filter, with one that tests nothing and with one that every record passes,
    // all pass and no position is kept.
    const model::FilterChain::Predicate none = model::FilterChain().makePredicate().detached();
    // No record here has level V, so this filter does test the records but rejects none. The
    // result must still say that all pass, which cannot be concluded from the mere absence of a
    // filter.
    model::FilterChain hidingVerbose;
    hidingVerbose.setDisabledLevels({"V"});
    const model::FilterChain::Predicate everyLine = hidingVerbose.makePredicate().detached();
    // The null pointer needs the cast because the elements of a braced range must all have one
    // type.
    for (const model::FilterChain::Predicate* passingAll :
         {static_cast<decltype(&none)>(nullptr), &none, &everyLine}) {
        LogFileReadOptions options = tinyChunks(100, 4);
        options.filter = passingAll;
        const LogFileReadResult result = readLogFile(path, options);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.records.size(), 3000u);
        EXPECT_TRUE(result.passing.all);
        EXPECT_TRUE(result.passing.positions.empty());
    }
}

TEST(LogFileReader, BadInputIsRefusedWithoutRecords) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that waited would hang the test instead of returning NotAFile.
    ASSERT_EQ(::mkfifo(dir.filePath("fifo").c_str(), 0644), 0);
    // This file serves only to bring the directory "sub" into being, whose own path is used in the
    // directory case.
    dir.writeFile("sub/inner.log", "x\n");
    struct Case {
        const char* label;
        std::string path;
        LogFileReadFailure failure;
    };
    // Good lines come before the bad bytes in several cases, so a refusal must also drop records
    // that could already have been read.
    const std::string valid = "01-02 03:04:05.678 1 2 I T: m\n";
    // The 65 x's are one byte over the limit of tinyChunks. The 10000 y's cover 2000 chunks of 5
    // bytes, so the limit must also hold for a line that no single chunk contains.
    const Case cases[] = {
        {"missing", dir.filePath("missing.log"), LogFileReadFailure::CannotOpen},
        {"a directory", dir.filePath("sub"), LogFileReadFailure::NotAFile},
        {"a FIFO without a writer", dir.filePath("fifo"), LogFileReadFailure::NotAFile},
        {"a character device", "/dev/zero", LogFileReadFailure::NotAFile},
        {"empty", dir.writeFile("empty.log", ""), LogFileReadFailure::Empty},
        {"invalid UTF-8 in the middle",
         dir.writeFile("bad.log", valid +
                                      "a\xff"
                                      "b\n" +
                                      valid),
         LogFileReadFailure::NotUtf8},
        {"a character cut off at the end", dir.writeFile("cut.log", valid + "\xe2\x9c"),
         LogFileReadFailure::NotUtf8},
        {"a line longer than the limit", dir.writeFile("long.log", valid + std::string(65, 'x')),
         LogFileReadFailure::LineTooLong},
        {"one long line without a feed", dir.writeFile("oneline.log", std::string(10000, 'y')),
         LogFileReadFailure::LineTooLong},
    };
    for (const Case& c : cases) {
        for (const std::size_t chunk : {std::size_t(5), std::size_t(1) << 20}) {
            SCOPED_TRACE(::testing::Message() << c.label << ", chunks of " << chunk);
            const LogFileReadResult result = readLogFile(c.path, tinyChunks(chunk));
            EXPECT_EQ(result.failure, c.failure);
            EXPECT_TRUE(result.records.empty());
            EXPECT_EQ(result.recordCount, 0u);
        }
    }
    EXPECT_FALSE(readLogFile(dir.filePath("missing.log")).error.empty());
}

// Differs from a file of zero bytes, which is refused as Empty: here there are bytes, so the read
// succeeds with a count of 0.
TEST(LogFileReader, OnlySectionAndBlankLinesReadAsNoRecords) {
    TempDir dir;
    const std::string path = dir.writeFile(
        "sections.log", "--------- beginning of main\n\n--------- beginning of crash\n");
    const LogFileReadResult result = readLogFile(path);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.recordCount, 0u);
}

TEST(LogFileReader, AFileThatGrowsIsReadAsItWasWhenOpened) {
    TempDir dir;
    std::string contents;
    for (int i = 0; i < 5000; ++i) {
        contents += "01-02 03:04:05.678 1 2 I T: m" + std::to_string(i) + "\n";
    }
    const std::string path = dir.writeFile("growing.log", contents);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        FILE* f = std::fopen(path.c_str(), "a");
        while (!stop) {
            std::fputs("01-02 03:04:05.678 1 2 I T: appended\n", f);
            // Flushing after each line makes the file grow by whole lines. Otherwise the size seen
            // at opening could end inside a line, and the last record's message would not be
            // "appended".
            std::fflush(f);
        }
        std::fclose(f);
    });
    LogFileReadOptions options = tinyChunks(512);
    const LogFileReadResult result = readLogFile(path, options);
    // Must be set before the join, as the writer loops until it sees the flag.
    stop = true;
    writer.join();
    // Asserted only after the join: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    ASSERT_TRUE(result.ok());
    // Some lines were appended before the read began; none after it.
    EXPECT_GE(result.recordCount, 5000u);
    const auto& records = result.records;
    EXPECT_EQ(records.front()->message(), "m0");
    for (std::size_t i = 5000; i < records.size(); ++i) {
        ASSERT_EQ(records[i]->message(), "appended");
    }
}

TEST(LogFileReader, AFileThatShrinksWhileReadGivesWhatWasThere) {
    TempDir dir;
    const std::string line = "01-02 03:04:05.678 1 2 I T: m\n";
    std::string contents;
    for (int i = 0; i < 200000; ++i) {
        contents += line;
    }
    const std::string path = dir.writeFile("shrinking.log", contents);
    // Cuts 6,000,000 bytes down to 30,000, which is 1000 whole lines of 30 bytes. The thread
    // starts before the read, so the cut may land before, during or after it.
    std::thread truncater([&] { ::truncate(path.c_str(), 1000 * line.size()); });
    const LogFileReadResult result = readLogFile(path, tinyChunks(4096));
    truncater.join();
    // However the race went: no crash or hang, and either records or a refusal. A read racing
    // the truncation may see the dropped pages as zero bytes; apart from such lines and a last
    // line cut where the file ended, every record is a whole line of the file.
    const auto failure = result.failure;
    // LineTooLong is allowed because a run of zero bytes contains no line feed and can exceed the
    // 64-byte limit. NotUtf8 is not: zero bytes are valid UTF-8 and the text is ASCII, so no cut
    // can split a character.
    ASSERT_TRUE(failure == LogFileReadFailure::None || failure == LogFileReadFailure::Empty ||
                failure == LogFileReadFailure::LineTooLong)
        << int(failure);
    EXPECT_LE(result.recordCount, 200000u);
    const auto& records = result.records;
    // Leaves the last record to the looser check below. Writing i + 1 < size() rather than i <
    // size() - 1 keeps the unsigned arithmetic from wrapping when there are no records.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        if (records[i]->rawLine().find('\0') == std::string_view::npos) {
            ASSERT_EQ(records[i]->message(), "m");
        }
    }
    // The last record may be any beginning of the line, such as "01-02 03", so its message cannot
    // be relied on and only the raw text is compared.
    if (!records.empty() && records.back()->rawLine().find('\0') == std::string_view::npos) {
        EXPECT_TRUE(line.starts_with(records.back()->rawLine()));
    }
}

TEST(LogFileReader, CancelGivesNoRecords) {
    TempDir dir;
    std::string contents;
    for (int i = 0; i < 10000; ++i) {
        contents += "01-02 03:04:05.678 1 2 I T: m\n";
    }
    const std::string path = dir.writeFile("in.log", contents);
    for (const unsigned threads : {1u, 4u}) {
        LogFileReadProgress progress;
        // Set before the read starts, so the outcome does not depend on timing. Both thread counts
        // must notice it and drop whatever they hold.
        progress.cancelRequested = true;
        const LogFileReadResult result = readLogFile(path, tinyChunks(1024, threads), &progress);
        EXPECT_EQ(result.failure, LogFileReadFailure::Cancelled);
        EXPECT_TRUE(result.records.empty());
    }
}

// What the Part promises for export then import: every field back, the note empty, the raw line
// the exported line; a record without an app whose message starts with "[word]: " is the one
// documented exception.
TEST(LogFileReader, ExportThenImportGivesTheFieldsBack) {
    struct Source {
        std::string line;
        std::string app;
    };
    // The exception has to stay last, because the comparison below recognises it by its position.
    const Source corpus[] = {
        {"01-02 03:04:05.678  1234  5678 D MyTag   : hello world", ""},
        {"01-02 03:04:05.678  1234  5678 I ActivityManager: Start proc", "system_server"},
        {"01-02 03:04:05.678 1234567 7654321 W LongPid: six and seven digits", ""},
        {"01-02 03:04:05.678 12 3 E Short: tiny pid", "com.example.app"},
        {"01-02 03:04:05.678  1234  5678 I Ünïcödé: Grüße, 世界 \xf0\x9f\x98\x80", "приложение"},
        {"01-02 03:04:05.678  1234  5678 V CrLf: carriage return\r", ""},
        {"01-02 03:04:05.678  1234  5678 F My Tag: a: b", ""},
        {"01-02 03:04:05.678  1234  5678 I T: ", ""},
        {"01-02 03:04:05.678  1234  5678 D Tag: [main]: started", ""}, // the exception
    };
    std::string text;
    std::vector<model::LogEntryPtr> originals;
    for (const Source& s : corpus) {
        model::LogEntryPtr e = model::LogEntry::entryFromLogcatLine(s.line);
        if (!s.app.empty()) {
            e->setApp(s.app);
        }
        // Gives every original a note, so that the empty one expected after import shows that the
        // export does not carry it.
        e->setNote("a note");
        appendExportLine(*e, text);
        originals.push_back(e);
    }
    TempDir dir;
    const LogFileReadResult result = readLogFile(dir.writeFile("export.log", text));
    ASSERT_TRUE(result.ok());
    const auto& imported = result.records;
    // Asserted because the loop uses one index for the imported records, the originals and the
    // corpus.
    ASSERT_EQ(imported.size(), originals.size());
    for (std::size_t i = 0; i < imported.size(); ++i) {
        SCOPED_TRACE(corpus[i].line);
        const model::LogEntry& in = *imported[i];
        const model::LogEntry& out = *originals[i];
        EXPECT_EQ(in.note(), "");
        // The raw line lacks the line feed that ends an exported line, so it is put back here. The
        // carriage return of the CrLf entry has to survive the trip.
        EXPECT_EQ(std::string(in.rawLine()) + "\n", exportLineForEntry(out));
        EXPECT_EQ(in.timestamp(), out.timestamp());
        EXPECT_EQ(in.pid(), out.pid());
        EXPECT_EQ(in.tid(), out.tid());
        EXPECT_EQ(in.level(), out.level());
        // For the exception, all before " [" is taken as the tag, its colon included, and "main"
        // as the app. Only tag, app and message are affected, so the checks above still apply to
        // it.
        if (i + 1 == imported.size()) {
            EXPECT_EQ(in.app(), "main");
            EXPECT_EQ(in.tag(), "Tag:");
            EXPECT_EQ(in.message(), "started");
            continue;
        }
        EXPECT_EQ(in.tag(), out.tag());
        EXPECT_EQ(in.app(), out.app());
        EXPECT_EQ(in.message(), out.message());
    }
}

} // namespace
} // namespace driftwell::store
