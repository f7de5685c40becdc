// The main window as a user drives it, without a device: start-up state, restarts, batches,
// trims, auto-scroll and anchoring, the quick filter, level toggles, the filter list and search.

#include "ui/main_window_controller.h"

#include "store/settings_keys.h"
#include "ui/connection_controls.h"
#include "ui/filter_panel.h"
#include "ui/log_pane_controller.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui/main_toolbar.h"
#include "ui/placeholder_line_edit.h"
#include "ui/search_controller.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>

#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::numberedRecords;
using testing::settle;
using testing::waitUntil;

std::string statusText(const MainWindowController& c) {
    return control<QLabel>(c, "statusLabel").text().toStdString();
}

// The row counts displayed records, not all records, and must be below their number, since the
// index is not checked. The text is returned as a copy.
std::string messageAtRow(const MainWindowController& c, int row) {
    return std::string(c.records().displayedEntries()[static_cast<std::size_t>(row)]->message());
}

// The visual offset of a record's row: row top minus the scroll offset.
double visualOffsetOf(const MainWindowController& c, const model::LogEntry* entry) {
    // The record is found by its address, not by its row, so it is found again after trims and
    // filters have moved it. With rows 20 pixels apart, row 50 starts at 1000, and a scroll offset
    // of 1010 gives -10.
    const auto& rows = c.records().displayedEntries();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].get() == entry) {
            return control<LogTableView>(c, "logTableView")
                .tableGeometry()
                .visualOffset(static_cast<std::int64_t>(r));
        }
    }
    // A record that is trimmed or filtered out gets a value far from any real offset, so a
    // comparison with an earlier height fails instead of passing by chance.
    return -1e9;
}

// Clicks the middle of the row's message cell, so the row must be scrolled into view beforehand.
// If it is not, the ASSERT leaves only this helper and the test goes on with that failure
// recorded.
void clickRow(MainWindowController& c, int row) {
    LogTableView& table = control<LogTableView>(c, "logTableView");
    const QRect cell = table.visualRect(table.model()->index(row, LogTableModel::MessageColumn));
    ASSERT_TRUE(table.viewport()->rect().intersects(cell)) << "row " << row << " is not on screen";
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    settle();
}

// Starts with no stored settings, so the values checked here are the defaults: icon buttons,
// levels shown, auto-scroll on, Tail mode and the adb tool as transport.
TEST(MainWindowStartup, EmptyStoreGivesTheFirstRunWindow) {
    ControllerHarness h;
    MainWindowController& c = *h.controller;
    EXPECT_EQ(c.window()->windowTitle(), MainWindowController::baseWindowTitle());
    EXPECT_EQ(statusText(c), "Disconnected | 0 / 0 entries");
    // Icon mode: symbols without titles, tooltips naming the action.
    const QPushButton& refresh = control<QPushButton>(c, "refreshButton");
    EXPECT_TRUE(refresh.text().isEmpty());
    EXPECT_FALSE(refresh.icon().isNull());
    EXPECT_EQ(refresh.toolTip(), "Refresh device list");
    EXPECT_EQ(control<QPushButton>(c, "connectButton").toolTip(), "Connect to device");
    EXPECT_EQ(control<QPushButton>(c, "bufferModeButton").text(), "T");
    EXPECT_TRUE(control<QCheckBox>(c, "autoScrollButton").isChecked());
    for (const std::string_view letter : ToolbarRow1::kToggleLevels) {
        const std::string name = "levelToggle" + std::string(letter);
        EXPECT_TRUE(control<QToolButton>(c, name.c_str()).isChecked()) << letter;
    }
    const QComboBox& popup = control<QComboBox>(c, "devicePopup");
    EXPECT_EQ(popup.count(), 1);
    EXPECT_EQ(popup.itemText(0), "No device");
    EXPECT_EQ(control<LogTableView>(c, "logTableView").columnWidth(LogTableModel::MessageColumn),
              1000);
    QSplitter& split = control<QSplitter>(c, "splitView");
    EXPECT_EQ(split.sizes().front(), 200);
    // The divider stops at 120 and 400 from the left.
    const int total = split.sizes()[0] + split.sizes()[1];
    // The two sizes always add up to the same total, so only the divider moves: 40 is held at 120
    // and 700 at 400. It then goes back to 200, away from both stops, before the window is
    // widened.
    split.setSizes({40, total - 40});
    EXPECT_EQ(split.sizes().front(), 120);
    split.setSizes({700, total - 700});
    EXPECT_EQ(split.sizes().front(), 400);
    split.setSizes({200, total - 200});
    // A wider window widens both panes.
    const QList<int> before = split.sizes();
    c.window()->resize(1500, 700);
    settle();
    EXPECT_GT(split.sizes()[0], before[0]);
    EXPECT_GT(split.sizes()[1], before[1]);
    c.window()->resize(1200, 700);
    settle();
    EXPECT_EQ(c.window()->size(), QSize(1200, 700));
    EXPECT_EQ(c.adbManager().logMode(), adb::LogMode::Tail);
    EXPECT_EQ(c.adbManager().transport(), adb::TransportKind::Subprocess);
    EXPECT_EQ(c.records().maxLogEntries(), store::kDefaultMaxLogEntries);

    // The title is put together on each call, with the version in brackets only when there is one.
    // The version belongs to the whole process, so it is emptied again here and does not reach
    // tests that run later.
    QCoreApplication::setApplicationVersion("2.5.1");
    EXPECT_EQ(MainWindowController::baseWindowTitle(), "Driftwell (2.5.1)");
    QCoreApplication::setApplicationVersion("");
    EXPECT_EQ(MainWindowController::baseWindowTitle(), "Driftwell");
}

