/*
 * Parses logcat lines into records and compares the exported text with literal strings, so a
 * change in padding, brackets or line ending shows up here. The first test runs a table through
 * exportLineForEntry; the second adds appendExportLine, which takes the app as an argument and
 * appends to a caller's string.
 */
#include "store/log_export_format.h"

#include "support/records.h"

#include <gtest/gtest.h>

namespace driftwell::store {
namespace {

using model::LogEntry;

TEST(LogExportFormat, Lines) {
    struct Case {
        const char* label;
        std::string line; // parsed into the record
        std::string app;  // set as the process map would, when not empty
        std::string expected;
    };
    // The id columns are at least five wide and grow when an id is longer. An unparsed line shows
    // the layout bare: two empty columns of five plus four separating spaces give 14 blanks before
    // the colon.
    const Case cases[] = {
        {"no app: no brackets", "01-02 03:04:05.678  1234  5678 D MyTag   : hello", "",
         "01-02 03:04:05.678  1234  5678 D MyTag: hello\n"},
        {"app in brackets after the tag",
         "01-02 03:04:05.678  1234  5678 I ActivityManager: Start proc", "system_server",
         "01-02 03:04:05.678  1234  5678 I ActivityManager [system_server]: Start proc\n"},
        {"three digits padded to five", "01-02 03:04:05.678 123 45 W T: m", "",
         "01-02 03:04:05.678   123    45 W T: m\n"},
        {"six digits never cut", "01-02 03:04:05.678 123456 1234567 E T: m", "",
         "01-02 03:04:05.678 123456 1234567 E T: m\n"},
        {"white space inside the timestamp kept", "01-02   03:04:05.678 1 2 V T: m", "",
         "01-02   03:04:05.678     1     2 V T: m\n"},
        {"empty message", "01-02 03:04:05.678 1 2 I T: ", "",
         "01-02 03:04:05.678     1     2 I T: \n"},
        {"unparsed line: blanks, colon and the whole line", "just some text", "",
         "      "
         "      "
         "  : just some text\n"},
        {"bracketed form keeps its app", "01-02 03:04:05.678 1 2 I T [app]: m", "",
         "01-02 03:04:05.678     1     2 I T [app]: m\n"},
        {"carriage return left out", "01-02 03:04:05.678 1 2 I T: m\r", "",
         "01-02 03:04:05.678     1     2 I T: m\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        model::LogEntryPtr entry = LogEntry::entryFromLogcatLine(c.line);
        ASSERT_TRUE(entry);
        // Skipping the call on an empty app matters for the bracketed case, whose app has to come
        // from the line itself.
        if (!c.app.empty()) {
            entry->setApp(c.app);
        }
        EXPECT_EQ(exportLineForEntry(*entry), c.expected);
    }
}

TEST(LogExportFormat, NoteIsNotWrittenAndAppCanBeGiven) {
    model::LogEntryPtr entry = support::makeRecord("I", "T", "m", "42", "app");
    entry->setNote("my note");
    std::string out;
    // The app passed in replaces the record's own for this call; the next export still prints
    // "app".
    appendExportLine(*entry, "other", out);
    EXPECT_EQ(out, "01-02 03:04:05.678    42  5678 I T [other]: m\n");
    EXPECT_EQ(exportLineForEntry(*entry), "01-02 03:04:05.678    42  5678 I T [app]: m\n");
}

} // namespace
} // namespace driftwell::store
