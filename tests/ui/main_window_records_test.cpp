// What the user does with records in the main window: Copy and Select All with their menu
// items, the detail panel from a double click and its note in the table, files dropped on the
// window, a file opened at start, and a filtered export imported again.

#include "app/menu_bar.h"
#include "dialog_driver.h"
#include "presentation/record_clipboard.h"
#include "store/log_export_format.h"
#include "support/records.h"
#include "ui/detail_panel_controller.h"
#include "ui/log_detail_panel.h"
#include "ui/log_file_controller.h"
#include "ui/log_pane_controller.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui/main_toolbar.h"
#include "ui/main_window.h"
#include "ui/placeholder_line_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using namespace testing;

std::string clipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

// The row indexes the displayed entries, not the whole store, so under a filter it names a
// different record than the same index in allEntries(). There is no range check: the caller must
// pass a row that is on display at that moment.
std::string lineOfRow(MainWindowController& c, int row) {
    return presentation::clipboardLineForEntry(
        *c.records().displayedEntries()[static_cast<std::size_t>(row)]);
}

// Searches all descendants of the main window and keeps the visible ones, so a panel that is
// hidden but not yet deleted is not counted.
std::vector<LogDetailPanel*> openPanels(MainWindowController& c) {
    std::vector<LogDetailPanel*> panels;
    for (LogDetailPanel* p : c.window()->findChildren<LogDetailPanel*>()) {
        if (p->isVisible()) {
            panels.push_back(p);
        }
    }
    return panels;
}

// Sets up a shown, active window with the menu bar attached. The tests rely on keyboard focus, and
// focus within a window takes effect only while that window is active, hence the wait in the
// constructor.
struct WindowFixture {
    WindowFixture() : bar(app::MenuBar::AppActions{}) {
        bar.attach(*h.controller);
        h.controller->window()->activateWindow();
        // The ASSERT form returns from the enclosing function, which gtest does not support in a
        // constructor, so this is an EXPECT and the test body runs on even if it fails.
        EXPECT_TRUE(QTest::qWaitForWindowActive(h.controller->window()));
    }
    MainWindowController& c() { return *h.controller; }
    ControllerHarness h;
    // Declared after the harness on purpose: members are destroyed in reverse order, so the bar
    // goes away while the controller it is attached to still exists.
    app::MenuBar bar;
};

TEST(MainWindowRecords, CopyAndSelectAll) {
    WindowFixture f;
    MainWindowController& c = f.c();
    // Twelve records give rows 0 to 11, so the second case below copies the last row.
    f.h.deliver(numberedRecords(0, 12));
    LogTableView& table = control<LogTableView>(c, "logTableView");
    table.setFocus();
    settle();

    struct Case {
        const char* label;
        std::vector<int> rows;
        std::vector<int> expected;
    };
    // The first case selects out of order to show that the copied text follows the table, not the
    // order of selection.
    const Case cases[] = {
        {"5, 2, 9 in row order", {5, 2, 9}, {2, 5, 9}},
        {"one row", {11}, {11}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.label);
        table.selectRows(cs.rows);
        settle();
        EXPECT_TRUE(f.bar.copy->isEnabled());
        f.bar.copy->trigger();
        std::string expected;
        for (int row : cs.expected) {
            // The separator goes in front of each line but the first, so rows 2, 5 and 9 give
            // three lines joined by two newlines and no newline at the end.
            expected += (expected.empty() ? "" : "\n") + lineOfRow(c, row);
        }
        EXPECT_EQ(clipboardText(), expected);
        // The full list of formats is compared, so adding another one, such as HTML, fails here.
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    }
    // The shortcut with the table focused copies rows too.
    table.selectRows({3});
    settle();
    // Row 3 differs from the row 11 left on the clipboard by the last case, so a shortcut that did
    // nothing would be noticed.
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), lineOfRow(c, 3));

    // Nothing selected: Copy is off, and asked anyway it leaves the clipboard alone.
    table.clearSelection();
    settle();
    EXPECT_FALSE(f.bar.copy->isEnabled());
    QGuiApplication::clipboard()->setText("kept");
    c.copy();
    EXPECT_EQ(clipboardText(), "kept");

    // In the search field Copy copies the field's selection.
    PlaceholderLineEdit* search = &control<PlaceholderLineEdit>(c, "searchField");
    search->setFocus();
    search->setText("needle in text");
    // Six characters from position 0 cover "needle" and leave " in text" out, which tells copying
    // the selection from copying the whole field.
    search->setSelection(0, 6);
    settle();
    EXPECT_TRUE(f.bar.copy->isEnabled());
    f.bar.copy->trigger();
    EXPECT_EQ(clipboardText(), "needle");

    // Select All selects every row and leaves auto-scroll on.
    table.setFocus();
    control<QCheckBox>(c, "autoScrollButton").click(); // selecting rows above turned it off
    settle();
    // The click is a toggle, so this confirms that it switched auto-scroll on before Select All is
    // tested against it.
    ASSERT_TRUE(c.logPane().viewport().autoScroll());
    f.bar.selectAll->trigger();
    settle();
    EXPECT_EQ(table.selectedRowsAscending().size(), 12u);
    EXPECT_TRUE(c.logPane().viewport().autoScroll());
    EXPECT_TRUE(control<QCheckBox>(c, "autoScrollButton").isChecked());

    c.clearAction();
    settle();
    EXPECT_FALSE(f.bar.selectAll->isEnabled());
    c.selectAll(); // beeps, selects nothing
    EXPECT_TRUE(table.selectedRowsAscending().empty());
}