TEST(MainWindowStartup, RestartKeepsHiddenLevelsFrameTransportAndLogMode) {
    ControllerHarness h;
    {
        // This reference is kept inside the block because the controller is fetched anew after
        // restart(). What survives must have come through the stored settings.
        MainWindowController& c = *h.controller;
        QTest::mouseClick(&control<QToolButton>(c, "levelToggleE"), Qt::LeftButton);
        QTest::mouseClick(&control<QPushButton>(c, "bufferModeButton"), Qt::LeftButton);
        c.connection().adbModeChanged(1);
        // The frame starts left of the screen and is meant to be larger than it, so the restart
        // has to correct both position and size.
        c.window()->setGeometry(QRect(-300, 40, 5000, 3000));
        settle();
        EXPECT_EQ(c.filterChain().disabledLevels(), std::set<std::string>{"E"});
        EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 1);
    }
    h.restart();
    MainWindowController& c = *h.controller;
    EXPECT_EQ(c.filterChain().disabledLevels(), std::set<std::string>{"E"});
    EXPECT_FALSE(control<QToolButton>(c, "levelToggleE").isChecked());
    EXPECT_TRUE(control<QToolButton>(c, "levelToggleW").isChecked());
    EXPECT_EQ(c.adbManager().logMode(), adb::LogMode::All);
    EXPECT_EQ(control<QPushButton>(c, "bufferModeButton").text(), "A");
    EXPECT_EQ(c.adbManager().transport(), adb::TransportKind::TCP);
    // The oversized frame comes back the size of the screen's visible area, moved onto it (the
    // window system may shift it by its own frame margins).
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = c.window()->geometry();
    EXPECT_EQ(frame.size(), visible.size());
    EXPECT_GE(frame.x(), visible.x());
    EXPECT_LE(frame.x(), visible.x() + 4);
    EXPECT_GE(frame.y(), visible.y());
    EXPECT_LE(frame.y(), visible.y() + 4);

    // E records stay hidden whatever else lets them through.
    h.deliver(numberedRecords(0, 10));
    for (const auto& entry : c.records().displayedEntries()) {
        EXPECT_NE(entry->level(), "E");
    }
    // Levels cycle I, D, W, E, V, so among records 0 to 9 the E records are 3 and 8, which leaves
    // eight.
    EXPECT_EQ(c.records().displayedEntries().size(), 8u);

    // A second click on the buffer-mode button returns to Tail.
    QTest::mouseClick(&control<QPushButton>(c, "bufferModeButton"), Qt::LeftButton);
    EXPECT_EQ(c.adbManager().logMode(), adb::LogMode::Tail);
    EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 0);
    EXPECT_EQ(control<QPushButton>(c, "bufferModeButton").toolTip(),
              "Tail (recent tail only). Click to switch to All.");
}

// Numbers out of range are handled differently by source. A stored 7 is read as TCP, while a 5
// from the preferences falls back to the adb tool and is stored as 0. The valid 2 is stored as it
// is.
TEST(MainWindowStartup, PreferencePopUpsSetTransportAndLogMode) {
    ControllerHarness h;
    h.settings->setInteger(store::kADBTransportKey, 7);
    h.restart();
    EXPECT_EQ(h.controller->adbManager().transport(), adb::TransportKind::TCP)
        << "a hand-edited 7 counts as TCP";
    h.controller->connection().adbModeChanged(5);
    EXPECT_EQ(h.controller->adbManager().transport(), adb::TransportKind::Subprocess);
    EXPECT_EQ(h.settings->integerForKey(store::kADBTransportKey), 0);
    h.controller->connection().adbModeChanged(2);
    EXPECT_EQ(h.settings->integerForKey(store::kADBTransportKey), 2);
    // The preferences' "Log buffer mode:" pop-up: item 1 is All, any other Tail.
    h.controller->connection().logModeChanged(1);
    EXPECT_EQ(h.controller->adbManager().logMode(), adb::LogMode::All);
    EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 1);
    h.controller->connection().logModeChanged(0);
    EXPECT_EQ(h.controller->adbManager().logMode(), adb::LogMode::Tail);
    EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 0);
}

