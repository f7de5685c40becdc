// The export and import dialogues over a plain window and a record store: every alert, the
// file dialogs, the progress dialog's Cancel, real files in a temporary directory.

#include "ui/log_file_controller.h"

#include "dialog_driver.h"
#include "model/filter_chain.h"
#include "store/log_export_format.h"
#include "support/records.h"
#include "support/temp_dir.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace driftwell::ui {
namespace {

using namespace testing;

// Copies the texts out in list order, so the result stays valid when the store changes later.
std::vector<std::string> messages(presentation::EntryRows list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
        out.emplace_back(e->message());
    }
    return out;
}

// Runs a real controller over a shown window and a record store. The host callbacks read their
// answers from the members and write what the controller reports into them, where the tests look.
// They capture this, so a fixture must stay where it was built.
struct FileFixture {
    explicit FileFixture(std::int64_t maximum = 0) : records(maximum) {
        window.resize(900, 600);
        window.show();
        LogFileController::Host host;
        host.window = &window;
        host.records = &records;
        // Read afresh at each call, so a test can switch connected between two imports. The
        // predicate below is likewise made from the chain as it is at that moment.
        host.isConnected = [this] { return connected; };
        host.filterPredicate = [this] { return chain.makePredicate(); };
        // change does the actual work on the records, so it must be run here, before returning;
        // without the call no import would reach the store. The flag is kept for the tests: true
        // after Replace, false after Append.
        host.rebuildAround = [this](const std::function<void()>& change, bool replaced) {
            change();
            rebuilds.push_back(replaced);
        };
        host.baseWindowTitle = [] { return QStringLiteral("Driftwell"); };
        host.setWindowTitle = [this](const QString& t) { title = t.toStdString(); };
        host.setStatusText = [this](const QString& t) { status = t.toStdString(); };
        controller = std::make_unique<LogFileController>(std::move(host));
        settle();
    }

    void seed(std::vector<std::string> lines) {
        std::vector<model::LogEntryPtr> batch;
        for (const auto& m : lines) {
            batch.push_back(support::makeRecord(m.starts_with("debug") ? "D" : "I", "T", m));
        }
        // The chain is applied as the records are added, so a test that wants hidden records sets
        // its disabled levels before it seeds.
        records.appendBatch(batch, chain);
    }