TEST(MainWindowRecords, DoubleClickOpensPanelsAndTheNoteShowsInTheTable) {
    WindowFixture f;
    MainWindowController& c = f.c();
    std::vector<model::LogEntryPtr> batch = numberedRecords(0, 5);
    // The five numbered records take rows 0 to 4, which puts this one at row 5 and makes 6 the
    // first row past the end.
    batch.push_back(
        support::makeRecord("E", "AndroidRuntime", "FATAL EXCEPTION: main", "999", "com.example"));
    f.h.deliver(batch);
    LogTableView& table = control<LogTableView>(c, "logTableView");

    c.logTableDoubleClick(-1);
    c.logTableDoubleClick(6); // past the end
    EXPECT_TRUE(openPanels(c).empty());

    // Double-clicking the row opens its record; twice opens two panels.
    const QRect cell = table.visualRect(table.model()->index(5, LogTableModel::MessageColumn));
    // Qt's item views accept a double click only on the index that was pressed before it, and
    // treat it as a plain press otherwise, so a single click comes first.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    ASSERT_EQ(openPanels(c).size(), 1u);
    c.logTableDoubleClick(5);
    settle();
    const std::vector<LogDetailPanel*> panels = openPanels(c);
    ASSERT_EQ(panels.size(), 2u);
    LogDetailPanel* panel = panels.front();
    // Compares pointers: the panel must show the delivered record itself, not a copy. Both panels
    // were opened on row 5, so it does not matter which one comes first.
    EXPECT_EQ(panel->entry().get(), batch.back().get());
    EXPECT_EQ(panel->messageView()->toPlainText(), "FATAL EXCEPTION: main");
    panel->copyMessageButton()->click();
    EXPECT_EQ(clipboardText(), "FATAL EXCEPTION: main");
    panel->copyAllButton()->click();
    EXPECT_EQ(clipboardText(), lineOfRow(c, 5));

    // Every keystroke in the note editor shows in the Note cell.
    const QModelIndex noteCell = table.model()->index(5, LogTableModel::NoteColumn);
    panel->activateWindow();
    panel->noteEditor()->setFocus();
    QTest::keyClick(panel->noteEditor(), 'c');
    // Checked after a single key, while the editor still has focus, so a note stored only on
    // leaving the editor would fail.
    EXPECT_EQ(table.model()->data(noteCell).toString(), "c");
    QTest::keyClicks(panel->noteEditor(), "rash");
    EXPECT_EQ(table.model()->data(noteCell).toString(), "crash");

    // The panel keeps its record when the store lets go of it.
    QPointer<LogDetailPanel> alive = panel;
    c.clearAction();
    settle();
    ASSERT_FALSE(alive.isNull());
    QTest::keyClicks(panel->noteEditor(), "!");
    // Read from the record, because the cleared table no longer has a row 5 to ask.
    EXPECT_EQ(panel->entry()->note(), "crash!");
    EXPECT_EQ(panel->messageView()->toPlainText(), "FATAL EXCEPTION: main");
    QTest::keyClick(panel->noteEditor(), Qt::Key_Escape);
    // Escape must delete the panel, not just hide it. Deletion may wait for the event loop, so the
    // test polls the guarded pointer; the raw one must not be used from here on.
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}