// Follows one list through growing, trimming at the limit, filtering, a lowered limit and Clear,
// checking the model's signals as well as its rows.
TEST(MainWindowRecords, BatchesArriveAsOneInsertAndTrimsLeaveTheTop) {
    ControllerHarness h;
    h.settings->setInteger(store::kMaxLogEntriesKey, 50);
    h.restart();
    MainWindowController& c = *h.controller;
    QAbstractItemModel& model = *control<LogTableView>(c, "logTableView").model();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    h.deliver(numberedRecords(0, 40));
    EXPECT_EQ(model.rowCount(), 40);
    EXPECT_EQ(statusText(c), "Disconnected | 40 / 40 entries");
    // 40 + 20 is ten over the limit of 50, so the oldest ten leave and messages 10 to 59 remain.
    h.deliver(numberedRecords(40, 20));
    EXPECT_EQ(model.rowCount(), 50);
    EXPECT_EQ(messageAtRow(c, 0), "message 10");
    EXPECT_EQ(messageAtRow(c, 49), "message 59");
    EXPECT_EQ(statusText(c), "Disconnected | 50 / 50 entries");
    // Two deliveries give two inserts, however many records each one holds. The counts are
    // asserted because the lines below read the first removal; its arguments are the parent, the
    // first row and the last row, so 0 to 9 means ten rows.
    ASSERT_EQ(inserted.count(), 2);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 9);
    // A model reset would make the view drop its selection, so trimming has to be reported as a
    // removal of rows.
    EXPECT_EQ(reset.count(), 0);
    // With auto-scroll on the newest row is in view.
    EXPECT_LE(control<LogTableView>(c, "logTableView").tableGeometry().distanceFromBottom(), 0.5);

    // A batch that no filter lets through changes no row but counts in the status line.
    control<PlaceholderLineEdit>(c, "globalFilterField").setFocus();
    QTest::keyClicks(&control<PlaceholderLineEdit>(c, "globalFilterField"), "tag:nothing-has-this");
    EXPECT_EQ(model.rowCount(), 0);
    // The five records are stored although no row shows them: the total was already at the limit,
    // so five old ones leave and messages 15 to 64 remain. The status therefore still says 50.
    h.deliver(numberedRecords(60, 5));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(statusText(c), "Disconnected | 0 / 50 entries | Quick: \"tag:nothing-has-this\"");

    // Lowering the limit trims at once; Clear empties both lists.
    QTest::keyClick(&control<PlaceholderLineEdit>(c, "globalFilterField"), Qt::Key_A,
                    Qt::ControlModifier);
    QTest::keyClick(&control<PlaceholderLineEdit>(c, "globalFilterField"), Qt::Key_Backspace);
    // Of messages 15 to 64 the newest 20 stay, so the top row becomes message 45. The new limit is
    // stored at the same time.
    c.maxEntriesChanged(20);
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(messageAtRow(c, 0), "message 45");
    EXPECT_EQ(h.settings->integerForKey(store::kMaxLogEntriesKey), 20);
    QTest::mouseClick(&control<QPushButton>(c, "clearButton"), Qt::LeftButton);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(statusText(c), "Disconnected | 0 / 0 entries");
}

// Counts the paint events of every widget while it lives.
class PaintCounter : public QObject {
public:
    // A filter on the application object sees the events of the widgets in the process, so the
    // widgets under test need no change. It counts from construction on, which is why the test
    // creates it just before the batch it measures.
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints[watched];
        }
        // False lets the event go on to its widget. With true the paint would be swallowed and the
        // window would stay undrawn.
        return false;
    }
    // Looks the widget up without adding an entry; one that was never painted counts as 0.
    int of(const QObject* widget) const {
        const auto it = paints.find(widget);
        return it == paints.end() ? 0 : it->second;
    }
    std::map<const QObject*, int> paints;
};

