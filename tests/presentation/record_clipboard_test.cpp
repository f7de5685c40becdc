/*
 * Pins down the text that copying records produces: first the line for one record, then the joined
 * lines for a selection of rows. The second test builds on the first, since its expected text is
 * made of such lines with a line feed between them.
 */
#include "presentation/record_clipboard.h"

#include "support/records.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

EntryList rows(int count) {
    EntryList list;
    for (int i = 0; i < count; ++i) {
        // Row 9 alone has an app name, so one selection can cover both filled and empty brackets.
        list.push_back(support::makeRecord("D", "MyTag", "row " + std::to_string(i), "1234",
                                           i == 9 ? "com.app" : ""));
    }
    return list;
}

TEST(RecordClipboard, LineOfOneRecord) {
    struct Case {
        const char* label;
        model::LogEntryPtr entry;
        std::string expected;
    };
    // Empty fields keep their separators: the unparsed line starts with five spaces, one after
    // each of time stamp, pid, tid, level and tag.
    const Case cases[] = {
        {"empty app in brackets", support::makeRecord("D", "MyTag", "hello"),
         "01-02 03:04:05.678 1234 5678 D MyTag []: hello"},
        {"app", support::makeRecord("I", "AM", "Start", "12", "system_server"),
         "01-02 03:04:05.678 12 5678 I AM [system_server]: Start"},
        {"nothing padded, the tag as parsed",
         model::LogEntry::entryFromLogcatLine("01-02 03:04:05.678   123    45 W T  : m"),
         "01-02 03:04:05.678 123 45 W T []: m"},
        {"unparsed line", support::makeRecord("", "", "free text"), "     []: free text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(clipboardLineForEntry(*c.entry), c.expected);
    }
}

TEST(RecordClipboard, SelectedRowsInAscendingOrder) {
    const EntryList list = rows(10);
    struct Case {
        const char* label;
        std::vector<std::int64_t> selected;
        std::string expected;
    };
    const std::string line2 = "01-02 03:04:05.678 1234 5678 D MyTag []: row 2";
    const std::string line5 = "01-02 03:04:05.678 1234 5678 D MyTag []: row 5";
    const std::string line9 = "01-02 03:04:05.678 1234 5678 D MyTag [com.app]: row 9";
    // The list has ten rows, so 10 is the first position past its end. Bad positions, negative
    // ones included, leave no blank line behind.
    const Case cases[] = {
        {"5, 2, 9 give 2, 5, 9", {5, 2, 9}, line2 + "\n" + line5 + "\n" + line9},
        {"one row, no line feed", {2}, line2},
        {"rows past the end skipped", {10, 2, 42, -1}, line2},
        {"a row twice counts once", {5, 5}, line5},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(clipboardTextForRows(list, c.selected), c.expected);
    }
}

} // namespace
} // namespace driftwell::presentation
