/*
 * Exports numbered records into a temporary directory and checks the file's bytes, the progress
 * counters and the directory's contents. The expected text comes from appendExportLine, so these
 * tests cover order, chunking and failure handling and leave the line format to the formatter's
 * own tests. Counting directory entries after each kind of run shows whether the writer left a
 * second file beside the target.
 */
#include "store/log_export_writer.h"

#include "store/log_export_format.h"
#include "support/records.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace driftwell::store {
namespace {

// Odd records carry an app and even ones an empty view, so both line shapes mix within a chunk.
// The views point at a string literal, which outlives the records.
std::vector<ExportRecord> numbered(int count) {
    std::vector<ExportRecord> records;
    for (int i = 0; i < count; ++i) {
        model::LogEntryPtr e = support::makeRecord("I", "T", "line " + std::to_string(i));
        records.push_back({e, i % 2 ? std::string_view("app") : std::string_view()});
    }
    return records;
}

std::string expectedText(const std::vector<ExportRecord>& records) {
    std::string text;
    for (const ExportRecord& r : records) {
        appendExportLine(*r.entry, r.app, text);
    }
    return text;
}

std::size_t entriesIn(const std::string& directory) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(directory)) {
        ++n;
    }
    return n;
}

TEST(LogExportWriter, WritesEveryLineInOrderWhateverTheChunking) {
    const std::vector<ExportRecord> records = numbered(1000);
    struct Case {
        unsigned threads;
        std::size_t perChunk;
    };
    // Four threads with 7 records each make 142 full chunks and a last one of 6. The other cases
    // cover one record per chunk, a single record left over after 999, and zero threads with a
    // chunk larger than the list.
    for (const Case c : {Case{1, 1000}, Case{4, 7}, Case{16, 1}, Case{3, 999}, Case{0, 5000}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.perChunk);
        // A new directory for each case keeps the count of one entry meaningful.
        support::TempDir dir;
        LogExportProgress progress;
        std::string error;
        ASSERT_EQ(writeLogExport(dir.filePath("out.log"), records, {c.threads, c.perChunk},
                                 &progress, &error),
                  LogExportOutcome::Written)
            << error;
        const std::string text = dir.readFile("out.log");
        EXPECT_EQ(text, expectedText(records));
        EXPECT_EQ(progress.recordsWritten.load(), 1000u);
        EXPECT_EQ(progress.bytesWritten.load(), text.size());
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

TEST(LogExportWriter, NoRecordsWriteAnEmptyFile) {
    support::TempDir dir;
    ASSERT_EQ(writeLogExport(dir.filePath("out.log"), {}), LogExportOutcome::Written);
    EXPECT_TRUE(dir.exists("out.log"));
    EXPECT_EQ(dir.readFile("out.log"), "");
}

TEST(LogExportWriter, FailureAndCancelLeaveTheTargetAsItWas) {
    const std::vector<ExportRecord> records = numbered(20000);
    support::TempDir dir;
    const std::string path = dir.writeFile("out.log", "old contents\n");
    {
        // 20000 lines of at least 43 bytes come to over 800 KB, far past 64 KiB, so the write
        // fails midway with EFBIG. The block ends the limit object's life before the later
        // exports.
        support::ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        std::string error;
        int code = 0;
        EXPECT_EQ(writeLogExport(path, records, {4, 100}, nullptr, &error, &code),
                  LogExportOutcome::Failed);
        EXPECT_EQ(code, EFBIG);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(dir.readFile("out.log"), "old contents\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    LogExportProgress progress;
    // Set before the call, so the outcome does not depend on timing.
    progress.cancelRequested = true;
    EXPECT_EQ(writeLogExport(path, records, {4, 100}, &progress), LogExportOutcome::Cancelled);
    EXPECT_EQ(dir.readFile("out.log"), "old contents\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    int code = 0;
    // The parent directory does not exist and the writer does not create it, hence ENOENT.
    EXPECT_EQ(writeLogExport(dir.filePath("missing/out.log"), records, {}, nullptr, nullptr, &code),
              LogExportOutcome::Failed);
    EXPECT_EQ(code, ENOENT);
}

} // namespace
} // namespace driftwell::store