// A batch repaints the rows once; the scroll bars, the header and the table's frame only when
// they change: at the limit, where the batch trims as many rows as it adds, never.
TEST(MainWindowRecords, ABatchRepaintsTheRowsOnceAndTheScrollBarsOnlyWhenTheyChange) {
    for (const bool atLimit : {true, false}) {
        SCOPED_TRACE(atLimit ? "at the limit" : "below the limit");
        ControllerHarness h;
        // 300 records fill the first limit exactly, so the next 50 push out 50. With the second
        // limit nothing is trimmed and the table grows to 350 rows.
        h.settings->setInteger(store::kMaxLogEntriesKey, atLimit ? 300 : 100'000);
        h.restart();
        MainWindowController& c = *h.controller;
        LogTableView& table = control<LogTableView>(c, "logTableView");
        h.deliver(numberedRecords(0, 300));
        // Offset, range spy and counter are set up after the first batch, so the numbers below
        // come from the second batch alone.
        const int offset = table.verticalScrollBar()->value();
        QSignalSpy ranges(table.verticalScrollBar(), &QScrollBar::rangeChanged);

        PaintCounter counter;
        h.deliver(numberedRecords(300, 50));
        EXPECT_EQ(counter.of(table.viewport()), 1);
        // A new status text repaints its label, and nothing of the table.
        EXPECT_EQ(counter.of(&control<QLabel>(c, "statusLabel")), atLimit ? 0 : 1);
        EXPECT_EQ(counter.of(table.horizontalHeader()), 0);
        EXPECT_EQ(counter.of(table.horizontalScrollBar()), 0);
        EXPECT_EQ(counter.of(&table), atLimit ? 0 : 1); // behind the vertical bar
        EXPECT_EQ(counter.of(table.verticalScrollBar()), atLimit ? 0 : 1);
        EXPECT_EQ(ranges.count(), atLimit ? 0 : 1);
        // Fifty more rows of 20 pixels move the end down by 1000, and auto-scroll follows it. At
        // the limit the height is unchanged, so the value is too.
        EXPECT_EQ(table.verticalScrollBar()->value(), atLimit ? offset : offset + 50 * 20);
        EXPECT_LE(table.tableGeometry().distanceFromBottom(), 0.5);
    }
}

// Starts with 200 records under a limit of 300, so the next 100 records only add rows and later
// ones also trim. A batch of 150 trims 50 and one of 120 trims 20.
class MainWindowAnchoring : public ::testing::Test {
protected:
    void SetUp() override {
        h.settings->setInteger(store::kMaxLogEntriesKey, 300);
        h.restart();
        h.deliver(numberedRecords(0, 200));
    }
    MainWindowController& c() { return *h.controller; }
    ControllerHarness h;
};

// Auto-scroll is switched off in two ways, by scrolling up and by selecting a row, and the check
// box must follow each time. After that a batch must not move the selected record on screen.
TEST_F(MainWindowAnchoring, SelectingARowStopsAutoScrollAndTheRecordHoldsItsPlace) {
    LogTableView& table = control<LogTableView>(c(), "logTableView");
    table.scrollToOffset(table.tableGeometry().largestScrollOffset() - 400);
    settle();
    // Scrolling up more than 20 points switched auto-scroll off.
    EXPECT_FALSE(c().logPane().viewport().autoScroll());
    EXPECT_FALSE(control<QCheckBox>(c(), "autoScrollButton").isChecked());
    c().logPane().viewport().setAutoScrollEnabled(true);
    settle();
    EXPECT_LE(table.tableGeometry().distanceFromBottom(), 0.5);

    // Five rows below the first visible one, so the click cannot land on a row that is cut off at
    // the top edge.
    const int row = table.tableGeometry().firstVisibleRow() + 5;
    clickRow(c(), row);
    EXPECT_FALSE(c().logPane().viewport().autoScroll());
    EXPECT_FALSE(control<QCheckBox>(c(), "autoScrollButton").isChecked());
    // The address stays usable because the record is near the end of the list, far from the 50
    // that the next batch trims.
    const model::LogEntry* anchor = c().records().displayedEntries()[row].get();
    EXPECT_EQ(c().logPane().viewport().persistentAnchorEntry().get(), anchor);
    const double before = visualOffsetOf(c(), anchor);

    // 150 more records: 50 trimmed above, 150 added below; the record stays where it was.
    h.deliver(numberedRecords(200, 150));
    EXPECT_EQ(c().records().allEntries().size(), 300u);
    EXPECT_NEAR(visualOffsetOf(c(), anchor), before, 0.5);
    // The selection goes with the record: with 50 rows gone above it, the same record is now 50
    // rows higher in the model.
    EXPECT_EQ(table.lastSelectedRow(), row - 50);

    // Scrolling back to the end switches auto-scroll on again.
    table.scrollToOffset(table.tableGeometry().largestScrollOffset());
    settle();
    EXPECT_TRUE(c().logPane().viewport().autoScroll());
    EXPECT_TRUE(control<QCheckBox>(c(), "autoScrollButton").isChecked());
}

TEST_F(MainWindowAnchoring, WithoutSelectionTheTopmostRowIsKeptAndATrimmedAnchorLetsContentMove) {
    LogTableView& table = control<LogTableView>(c(), "logTableView");
    // Auto-scroll goes off first; otherwise the next batch would scroll to the end and there would
    // be no position to keep.
    QTest::mouseClick(&control<QCheckBox>(c(), "autoScrollButton"), Qt::LeftButton);
    EXPECT_FALSE(c().logPane().viewport().autoScroll());
    table.scrollToOffset(1010); // row 50 half hidden at the top
    settle();
    const model::LogEntry* top = c().records().displayedEntries()[50].get();
    const double before = visualOffsetOf(c(), top);
    EXPECT_LT(before, 0);
    // The limit is passed by 20, so the record at row 50 moves to row 30, whose top is at 600. To
    // keep it 10 pixels above the edge the offset has to go from 1010 to 610.
    h.deliver(numberedRecords(200, 120)); // trims 20
    EXPECT_NEAR(visualOffsetOf(c(), top), before, 0.5);

    // When the kept record itself is trimmed the offset stays and the content moves up.
    table.scrollToOffset(0);
    settle();
    const double offset = table.scrollOffset();
    // The top row is message 20 now, and these ten records trim messages 20 to 29. The kept record
    // is among them, so there is nothing left to hold in place and the offset stays at 0.
    h.deliver(numberedRecords(320, 10));
    EXPECT_NEAR(table.scrollOffset(), offset, 0.5);
    EXPECT_EQ(messageAtRow(c(), 0), "message 30");
}

// Follows one anchor record through being hidden, deselected, shown again and hidden with
// everything else. The anchor is kept apart from the selection, so losing the selected row does
// not lose it.
TEST_F(MainWindowAnchoring, QuickFilterHidingTheAnchorSelectsTheNearestAndClearingBringsItBack) {
    LogTableView& table = control<LogTableView>(c(), "logTableView");
    // The offset is 100 * 20 - 60 = 1940, so row 103, which starts at 2060, appears 120 pixels
    // below the top and can be clicked.
    table.scrollToOffset(100 * LogTableView::kRowPitch - 60);
    settle();
    // Record 103 is an E record (levels cycle I, D, W, E, V).
    const int row = 103;
    clickRow(c(), row);
    const model::LogEntry* x = c().records().displayedEntries()[row].get();
    ASSERT_EQ(x->level(), "E");
    const double height = visualOffsetOf(c(), x);

    PlaceholderLineEdit* field = &control<PlaceholderLineEdit>(c(), "globalFilterField");
    field->setFocus();
    // The keys arrive one by one, so partial texts may be applied on the way. After "level:I" the
    // nearest record to 103 is 105; a search going on from there would stay on 105. Ending on 102
    // shows that the distance is measured from the anchor itself.
    QTest::keyClicks(field, "level:IW");
    // 104 is V and hidden; 102 (W) is the nearest shown record.
    ASSERT_GE(table.lastSelectedRow(), 0);
    const model::LogEntry* nearest =
        c().records().displayedEntries()[table.lastSelectedRow()].get();
    EXPECT_EQ(nearest->message(), "message 102");
    // The substitute takes over the height at which the hidden record stood, so the user's eye
    // stays on the same spot. The anchor is still the hidden record.
    EXPECT_NEAR(visualOffsetOf(c(), nearest), height, 0.5);
    EXPECT_EQ(c().logPane().viewport().persistentAnchorEntry().get(), x);

    // Deselecting keeps the anchor; clearing the filter brings X back, selected, at its height.
    table.clearSelection();
    settle();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    ASSERT_GE(table.lastSelectedRow(), 0);
    EXPECT_EQ(c().records().displayedEntries()[table.lastSelectedRow()].get(), x);
    EXPECT_NEAR(visualOffsetOf(c(), x), height, 0.5);

    // A filter that leaves nothing keeps the anchor for later.
    QTest::keyClicks(field, "tag:none");
    // With no rows there is no nearest record to select, a case apart from the one above. The
    // anchor must still be there when the rows come back.
    EXPECT_EQ(table.model()->rowCount(), 0);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    ASSERT_GE(table.lastSelectedRow(), 0);
    EXPECT_EQ(c().records().displayedEntries()[table.lastSelectedRow()].get(), x);
}

TEST_F(MainWindowAnchoring, ARestoredPositionMovedBeforeTheNextTurnIsSetAgain) {
    LogTableView& table = control<LogTableView>(c(), "logTableView");
    table.scrollToOffset(100 * LogTableView::kRowPitch - 60);
    settle();
    clickRow(c(), 103);
    const model::LogEntry* x = c().records().displayedEntries()[103].get();
    const double height = visualOffsetOf(c(), x);

    // The rebuild restores the anchor's height; a later layout that moves the table before the
    // next turn is undone by the guard reset, and the move is not taken for the user's scroll.
    c().globalFilterTextChanged("level:EIW");
    EXPECT_NEAR(visualOffsetOf(c(), x), height, 0.5);
    // Moves the table by 45 pixels in the same turn, standing in for a late layout. Only settle()
    // gives the guard its chance to put the position back.
    table.scrollToOffset(table.scrollOffset() + 45);
    settle();
    EXPECT_NEAR(visualOffsetOf(c(), x), height, 0.5);
    EXPECT_FALSE(c().logPane().viewport().autoScroll());

    // After the reset a user's scroll stays where the user put it.
    const double moved = table.scrollOffset() - 30;
    table.scrollToOffset(moved);
    settle();
    EXPECT_NEAR(table.scrollOffset(), moved, 0.5);
}

// The library is cut off in the middle of an array, so it cannot be parsed. The file must be
// renamed rather than overwritten, and the alert must name both paths.
TEST(MainWindowFilters, AnUnreadableLibraryIsMovedAsideAndTheUserIsTold) {
    ControllerHarness h;
    h.directory.writeFile("support/com.orvanta.logcat/filters.json", "{\"filters\": [");
    h.restart();
    MainWindowController& c = *h.controller;
    QMessageBox* alert = nullptr;
    // The alert may exist as a child of the window before it is on screen, so the wait asks for
    // both. The lambda also leaves the pointer behind for the lines below.
    ASSERT_TRUE(waitUntil([&] {
        alert = c.window()->findChild<QMessageBox*>();
        return alert != nullptr && alert->isVisible();
    }));
    const std::string path = h.directory.filePath("support/com.orvanta.logcat/filters.json");
    const std::string text = alert->text().toStdString();
    EXPECT_NE(text.find(path + " could not be read"), std::string::npos) << text;
    // Only the start of the new name is compared, since what follows ".broken-" is not fixed here.
    EXPECT_NE(text.find(path + ".broken-"), std::string::npos) << text;
    EXPECT_EQ(alert->windowTitle(), "Filters could not be read");
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    settle();
    EXPECT_FALSE(std::filesystem::exists(path)) << "moved, not left for the next save to replace";
}

TEST(MainWindowFilters, LevelTogglesQuickFilterAndTheFilterListRebuildTheTable) {
    ControllerHarness h;
    // The group "~exclusion" works on its own without being selected, while "Warnings" takes
    // effect only when its row in the list is chosen.
    h.directory.writeFile("support/com.orvanta.logcat/filters.json", R"({"version": 1, "filters": [
        {"type": "group", "name": "~exclusion", "combination": "AND", "children": [
            {"type": "condition", "field": "message", "op": "contains", "value": "message 3"}]},
        {"type": "group", "name": "Warnings", "combination": "AND", "children": [
            {"type": "condition", "field": "level", "op": "is", "value": "W"}]}
    ]})");
    h.restart();
    MainWindowController& c = *h.controller;
    h.deliver(numberedRecords(0, 20)); // the exclusion hides "message 3"
    // Only record 3 contains "message 3" among 0 to 19, which leaves 19. With more than thirty
    // records "message 30" would match too and the counts below would change.
    EXPECT_EQ(c.records().displayedEntries().size(), 19u);

    // I records are 0, 5, 10 and 15.
    QTest::mouseClick(&control<QToolButton>(c, "levelToggleI"), Qt::LeftButton);
    EXPECT_EQ(c.records().displayedEntries().size(), 15u);
    EXPECT_EQ(h.settings->stringArrayForKey(store::kDisabledLogLevelsKey),
              std::vector<std::string>{"I"});
    QTest::mouseClick(&control<QToolButton>(c, "levelToggleI"), Qt::LeftButton);
    EXPECT_EQ(c.records().displayedEntries().size(), 19u);

    // The filter list: "All" then the visible filters; row 1 is Warnings, not the reserved one.
    QTableView& list = control<QTableView>(c, "filterTableView");
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), "All");
    EXPECT_EQ(list.model()->index(1, 0).data().toString(), "Warnings");
    list.selectRow(1);
    settle();
    // The index leaves out both "All" and the reserved group: Warnings is row 1 in the list and
    // second in the file, yet its index is 0. The value -1 stands for "All".
    EXPECT_EQ(c.filterChain().selectedFilterIndex(), 0);
    // W records are 2, 7, 12 and 17.
    EXPECT_EQ(c.records().displayedEntries().size(), 4u);
    EXPECT_EQ(statusText(c), "Disconnected | 4 / 20 entries | Filter: Warnings");

    PlaceholderLineEdit* field = &control<PlaceholderLineEdit>(c, "globalFilterField");
    field->setFocus();
    QTest::keyClicks(field, "tag:Tag5"); // tags cycle Tag0..Tag6: 5, 12 and 19
    // The list's filter and the quick filter must both match. W gives 2, 7, 12 and 17, the tag
    // gives 5, 12 and 19, and only 12 is in both.
    EXPECT_EQ(c.records().displayedEntries().size(), 1u);
    EXPECT_EQ(statusText(c),
              "Disconnected | 1 / 20 entries | Filter: Warnings | Quick: \"tag:Tag5\"");

    // No selected row behaves as "All".
    list.clearSelection();
    settle();
    EXPECT_EQ(c.filterChain().selectedFilterIndex(), -1);
    // The quick filter still applies after the list's selection is gone, so records 5, 12 and 19
    // are shown.
    EXPECT_EQ(c.records().displayedEntries().size(), 3u);
}

