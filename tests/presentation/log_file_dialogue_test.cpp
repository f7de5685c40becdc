/*
 * Checks the texts and small decisions around importing and exporting log files, without opening a
 * window. An alert is plain data: a message, an informative text and button labels. The index of
 * the pressed button is later turned back into a choice, so the order of the labels and the
 * functions that map them must change together. Titles, status and progress lines are built from
 * paths and counts.
 */
#include "presentation/log_file_dialogue.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace driftwell::presentation {
namespace {

TEST(LogFileDialogue, AlertTexts) {
    // The total comes first and the displayed count second. Both are plain numbers, so swapped
    // arguments would still give a readable but wrong question.
    const AlertText exportChoice = exportChoiceAlert(4500, 120);
    EXPECT_EQ(exportChoice.message, "Export Logs");
    EXPECT_EQ(exportChoice.informative,
              "Export all 4500 entries or only the 120 currently displayed (filtered) entries?");
    // The position in this list is the index that exportChoiceForButton takes: 0 filtered only, 1
    // all, 2 cancel.
    EXPECT_EQ(exportChoice.buttons, (std::vector<std::string>{"Filtered Only", "All", "Cancel"}));

    // With nothing loaded the question stays the same and simply names 0 entries.
    const AlertText importChoice = importChoiceAlert(0);
    EXPECT_EQ(importChoice.message, "Import Logs");
    EXPECT_EQ(importChoice.informative, "Replace current logs or append to existing 0 entries?");
    EXPECT_EQ(importChoice.buttons, (std::vector<std::string>{"Replace", "Append", "Cancel"}));

    EXPECT_EQ(noEntriesToExportAlert().message, "No Entries");
    EXPECT_EQ(noEntriesToExportAlert().informative, "There are no log entries to export.");
    EXPECT_EQ(cannotImportWhileConnectedAlert().message, "Cannot Import While Connected");
    EXPECT_EQ(cannotImportWhileConnectedAlert().informative,
              "Please disconnect from the device first before importing log files.");
    EXPECT_EQ(noEntriesFoundAlert().message, "No Entries Found");
    EXPECT_EQ(noEntriesFoundAlert().informative, "Could not parse any log entries from the file.");
    // These four reasons share one text. The line that is too long stands outside the loop because
    // only its title is checked here.
    for (const auto failure :
         {store::LogFileReadFailure::CannotOpen, store::LogFileReadFailure::NotAFile,
          store::LogFileReadFailure::NotUtf8, store::LogFileReadFailure::Empty}) {
        EXPECT_EQ(importFailedAlert(failure).message, "Import Failed");
        EXPECT_EQ(importFailedAlert(failure).informative,
                  "Could not read the file or the file is empty.");
    }
    EXPECT_EQ(importFailedAlert(store::LogFileReadFailure::LineTooLong).message, "Import Failed");

    // The second argument is an errno value, which the alert turns into the system's wording. Only
    // the quoted file name and that wording are matched, so the rest of the sentence may change.
    const AlertText failed = exportFailedAlert("out.log", ENOSPC);
    EXPECT_EQ(failed.message, "Export Failed");
    EXPECT_NE(failed.informative.find("\u201cout.log\u201d"), std::string::npos);
    EXPECT_NE(failed.informative.find("No space left on device"), std::string::npos);
}

TEST(LogFileDialogue, ButtonsChoose) {
    EXPECT_EQ(exportChoiceForButton(0), ExportChoice::filteredOnly);
    EXPECT_EQ(exportChoiceForButton(1), ExportChoice::all);
    EXPECT_EQ(exportChoiceForButton(2), ExportChoice::cancel);
    // No label has index -1. Export takes it as all, while import takes it as cancel, so the two
    // functions cannot share one fallback.
    EXPECT_EQ(exportChoiceForButton(-1), ExportChoice::all);
    EXPECT_EQ(importChoiceForButton(0), ImportChoice::replace);
    EXPECT_EQ(importChoiceForButton(1), ImportChoice::append);
    EXPECT_EQ(importChoiceForButton(2), ImportChoice::cancel);
    EXPECT_EQ(importChoiceForButton(-1), ImportChoice::cancel);
}

TEST(LogFileDialogue, TitleStatusAndProgress) {
    struct Case {
        std::string path;
        std::string name;
    };
    // A slash at the end is dropped before the last part is taken, so "/tmp/dir/" gives "dir" and
    // not an empty name.
    for (const Case& c : {Case{"/home/u/logs/mylog.txt", "mylog.txt"},
                          Case{"mylog.txt", "mylog.txt"}, Case{"/tmp/dir/", "dir"}}) {
        EXPECT_EQ(fileNameOfPath(c.path), c.name);
    }
    EXPECT_EQ(importedWindowTitle("Driftwell (1.0)", "/x/mylog.txt"),
              "Driftwell (1.0) \u2014 mylog.txt");
    // The order is imported, displayed, total: 3 came from the file, and 2 of 10 are shown.
    EXPECT_EQ(importedStatusText(3, 2, 10), "Imported 3 entries | 2 / 10 entries");
    EXPECT_EQ(groupedCount(0), "0");
    // 999 and 1000 lie on either side of the first separator; 1234567 needs two.
    EXPECT_EQ(groupedCount(999), "999");
    EXPECT_EQ(groupedCount(1000), "1,000");
    EXPECT_EQ(groupedCount(1234567), "1,234,567");
    // Sizes are given in bytes and a MB counts as 2^20 of them, so 3 << 20, which is 3145728,
    // prints as 3.0. The line count is grouped in thousands.
    EXPECT_EQ(importReadProgressText(1234567, 3 << 20, 10 << 20),
              "1,234,567 lines \u00b7 3.0 of 10.0 MB");
    // The types are bare extensions without a dot.
    EXPECT_EQ(logFileTypes(), (std::vector<std::string>{"log", "txt"}));
}

} // namespace
} // namespace driftwell::presentation