    // Runs File > Import Logs... up to the alert after the file was read.
    QMessageBox* importThroughDialog(const std::string& path) {
        // Returns while the file dialog is still open, so the answers are given from here. The
        // result is null if either the dialog or the alert does not appear.
        controller->importLogs();
        QFileDialog* dialog = waitForDialog<QFileDialog>(&window);
        if (dialog == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Log files (*.log *.txt)"});
        chooseFile(dialog, path);
        return waitForDialog<QMessageBox>(&window);
    }

    // False means the controller was still busy when the wait ran out, so callers stop the test on
    // it.
    bool finished() {
        return waitUntil([this] { return !controller->busy(); });
    }

    support::TempDir dir;
    QWidget window;
    model::FilterChain chain;
    presentation::RecordStore records;
    bool connected = false;
    std::vector<bool> rebuilds;
    std::string title;
    std::string status;
    // Declared last and so destroyed first: the host inside it points at the window, the records
    // and the chain, which must outlive it.
    std::unique_ptr<LogFileController> controller;
};

// Two shapes of line, the second with a bracketed part after the tag. The tests compare messages
// only, so "fileA" or "fileB" in the store shows that the line was parsed.
const std::string kLineA = "01-02 03:04:05.678  1234  5678 I A: fileA";
const std::string kLineB = "01-02 03:04:05.678  1234  5678 D B [app]: fileB";

TEST(LogFileImport, Dialogue) {
    struct Case {
        const char* label;
        std::string contents;
        QString button; // answer to the Replace / Append alert; empty: no such alert
        std::vector<std::string> alerts; // the alerts after the file was read, in order
        std::vector<std::string> stored;
        std::string status;
    };
    // The 2 is the number of records seeded before each import, not the number in the file.
    const std::string choice =
        "Import Logs / Replace current logs or append to existing 2 entries?";
    const std::string failed = "Import Failed / Could not read the file or the file is empty.";
    const std::string none = "No Entries Found / Could not parse any log entries from the file.";
    // The status gives the imported count, then displayed / total: appending 2 to 2 reads
    // "Imported 2 entries | 4 / 4 entries". A file that cannot be read fails before the Replace /
    // Append question, while one without any log line fails only after it, and then even Replace
    // must leave the old records. The long line is 2 << 20 = 2097152 bytes, twice the limit.
    const Case cases[] = {
        {"replace",
         kLineA + "\n" + kLineB + "\n",
         "Replace",
         {choice},
         {"fileA", "fileB"},
         "Imported 2 entries | 2 / 2 entries"},
        {"append, CRLF lines",
         kLineA + "\r\n" + kLineB + "\r\n",
         "Append",
         {choice},
         {"old1", "old2", "fileA", "fileB"},
         "Imported 2 entries | 4 / 4 entries"},
        {"cancel", kLineA + "\n", "Cancel", {choice}, {"old1", "old2"}, ""},
        {"only section lines, replace keeps the store",
         "--------- beginning of main\n\n--------- beginning of system\n",
         "Replace",
         {choice, none},
         {"old1", "old2"},
         ""},
        {"not UTF-8", kLineA + "\n\xc0\xaf\n", "", {failed}, {"old1", "old2"}, ""},
        {"empty", "", "", {failed}, {"old1", "old2"}, ""},
        {"a 2 MB line",
         std::string(2 << 20, 'x'),
         "",
         {"Import Failed / The file has a line longer than 1 MB; it does not look like a log "
          "file."},
         {"old1", "old2"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileFixture f;
        f.seed({"old1", "old2"});
        const std::string path = f.dir.writeFile("my log.txt", c.contents);
        QMessageBox* box = f.importThroughDialog(path);
        std::vector<std::string> alerts;
        // Answers the alerts one by one until none is left, noting each text. The case's button
        // goes to the first alert, if the case has one; the others get OK.
        while (box != nullptr) {
            alerts.push_back(alertText(box));
            const QString button = alerts.size() == 1 && !c.button.isEmpty() ? c.button : "OK";
            ASSERT_TRUE(clickAlertButton(box, button)) << alerts.back();
            // A click leads either to another alert or to the end of the import, so both are
            // waited for. If neither comes, the loop ends and the check on finished() below
            // decides.
            if (!waitUntil([&] {
                    return !f.controller->busy() || visibleDialog<QMessageBox>(&f.window);
                })) {
                break;
            }
            box = visibleDialog<QMessageBox>(&f.window);
        }
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(messages(f.records.allEntries()), c.stored);
        EXPECT_EQ(f.status, c.status);
        // An empty status marks the cases that must change nothing, so title and rebuilds are
        // checked for being untouched as well.
        if (!c.status.empty()) {
            EXPECT_EQ(f.title, "Driftwell \u2014 my log.txt");
            // Exactly one rebuild, flagged true for Replace and false for Append.
            EXPECT_EQ(f.rebuilds, std::vector<bool>{c.button == "Replace"});
        } else {
            EXPECT_TRUE(f.rebuilds.empty());
            EXPECT_EQ(f.title, "");
        }
    }
}

TEST(LogFileImport, RefusedWhileConnectedAndForFilesThatAreNotFiles) {
    FileFixture f;
    f.connected = true;
    f.controller->importLogs();
    QMessageBox* box = waitForDialog<QMessageBox>(&f.window);
    EXPECT_EQ(alertText(box), "Cannot Import While Connected / Please disconnect from the device "
                              "first before importing log files.");
    // The refusal comes before any file is asked for.
    EXPECT_EQ(visibleDialog<QFileDialog>(&f.window), nullptr);
    clickAlertButton(box, "OK");
    ASSERT_TRUE(f.finished());

    // A dropped file goes through the same refusal.
    f.controller->importFile(QString::fromStdString(f.dir.writeFile("a.log", kLineA)));
    box = waitForDialog<QMessageBox>(&f.window);
    EXPECT_EQ(box->text(), "Cannot Import While Connected");
    clickAlertButton(box, "OK");
    ASSERT_TRUE(f.finished());

    f.connected = false;
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. An import that simply opened the path would hang instead of reporting a failure.
    ASSERT_EQ(::mkfifo(f.dir.filePath("fifo").c_str(), 0644), 0);
    // A pipe, a directory and a path that does not exist: each must end in the same alert, and the
    // controller must be free again for the next.
    for (const std::string& path : {f.dir.filePath("fifo"), f.dir.path(), f.dir.filePath("gone")}) {
        SCOPED_TRACE(path);
        f.controller->importFile(QString::fromStdString(path));
        box = waitForDialog<QMessageBox>(&f.window);
        EXPECT_EQ(box->text(), "Import Failed");
        clickAlertButton(box, "OK");
        ASSERT_TRUE(f.finished());
    }
    EXPECT_TRUE(f.records.allEntries().empty());
}

TEST(LogFileImport, NoTrimToTheMaximumAndTheFiltersApply) {
    // The maximum is 2, yet all 5 imported records must stay.
    FileFixture f(2);
    f.chain.setDisabledLevels({"D"});
    std::string contents;
    for (int i = 0; i < 5; ++i) {
        // Odd numbers become D lines, so with D disabled m0, m2 and m4 are displayed and the
        // status reads 3 / 5.
        contents += "01-02 03:04:05.678 1 2 " + std::string(i % 2 ? "D" : "I") + " T: m" +
                    std::to_string(i) + "\n";
    }
    // No alert is answered here: with an empty store there is nothing to replace or append to, so
    // the import runs to its end by itself.
    f.controller->openFileAtStart(QString::fromStdString(f.dir.writeFile("five.log", contents)));
    ASSERT_TRUE(f.finished());
    EXPECT_EQ(f.records.allEntries().size(), 5u);
    EXPECT_EQ(messages(f.records.displayedEntries()), (std::vector<std::string>{"m0", "m2", "m4"}));
    EXPECT_EQ(f.status, "Imported 5 entries | 3 / 5 entries");
    EXPECT_EQ(f.title, "Driftwell \u2014 five.log");
}

TEST(LogFileImport, CancelLeavesTheStoreExactlyAsItWas) {
    std::string contents;
    // Enough lines that reading and merging take a while. The text is built once and used for both
    // rounds.
    for (int i = 0; i < 200000; ++i) {
        contents += "01-02 03:04:05.678  1234  5678 I Tag: line " + std::to_string(i) + "\n";
    }
    for (const bool duringMerge : {false, true}) {
        SCOPED_TRACE(duringMerge ? "while the records are added" : "while the file is read");
        FileFixture f;
        f.seed({"old1", "debug2"});
        // Both lists are copied, so they keep the state from before the import whatever happens to
        // the store.
        const presentation::EntryList before = f.records.allEntries();
        const presentation::EntryList beforeDisplayed(f.records.displayedEntries().begin(),
                                                      f.records.displayedEntries().end());
        // Without a delay the progress dialog exists as soon as the work starts; it is fetched
        // right after the call below, with no waiting.
        f.controller->setProgressDelay(0);
        const std::string path = f.dir.writeFile("big.log", contents);
        // Connected before the import starts, so no signal is missed. A cancelled import must
        // still report its end, and only once.
        QSignalSpy finished(f.controller.get(), &LogFileController::importFinished);
        if (!duringMerge) {
            f.controller->importFile(QString::fromStdString(path));
            // Cancel before the read can end: the result is dropped whatever it holds.
            ASSERT_TRUE(clickCancel(f.controller->progressDialog()));
        } else {
            f.controller->importFile(QString::fromStdString(path));
            QMessageBox* box = waitForDialog<QMessageBox>(&f.window);
            ASSERT_EQ(box->text(), "Import Logs");
            // Append, and cancel before the first step of the merge runs.
            for (QAbstractButton* b : box->buttons()) {
                // click() runs the button's handlers at once, but the merge waits for the event
                // loop, so Cancel still comes first.
                if (b->text() == "Append") {
                    b->click();
                }
            }
            ASSERT_TRUE(clickCancel(f.controller->progressDialog()));
        }
        ASSERT_TRUE(f.finished());
        // Lets events that are still queued run, so a late alert or a late change to the store
        // would show in the checks below.
        settle();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(visibleDialog<QMessageBox>(&f.window), nullptr);
        EXPECT_EQ(f.records.allEntries(), before);
        EXPECT_EQ(f.records.displayedEntries(), beforeDisplayed);
        EXPECT_TRUE(f.rebuilds.empty());
        EXPECT_EQ(f.status, "");
    }
}

TEST(LogFileImport, FiltersChangedAfterTheReadApplyToTheImportedRecords) {
    std::string contents;
    for (int i = 0; i < 50000; ++i) {
        contents += "01-02 03:04:05.678 1 2 " + std::string(i % 2 ? "D" : "I") + " T: m\n";
    }
    for (const bool beforeTheChoice : {true, false}) {
        SCOPED_TRACE(beforeTheChoice ? "while the choice is open" : "after Append");
        FileFixture f;
        f.seed({"old1", "debug2"});
        f.controller->importFile(QString::fromStdString(f.dir.writeFile("mixed.log", contents)));
        QMessageBox* box = waitForDialog<QMessageBox>(&f.window);
        ASSERT_NE(box, nullptr);
        // The user hides debug lines: the records were filtered on reading with every level.
        auto hideDebug = [&] {
            // The chain must change first, because both following calls work from it: one filters
            // the records already stored again, the other tells the controller that what it
            // filtered on reading is out of date.
            f.chain.setDisabledLevels({"D"});
            f.records.rebuildDisplayedEntries(f.chain);
            f.controller->filtersChanged();
        };
        if (beforeTheChoice) {
            hideDebug();
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == "Append") {
                b->click(); // the commit is queued, not run
            }
        }
        if (!beforeTheChoice) {
            hideDebug();
        }
        ASSERT_TRUE(f.finished());
        EXPECT_EQ(f.records.allEntries().size(), 50002u);
        // Half of the 50000 lines are I, which makes 25000, and old1 is the one seeded record
        // still shown: 25001. The loop then checks the levels too, since the right number could
        // still hold the wrong records.
        EXPECT_EQ(f.records.displayedEntries().size(), 25001u);
        for (const auto& e : f.records.displayedEntries()) {
            ASSERT_NE(e->level(), "D");
        }
    }
}

TEST(LogFileExport, Dialogue) {
    struct Case {
        const char* label;
        QString button;
        bool hideDebug;
        std::vector<std::string> written; // messages in the file; empty: no file
        std::string secondAlert;
    };
    const Case cases[] = {
        {"filtered only", "Filtered Only", true, {"old1", "old3"}, ""},
        {"all", "All", true, {"old1", "debug2", "old3"}, ""},
        {"cancel", "Cancel", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileFixture f;
        // Set before seeding, so debug2 is stored but not displayed, and the alert below offers 3
        // entries or 2.
        if (c.hideDebug) {
            f.chain.setDisabledLevels({"D"});
        }
        f.seed({"old1", "debug2", "old3"});
        f.controller->exportLogs();
        QMessageBox* box = waitForDialog<QMessageBox>(&f.window);
        EXPECT_EQ(alertText(box), std::string("Export Logs / Export all 3 entries or only the ") +
                                      (c.hideDebug ? "2" : "3") +
                                      " currently displayed (filtered) entries?");
        EXPECT_EQ(box->defaultButton()->text(), "Filtered Only");
        clickAlertButton(box, c.button);
        const std::string path = f.dir.filePath("out.log");
        // A case that writes nothing is the cancelled one, where no file dialog may be waited for.
        if (!c.written.empty()) {
            QFileDialog* dialog = waitForDialog<QFileDialog>(&f.window);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->nameFilters(),
                      (QStringList{"Log files (*.log)", "Text files (*.txt)"}));
            EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "logcat_export.log");
            // Records that arrive while the dialog is open are exported too.
            f.seed({"late4"});
            chooseFile(dialog, path);
        }
        ASSERT_TRUE(f.finished());
        if (c.written.empty()) {
            EXPECT_FALSE(f.dir.exists("out.log"));
            continue;
        }
        std::string expected;
        std::vector<std::string> lines = c.written;
        lines.push_back("late4");
        // Both branches are turned into EntryRows because a conditional expression needs one
        // common type.
        const presentation::EntryRows list =
            c.button == "All" ? presentation::EntryRows(f.records.allEntries())
                              : presentation::EntryRows(f.records.displayedEntries());
        EXPECT_EQ(messages(list), lines);
        for (const auto& e : list) {
            // The expected text is built with the store's own line format, so this checks which
            // records are written and in what order, not how a line looks.
            store::appendExportLine(*e, expected);
        }
        EXPECT_EQ(f.dir.readFile("out.log"), expected);
    }
}

TEST(LogFileExport, NothingToExportAndAFailedWrite) {
    FileFixture f;
    // The only record is a hidden one: the store is not empty, so the question is still asked, but
    // "Filtered Only" then has nothing to write.
    f.chain.setDisabledLevels({"D"});
    f.seed({"debug1"});
    f.controller->exportLogs();
    clickAlertButton(waitForDialog<QMessageBox>(&f.window), "Filtered Only");
    QMessageBox* box = waitForDialog<QMessageBox>(&f.window);
    EXPECT_EQ(alertText(box), "No Entries / There are no log entries to export.");
    clickAlertButton(box, "OK");
    ASSERT_TRUE(f.finished());

    std::vector<std::string> many;
    // The messages alone come to 43890 bytes, well over the limit of 16384 set below, so the
    // export cannot fit.
    for (int i = 0; i < 5000; ++i) {
        many.push_back("line " + std::to_string(i));
    }
    f.seed(many);
    // Written before the limit applies; its contents show afterwards whether the failed export
    // touched the file.
    const std::string path = f.dir.writeFile("full.log", "old contents\n");
    {
        support::ScopedFileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.active());
        f.controller->exportLogs();
        clickAlertButton(waitForDialog<QMessageBox>(&f.window), "All");
        QFileDialog* dialog = waitForDialog<QFileDialog>(&f.window);
        ASSERT_NE(dialog, nullptr);
        // The target exists, so the dialog would otherwise ask about overwriting it and wait for
        // an answer.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        chooseFile(dialog, path);
        // The alert is awaited inside the block because the write happens while events run;
        // lifting the limit earlier could let the export succeed.
        box = waitForDialog<QMessageBox>(&f.window);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Export Failed");
    // indexOf gives -1 when the text is absent, so these lines require the file name and the
    // system's reason to appear in the alert.
    EXPECT_NE(box->informativeText().indexOf("\u201cfull.log\u201d"), -1) << alertText(box);
    EXPECT_NE(box->informativeText().indexOf("File too large"), -1) << alertText(box);
    clickAlertButton(box, "OK");
    ASSERT_TRUE(f.finished());
    // A failed export must leave the earlier file whole, neither cut short nor partly overwritten.
    EXPECT_EQ(f.dir.readFile("full.log"), "old contents\n");
}

} // namespace
} // namespace driftwell::ui