// The matches are rows 2 and 20 to 29. The test steps through them in both directions across the
// ends, then checks that new records and failed searches leave the selected row alone.
TEST(MainWindowSearch, StepsWrapAndCount) {
    ControllerHarness h;
    MainWindowController& c = *h.controller;
    h.deliver(numberedRecords(0, 30));
    PlaceholderLineEdit* search = &control<PlaceholderLineEdit>(c, "searchField");
    QLabel& status = control<QLabel>(c, "searchStatusLabel");
    search->setFocus();
    QTest::keyClicks(search, "MESSAGE 2"); // 2, 20..29: 11 matches
    LogTableView& table = control<LogTableView>(c, "logTableView");
    EXPECT_EQ(table.lastSelectedRow(), 2);
    EXPECT_EQ(status.text(), "1 of 11");
    // A search selection leaves auto-scroll on.
    EXPECT_TRUE(c.logPane().viewport().autoScroll());
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(table.lastSelectedRow(), 20);
    EXPECT_EQ(status.text(), "2 of 11");
    // Two steps back from row 20: the first returns to row 2, the second wraps round to the last
    // match, row 29.
    QTest::mouseClick(&control<QToolButton>(c, "searchPrevBtn"), Qt::LeftButton);
    QTest::mouseClick(&control<QToolButton>(c, "searchPrevBtn"), Qt::LeftButton);
    EXPECT_EQ(table.lastSelectedRow(), 29);
    EXPECT_EQ(status.text(), "11 of 11");
    QTest::mouseClick(&control<QToolButton>(c, "searchNextBtn"), Qt::LeftButton);
    EXPECT_EQ(table.lastSelectedRow(), 2);
    EXPECT_EQ(status.text(), "1 of 11");

    // With auto-scroll on the next batch scrolls to the end; the match stays selected.
    h.deliver(numberedRecords(30, 60));
    EXPECT_EQ(table.lastSelectedRow(), 2);
    EXPECT_LE(table.tableGeometry().distanceFromBottom(), 0.5);
    EXPECT_EQ(status.text(), "1 of 11");

    // The text is now "MESSAGE 2x", which no record contains. Only the status changes; the last
    // match stays selected.
    QTest::keyClicks(search, "x");
    EXPECT_EQ(status.text(), "No matches");
    EXPECT_EQ(table.lastSelectedRow(), 2);
    search->clear();
    // QLineEdit::clear() does not emit textEdited, which is reserved for the user's typing, so the
    // handler is also called directly with the empty text.
    c.search().searchTextChanged("");
    EXPECT_EQ(status.text(), "");
    EXPECT_EQ(table.lastSelectedRow(), 2);

    // Find focuses the search field and selects its text.
    search->setText("tag");
    // The focus is moved to the table first, so that the check below shows Find bringing it back.
    table.setFocus();
    c.focusSearchField();
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->selectedText(), "tag");
}