TEST(MainWindowRecords, FilteredExportImportsBackThroughMenuDropAndStart) {
    WindowFixture f;
    MainWindowController& c = f.c();
    // The record in the middle is the one the filter drops, so the export has to skip over it. The
    // last one has non-ASCII text in its tag and message to check the encoding both ways.
    std::vector<model::LogEntryPtr> batch = {
        support::makeRecord("E", "Crash", "FATAL EXCEPTION: main", "123456", "com.example"),
        support::makeRecord("D", "Noise", "debug line"),
        support::makeRecord("W", "Ünï", "grüße \xe4\xb8\x96\xe7\x95\x8c"),
    };
    f.h.deliver(batch);
    c.globalFilterTextChanged("level:EW");
    ASSERT_EQ(c.records().displayedEntries().size(), 2u);

    const std::string path = f.h.directory.filePath("filtered.log");
    // Ctrl+E exports also from the quick filter field, which would take it as "end of line".
    PlaceholderLineEdit& field = control<PlaceholderLineEdit>(c, "globalFilterField");
    field.setFocus();
    settle();
    QTest::keyClick(&field, Qt::Key_E, Qt::ControlModifier);
    // The key click has already returned here, so the question has to open without blocking its
    // caller.
    QMessageBox* box = waitForDialog<QMessageBox>(c.window());
    EXPECT_EQ(alertText(box), "Export Logs / Export all 3 entries or only the 2 currently "
                              "displayed (filtered) entries?");
    clickAlertButton(box, "Filtered Only");
    QFileDialog* dialog = waitForDialog<QFileDialog>(c.window());
    ASSERT_NE(dialog, nullptr);
    chooseFile(dialog, path);
    ASSERT_TRUE(waitUntil([&] { return !c.logFileController().busy(); }));
    ASSERT_TRUE(f.h.directory.exists("filtered.log"));

    // Import it back with the menu, replacing the store.
    c.globalFilterTextChanged("");
    EXPECT_TRUE(f.bar.importLogs->isEnabled());
    f.bar.importLogs->trigger();
    dialog = waitForDialog<QFileDialog>(c.window());
    ASSERT_NE(dialog, nullptr);
    chooseFile(dialog, path);
    box = waitForDialog<QMessageBox>(c.window());
    // The 3 counts the store, which still holds the debug record that was left out of the file.
    EXPECT_EQ(alertText(box),
              "Import Logs / Replace current logs or append to existing 3 entries?");
    clickAlertButton(box, "Replace");
    ASSERT_TRUE(waitUntil([&] { return !c.logFileController().busy(); }));
    const presentation::EntryList& all = c.records().allEntries();
    ASSERT_EQ(all.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const model::LogEntry& in = *all[i];
        // Maps the imported position to the delivered one: 0 stays 0, and 1 becomes 2 because
        // record 1 was filtered out.
        const model::LogEntry& out = *batch[i == 0 ? 0 : 2];
        EXPECT_EQ(in.timestamp(), out.timestamp());
        EXPECT_EQ(in.pid(), out.pid());
        EXPECT_EQ(in.tid(), out.tid());
        EXPECT_EQ(in.level(), out.level());
        EXPECT_EQ(in.tag(), out.tag());
        EXPECT_EQ(in.app(), out.app());
        EXPECT_EQ(in.message(), out.message());
    }
    EXPECT_EQ(control<QLabel>(c, "statusLabel").text(), "Imported 2 entries | 2 / 2 entries");
    EXPECT_EQ(c.window()->windowTitle(),
              MainWindowController::baseWindowTitle() + " \u2014 filtered.log");
    EXPECT_EQ(control<LogTableView>(c, "logTableView").model()->rowCount(), 2);

    // A file dropped on the window goes through the same dialogue.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.window(), &enter);
    // In a real drag Qt delivers the drop only after the enter event was accepted. Sending the
    // events by hand skips that condition, so it is checked here.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.window(), &drop);
    box = waitForDialog<QMessageBox>(c.window());
    EXPECT_EQ(alertText(box),
              "Import Logs / Replace current logs or append to existing 2 entries?");
    clickAlertButton(box, "Append");
    ASSERT_TRUE(waitUntil([&] { return !c.logFileController().busy(); }));
    // Appending keeps duplicates: the same two records are now in the store twice.
    EXPECT_EQ(c.records().allEntries().size(), 4u);
    // The first number counts this import alone, the other two the displayed and stored entries
    // after it.
    EXPECT_EQ(control<QLabel>(c, "statusLabel").text(), "Imported 2 entries | 4 / 4 entries");

    // Opened at start: into the empty store without a question.
    ControllerHarness fresh;
    fresh.controller->openLogFileAtStart(QString::fromStdString(path));
    ASSERT_TRUE(waitUntil([&] { return !fresh.controller->logFileController().busy(); }));
    // No dialogue is answered on this path, so a question would leave the store empty and fail
    // here.
    EXPECT_EQ(fresh.controller->records().allEntries().size(), 2u);
    EXPECT_EQ(control<QLabel>(*fresh.controller, "statusLabel").text(),
              "Imported 2 entries | 2 / 2 entries");
    EXPECT_EQ(fresh.controller->window()->windowTitle(),
              MainWindowController::baseWindowTitle() + " \u2014 filtered.log");
}

} // namespace
} // namespace driftwell::ui
