/*
 * Checks reading a filter library that is to be imported and wording the failure of an export.
 * Reading gives either a list of filters or a failure sentence, and a table of real paths in a
 * temporary directory drives both outcomes.
 */
#include "presentation/filter_exchange.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace driftwell::presentation {
namespace {

TEST(FilterExchange, OnlyAFilterLibraryIsRead) {
    support::TempDir dir;
    const std::string fifo = dir.filePath("pipe.json");
    // Nobody ever opens this pipe for writing, so a reader that opened it in the plain blocking
    // way would wait forever and the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        std::string path;
        int filters; // -1: no library
        const char* reason;
    };
    // The first library holds two items, an object and the number 3, and gives one filter: an item
    // that is not an object is skipped without rejecting the rest. The second shows that an empty
    // array is still a library and that "version" may be absent.
    const Case cases[] = {
        {"library", dir.writeFile("ok.json", R"({"version": 1, "filters": [{"name": "A"}, 3]})"), 1,
         ""},
        {"empty library", dir.writeFile("empty.json", R"({"filters": []})"), 0, ""},
        {"garbage", dir.writeFile("garbage.json", "\x01\x02 not json"), -1,
         "\u201Cgarbage.json\u201D is not a filter library. The filter file is not valid JSON."},
        {"array", dir.writeFile("array.json", "[1, 2]"), -1,
         "\u201Carray.json\u201D is not a filter library. The filter file does not hold a JSON "
         "object."},
        {"filters object", dir.writeFile("object.json", R"({"filters": {"name": "A"}})"), -1,
         "\u201Cobject.json\u201D is not a filter library. The filter file has no \"filters\" "
         "array."},
        {"empty file", dir.writeFile("zero.json", ""), -1, "is not a filter library"},
        {"directory", dir.filePath(""), -1, "Is a directory"},
        {"missing", dir.filePath("missing.json"), -1, "No such file or directory"},
        // Not a regular file: read as unreadable, without waiting for a writer.
        {"pipe", fifo, -1, "Invalid argument"},
    };
    for (const Case& c : cases) {
        const FilterImportReading reading = readFilterImport(c.path);
        if (c.filters < 0) {
            EXPECT_FALSE(reading.filters) << c.label;
            // Only a part of the text has to match, so a case can list the whole sentence or just
            // the system's error wording.
            EXPECT_NE(reading.failureText.find(c.reason), std::string::npos)
                << c.label << ": " << reading.failureText;
            // The full stop is required even where the reason is a system message, which comes
            // without one.
            EXPECT_EQ(reading.failureText.back(), '.') << c.label;
        } else {
            ASSERT_TRUE(reading.filters) << c.label;
            EXPECT_EQ(reading.filters->size(), static_cast<std::size_t>(c.filters)) << c.label;
        }
    }
}

TEST(FilterExchange, ExportFailureIsASentence) {
    // A full stop is added only where it is missing, so "Done." does not turn into "Done..".
    EXPECT_EQ(exportFailureText("Failed to replace /x: Permission denied"),
              "Failed to replace /x: Permission denied.");
    EXPECT_EQ(exportFailureText("Done."), "Done.");
}

} // namespace
} // namespace driftwell::presentation