// Device list lines of the adb server given by the test, for the connect flow's alerts.
struct ListedDevices {
    // The list is shared, not copied: the callback holds the same pointer, so a test can change
    // the devices after the harness has taken its services.
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    adb::ADBManager::Services services() const {
        adb::ADBManager::Services s = ControllerHarness::disconnectedServices();
        s.listDevices = [names = names](std::string*) {
            return std::optional<std::vector<std::string>>(*names);
        };
        return s;
    }
};

TEST(MainWindowConnect, NotConnectedAlertsNameTheProblem) {
    ListedDevices devices;
    ControllerHarness h(devices.services());
    // The transport is read from the settings at start-up, so it is stored first and the
    // controller is then restarted with the same services.
    h.settings->setInteger(store::kADBTransportKey, 1);
    h.restart(devices.services());
    MainWindowController& c = *h.controller;
    // Clicks Connect, reads the alert's text and closes the alert, so the next call starts with
    // none open.
    auto connectAndReadAlert = [&] {
        QTest::mouseClick(&control<QPushButton>(c, "connectButton"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return c.connection().openAlert() != nullptr; }));
        QMessageBox* alert = c.connection().openAlert();
        // An ASSERT cannot be used in a lambda that returns a value, so a missing alert ends in an
        // empty text, which then fails the caller's comparison.
        if (alert == nullptr) {
            return std::string();
        }
        EXPECT_EQ(alert->windowTitle(), "Not connected");
        const std::string text = alert->text().toStdString();
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        settle();
        EXPECT_EQ(c.connection().openAlert(), nullptr);
        return text;
    };
    EXPECT_EQ(connectAndReadAlert(), "No devices are currently available.\nMake sure USB "
                                     "debugging is enabled and the device is authorized.");

    *devices.names = {"A device model:Pixel", "B device model:Tab"};
    // The list changed after start-up, and no Refresh was clicked. Connect must therefore read the
    // devices again, after which the pop-up holds both.
    EXPECT_EQ(connectAndReadAlert(),
              "Multiple devices are connected. Select one from the Device menu and click Connect.");
    ASSERT_EQ(control<QComboBox>(c, "devicePopup").count(), 2);
    // A is chosen and then leaves the list. Two other devices remain, so there is no single one to
    // use instead, and the alert names the lost one by its pop-up title.
    control<QComboBox>(c, "devicePopup").setCurrentIndex(0);
    *devices.names = {"B device model:Tab", "C device model:Phone"};
    EXPECT_EQ(connectAndReadAlert(),
              "\"A (Pixel)\" is no longer available, and multiple devices are connected. Select "
              "one from the Device menu and click Connect.");
    EXPECT_FALSE(c.adbManager().isConnected());
}

TEST(MainWindowConnect, ABrokenDeviceListIsAnAlertNotAnEmptyList) {
    adb::ADBManager::Services services = ControllerHarness::disconnectedServices();
    // An empty optional means the list could not be read; an optional holding an empty vector
    // would mean that there are no devices. The two must lead to different messages.
    services.listDevices = [](std::string* error) {
        *error = "Failed to read devices list";
        return std::optional<std::vector<std::string>>();
    };
    ControllerHarness h(services);
    h.settings->setInteger(store::kADBTransportKey, 1);
    h.restart(services);
    MainWindowController& c = *h.controller;
    // Nothing is clicked before this wait: the refresh at start-up is what fails and opens the
    // alert.
    ASSERT_TRUE(waitUntil([&] { return c.connection().openAlert() != nullptr; }));
    QMessageBox* alert = c.connection().openAlert();
    EXPECT_EQ(alert->windowTitle(), "Refresh failed");
    EXPECT_EQ(alert->text(), "Failed to read devices list");
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
}

// A USB bus with one device that refuses every connection.
class RefusingUSBDevices final : public adb::USBClientFactory {
public:
    std::optional<std::vector<std::string>> enumerateDevices() override {
        return std::vector<std::string>{"R58M123 (Galaxy)"};
    }
    std::shared_ptr<adb::USBClientInterface> connectToSerial(std::string_view serial,
                                                             std::string* error) override {
        if (error != nullptr) {
            *error = "Device " + std::string(serial) + " refused the connection.";
        }
        // A null client reports the failure, and the text in error is what the alert shows.
        return nullptr;
    }
};

TEST(MainWindowConnect, AFailedDirectUSBConnectShowsConnectFailed) {
    adb::ADBManager::Services services = ControllerHarness::disconnectedServices();
    services.usbClients = std::make_shared<RefusingUSBDevices>();
    ControllerHarness h(services);
    h.settings->setInteger(store::kADBTransportKey, 2);
    h.restart(services);
    MainWindowController& c = *h.controller;
    // The click has to wait until the device is in the pop-up, or Connect would run with nothing
    // chosen.
    ASSERT_TRUE(waitUntil(
        [&] { return control<QComboBox>(c, "devicePopup").currentText() == "R58M123 (Galaxy)"; }));
    QTest::mouseClick(&control<QPushButton>(c, "connectButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c.connection().openAlert() != nullptr; }));
    QMessageBox* alert = c.connection().openAlert();
    EXPECT_EQ(alert->windowTitle(), "Connect failed");
    // The title in the pop-up is "R58M123 (Galaxy)", but the message has only "R58M123", so the
    // model in brackets is taken off before the connection is tried.
    EXPECT_EQ(alert->text(), "Device R58M123 refused the connection.");
    EXPECT_FALSE(c.adbManager().isConnected());
    // In icon mode the button has no text, so its tooltip tells that it still offers to connect.
    EXPECT_EQ(control<QPushButton>(c, "connectButton").toolTip(), "Connect to device");
    EXPECT_TRUE(statusText(c).starts_with("Disconnected | "));
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
}

} // namespace
} // namespace driftwell::ui
