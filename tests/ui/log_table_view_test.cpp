/*
 * Checks the log table view from outside: its column widths, scroll offsets, selection, painting
 * and destruction. Where the row count is all that matters, a counting model supplies the rows;
 * the tests that compare level colours put a record store behind the real table model. Expected
 * positions come from the 20 px row pitch and the default column widths, while viewport sizes are
 * read from the view, since the header takes part of its height. The model is set and the window
 * exposed before anything is measured, clicked or grabbed. Resizes arrive through the window
 * system and are waited for; scroll ranges are checked straight after a model change.
 */
#include "ui/log_table_view.h"
#include "ui/system_font.h"

#include "model/filter_chain.h"
#include "presentation/record_store.h"
#include "support/records.h"
#include "ui/level_appearance.h"
#include "ui/log_row_delegate.h"
#include "ui/log_table_model.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using driftwell::ui::fontPoints;
using driftwell::ui::LogTableModel;
using driftwell::ui::LogTableView;

namespace {

// Rows that exist only as a count, so the view can be tried with a million of them.
class CountingModel : public QAbstractTableModel {
public:
    explicit CountingModel(int rows, QObject* parent = nullptr)
        : QAbstractTableModel(parent), rows_(rows) {}

    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }
    // Eight columns, as many as the default widths the tests list, so the last index is 7.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 8;
    }
    // The text shown is a running number and not the row's index, so a row can still be recognised
    // after rows above it were removed.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid()) {
            return QString::number(first_ + index.row());
        }
        // A 40 px font is twice the 20 px row pitch, so a view that sized its rows by their font
        // would give itself away.
        if (role == Qt::FontRole && big_) {
            QFont font;
            font.setPixelSize(40);
            return font;
        }
        return {};
    }

    // The last row passed to beginInsertRows is inclusive, hence the - 1: appending 10 to 50 rows
    // announces 50 to 59. The count must be at least 1, and rows_ may change only between the
    // begin and end calls, because views read rowCount() when the end is signalled.
    void append(int count) {
        beginInsertRows(QModelIndex(), rows_, rows_ + count - 1);
        rows_ += count;
        endInsertRows();
    }
    // Moving first_ on by the same count lets the remaining rows keep their numbers: after
    // removeTop(300) row 0 shows 300. The count must lie between 1 and the number of rows.
    void removeTop(int count) {
        beginRemoveRows(QModelIndex(), 0, count - 1);
        rows_ -= count;
        first_ += count;
        endRemoveRows();
    }
    // Sends no dataChanged, so it is called before the view gets the model.
    void setBigFont() { big_ = true; }

private:
    int rows_;
    int first_ = 0; // the number shown in row 0
    bool big_ = false;
};

// Each test declares its model inside its own body, so the model is destroyed before the view,
// which lives as long as the fixture.
class LogTableViewTest : public ::testing::Test {
protected:
    // Waits for exposure because sizes and mouse positions mean little before the window is laid
    // out. The default columns add up to 1790 px, so at 800 px the table scrolls sideways. A
    // failed ASSERT here leaves this helper but not the test that called it.
    void showWith(QAbstractItemModel* model) {
        view.setModel(model);
        view.resize(800, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The point is in viewport coordinates and follows the scroll offset, so a click there reaches
    // the row only while the row is in view.
    QPoint rowCenter(int row) const {
        return view.visualRect(view.model()->index(row, 0)).center();
    }

    LogTableView view;
};

} // namespace

TEST_F(LogTableViewTest, TableIsConfiguredForLogRows) {
    CountingModel model(10);
    showWith(&model);
    EXPECT_EQ(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(view.horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(view.alternatingRowColors());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    // The cast yields null for a delegate of any other type, so this also fails if the view is
    // left with Qt's default one.
    EXPECT_NE(dynamic_cast<driftwell::ui::LogRowDelegate*>(view.itemDelegate()), nullptr);

    const QHeaderView* header = view.horizontalHeader();
    EXPECT_DOUBLE_EQ(fontPoints(header->font()), 11);
    EXPECT_EQ(header->font().weight(), QFont::Medium);
    // Widths by column index. Their sum, 1790, is more than the viewport has, so the last column
    // shows its own 200 here and is not stretched to fill the table.
    const int widths[] = {150, 160, 55, 55, 140, 30, 1000, 200};
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive) << column;
        EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
    }
}

TEST_F(LogTableViewTest, DefaultColumnsHoldAWholeTimeStampAndPackageNameInTheDefaultFont) {
    // The log font is as many pixels tall as it has points, like the columns' widths, so the
    // default columns hold what they were sized for, without an ellipsis.
    const driftwell::ui::LevelAppearance appearance;
    // Two levels are measured because the font is chosen by level, and a heavier face may have
    // wider characters.
    for (const QFont& font : {appearance.fontForLevel("I"), appearance.fontForLevel("E")}) {
        const QFontMetrics metrics(font);
        EXPECT_LE(metrics.height(), 18); // the row's height
        struct Case {
            int column;
            const char* text;
        };
        for (const Case& c :
             {Case{LogTableModel::TimeColumn, "12-31 23:59:59.999"},
              Case{LogTableModel::AppColumn, "com.google.android.gms"},
              Case{LogTableModel::AppColumn, "com.android.systemui"},
              Case{LogTableModel::PidColumn, "32768"}, Case{LogTableModel::LevelColumn, "W"}}) {
            SCOPED_TRACE(c.text);
            // The delegate's padding is taken off both sides, so the text has less room than the
            // column is wide.
            const int room = LogTableView::defaultColumnWidth(c.column) -
                             2 * driftwell::ui::LogRowDelegate::kHorizontalPadding;
            const QString text = QString::fromLatin1(c.text);
            EXPECT_LE(metrics.horizontalAdvance(text), room);
            // The delegate fits fixed-pitch text by counting characters.
            EXPECT_LE(text.size() * metrics.horizontalAdvance(QLatin1Char('M')), room);
        }
    }
}

TEST_F(LogTableViewTest, RowsKeepTheirPitchWhateverTheFont) {
    CountingModel model(50);
    model.setBigFont();
    showWith(&model);
    model.append(10);
    // Runs the events already queued, so that a layout put off by the append has its chance to
    // disturb the row heights.
    QTest::qWait(0);
    // The first two rows and the last appended one, 50 + 10 - 1 = 59, whose top must be at 59 * 20
    // = 1180.
    for (int row : {0, 1, 59}) {
        EXPECT_EQ(view.rowHeight(row), 20);
        EXPECT_EQ(view.rowViewportPosition(row), row * 20);
    }
    EXPECT_EQ(view.tableGeometry().rowHeight, 20.0);
}

TEST_F(LogTableViewTest, MessageColumnWidth) {
    CountingModel model(1);
    showWith(&model);
    const QHeaderView* header = view.horizontalHeader();
    struct Case {
        double width;
        int expected;
    };
    // A width of at least 200 is rounded to whole pixels, so 4999.6 gives 5000. Anything less, and
    // NaN, gives the default 1000. The limit applies before rounding: 199.9 would round to 200 but
    // still falls back.
    const Case cases[] = {
        {1500, 1500}, {200, 200},  {4999.6, 5000},    {199.9, 1000},
        {150, 1000},  {NAN, 1000}, {-INFINITY, 1000},
    };
    // The cases share one view, so each starts from the width before it: 199.9 comes after 5000,
    // which shows that 1000 is set anew and not merely left as it was.
    for (const Case& c : cases) {
        view.setMessageColumnWidth(c.width);
        EXPECT_EQ(header->sectionSize(LogTableModel::MessageColumn), c.expected) << c.width;
    }
}

TEST_F(LogTableViewTest, EachColumnKeepsItsOwnLeastWidth) {
    CountingModel model(1);
    showWith(&model);
    QHeaderView* header = view.horizontalHeader();
    // Note, column 7, is left out because its width also depends on the room the others leave; its
    // least width is checked where that behaviour is tested.
    const int least[] = {100, 60, 40, 40, 60, 25, 200};
    for (int column = 0; column < 7; ++column) {
        // 10 is below all the least widths, so the header must raise it. The second resize, 7 px
        // above the least, must be taken exactly as asked.
        header->resizeSection(column, 10);
        EXPECT_EQ(header->sectionSize(column), least[column]) << column;
        header->resizeSection(column, least[column] + 7);
        EXPECT_EQ(header->sectionSize(column), least[column] + 7) << column;
    }

    // A drag on the Time column's right edge stops at its least width.
    header->resizeSection(LogTableModel::TimeColumn, 150);
    // The last pixel of the section, close enough to its border for the header to take the press
    // as the start of a resize and not as a click on the title.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // The first move asks for 150 - 40 = 110, which is allowed; the second asks for 150 - 120 =
    // 30, so the drag has to stop at 100.
    QTest::mouseMove(header->viewport(), QPoint(edge - 40, y));
    QTest::mouseMove(header->viewport(), QPoint(edge - 120, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 120, y));
    EXPECT_EQ(header->sectionSize(LogTableModel::TimeColumn), 100);
}

TEST_F(LogTableViewTest, OnlyTheLastColumnAbsorbsWidthChanges) {
    CountingModel model(1);
    showWith(&model);
    QHeaderView* header = view.horizontalHeader();
    // A resize reaches the view through the window system's queue.
    const auto fillsTheTable = [&] {
        // Equal lengths mean that the columns end exactly at the viewport's right edge, with
        // neither a gap nor anything to scroll.
        return QTest::qWaitFor([&] { return header->length() == view.viewport()->width(); }, 5000);
    };

    // The other seven columns need 1590 px, so at this width Note has to grow well past its 200 to
    // fill the rest.
    view.resize(3000, 400);
    EXPECT_TRUE(fillsTheTable());
    EXPECT_EQ(header->sectionSize(LogTableModel::MessageColumn), 1000);
    // A wider Message column takes its width from Note.
    const int note = header->sectionSize(LogTableModel::NoteColumn);
    // Checked without waiting: the header rebalances within the call, so Message's extra 100 px
    // must already be gone from Note.
    header->resizeSection(LogTableModel::MessageColumn, 1100);
    EXPECT_EQ(header->sectionSize(LogTableModel::NoteColumn), note - 100);
    EXPECT_TRUE(fillsTheTable());

    // Narrower than the columns: Note goes back to its own width, and keeps its least width.
    view.resize(800, 400);
    // Waits until the narrower size has reached the viewport; before that Note would still have
    // its stretched width.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.viewport()->width() < header->length(); }, 5000));
    EXPECT_EQ(header->sectionSize(LogTableModel::NoteColumn), 200);
    header->resizeSection(LogTableModel::NoteColumn, 10);
    EXPECT_EQ(header->sectionSize(LogTableModel::NoteColumn), 60);
}

TEST_F(LogTableViewTest, GeometryAndScrolling) {
    CountingModel model(1000);
    showWith(&model);
    const double viewportHeight = view.viewport()->height();
    // A sideways offset other than zero, so that the vertical scrolling below can be seen to leave
    // it alone.
    view.horizontalScrollBar()->setValue(50);

    auto geometry = view.tableGeometry();
    EXPECT_EQ(geometry.rowHeight, 20.0);
    EXPECT_EQ(geometry.rowCount, 1000);
    EXPECT_EQ(geometry.scrollOffset, 0.0);
    EXPECT_EQ(geometry.viewportHeight, viewportHeight);

    // Created after the sideways scroll above, so the count starts at zero and the next two moves
    // give exactly 1 and 2.
    QSignalSpy moved(&view, &LogTableView::viewportMoved);
    view.scrollToOffset(345);
    EXPECT_EQ(view.scrollOffset(), 345.0);
    EXPECT_EQ(view.tableGeometry().scrollOffset, 345.0);
    // Row 20 starts at 20 * 20 = 400 in the table, which is 55 px below the viewport's top once
    // 345 px are scrolled away.
    EXPECT_EQ(view.rowViewportPosition(20), 400 - 345);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 50);
    EXPECT_EQ(moved.count(), 1);
    view.horizontalScrollBar()->setValue(80);
    EXPECT_EQ(moved.count(), 2);

    // The largest offset puts the last row's bottom on the viewport's bottom edge. Requests beyond
    // it, and negative ones, are clamped to the ends of the range.
    const double largest = 1000 * 20 - viewportHeight;
    view.scrollToOffset(1e9);
    EXPECT_EQ(view.scrollOffset(), largest);
    EXPECT_EQ(view.tableGeometry().distanceFromBottom(), 0.0);
    view.scrollToOffset(-30);
    EXPECT_EQ(view.scrollOffset(), 0.0);
    view.scrollToOffset(NAN);
    EXPECT_EQ(view.scrollOffset(), 0.0);

    // Rows just appended can be scrolled to before the view has laid itself out again.
    model.append(100);
    // There is deliberately no event loop turn after the append: the range must already have grown
    // by 100 * 20 = 2000 px, or this would stop at the old end.
    view.scrollToOffset(1e9);
    EXPECT_EQ(view.scrollOffset(), 1100 * 20 - viewportHeight);

    // A change of size is reported as a resize, not as a scroll, even where it clamps the
    // offset: at the end of the table, a taller viewport moves the offset up.
    view.scrollToOffset(1e9);
    // Drops the moves counted so far, so that the zero expected below speaks for the resizes
    // alone.
    moved.clear();
    QSignalSpy resized(&view, &LogTableView::viewportResized);
    // The last size is the tallest, so its largest offset is lower than those of the sizes before
    // it. Clamping therefore ends at the table's bottom, with distance 0, whatever the step to 250
    // left.
    for (const QSize size : {QSize(800, 500), QSize(800, 250), QSize(600, 700)}) {
        // The count is taken anew for each size, since one resize may be reported more than once.
        const qsizetype before = resized.count();
        view.resize(size);
        EXPECT_TRUE(QTest::qWaitFor([&] { return resized.count() > before; }, 5000));
    }
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(view.tableGeometry().distanceFromBottom(), 0.0);
}

TEST_F(LogTableViewTest, ScrollRowIntoViewScrollsTheLeast) {
    CountingModel model(1000);
    showWith(&model);
    const int viewportHeight = view.viewport()->height();

    view.scrollRowIntoView(100); // below: its bottom comes to the viewport's bottom
    // Row 100 covers 2000 to 2020, so its bottom is 101 * 20.
    EXPECT_EQ(view.scrollOffset(), 101 * 20 - viewportHeight);
    const double offset = view.scrollOffset();
    view.scrollRowIntoView(95); // already visible: nothing moves
    EXPECT_EQ(view.scrollOffset(), offset);
    view.scrollRowIntoView(3); // above: its top comes to the viewport's top
    EXPECT_EQ(view.scrollOffset(), 60.0);
    view.scrollRowIntoView(999);
    EXPECT_EQ(view.scrollOffset(), 1000 * 20 - viewportHeight);
    // Row numbers outside the table must be ignored and not clamped: -1 taken as row 0 would
    // scroll to the top.
    view.scrollRowIntoView(1000); // no such row
    view.scrollRowIntoView(-1);
    EXPECT_EQ(view.scrollOffset(), 1000 * 20 - viewportHeight);
}

TEST_F(LogTableViewTest, SelectionByClicksAndByTheProgram) {
    CountingModel model(1000);
    showWith(&model);
    EXPECT_EQ(view.lastSelectedRow(), -1);
    EXPECT_TRUE(view.selectedRowsAscending().empty());

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCenter(3));
    EXPECT_EQ(view.lastSelectedRow(), 3);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(7));
    EXPECT_EQ(view.lastSelectedRow(), 7);
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{3, 7}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCenter(5));
    EXPECT_EQ(view.lastSelectedRow(), 5);
    // Extends the range started at 7, and keeps 3.
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{3, 5, 6, 7}));
    // Deselecting the current row leaves the newest remaining selection.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(5));
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{3, 6, 7}));
    EXPECT_EQ(view.lastSelectedRow(), 7);

    // The program's selection does not scroll, even to a row far below.
    view.selectRows({900, 4, 5, 1000, -2, 5});
    // Rows outside 0 to 999 are dropped and the repeated 5 counts once, so six numbers leave three
    // rows.
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{4, 5, 900}));
    // 900 was given first, so the last selected row after a call from the program is the highest
    // valid one, not the last in the list.
    EXPECT_EQ(view.lastSelectedRow(), 900);
    EXPECT_EQ(view.currentIndex().row(), 900);
    EXPECT_EQ(view.scrollOffset(), 0.0);
    // The user's keys still bring the current row into view.
    QTest::keyClick(view.viewport(), Qt::Key_Down);
    EXPECT_EQ(view.lastSelectedRow(), 901);
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(model.index(901, 0))));

    // Ranges that share rows, and a single cell, give each row once.
    QItemSelectionModel& selection = *view.selectionModel();
    // The ranges cover rows 10 to 20 and 15 to 30, together 21 rows. The cell in row 12 adds none
    // and the one in row 40 adds one, hence 22, although some of these rows are selected in part.
    selection.select(QItemSelection(model.index(10, 0), model.index(20, 7)),
                     QItemSelectionModel::ClearAndSelect);
    selection.select(QItemSelection(model.index(15, 0), model.index(30, 3)),
                     QItemSelectionModel::Select);
    selection.select(model.index(12, 5), QItemSelectionModel::Select);
    selection.select(model.index(40, 2), QItemSelectionModel::Select);
    EXPECT_EQ(view.selectedRowsAscending().size(), 22u);

    view.selectRows({});
    EXPECT_TRUE(view.selectedRowsAscending().empty());
    EXPECT_EQ(view.lastSelectedRow(), -1);
}

TEST_F(LogTableViewTest, DoubleClickReportsTheRow) {
    CountingModel model(20);
    showWith(&model);
    QSignalSpy doubleClicked(&view, &LogTableView::rowDoubleClicked);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCenter(2));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rowCenter(2));
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 2);
    // Twenty rows end at y = 400, so y = 405 belongs to none of them and the count must stay at 1.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 20 * 20 + 5)); // no row
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, 20 * 20 + 5));
    EXPECT_EQ(doubleClicked.count(), 1);
}

TEST_F(LogTableViewTest, MillionRowsKeepTheirPitchThroughABatch) {
    // A million rows are 20,000,000 px tall, which still fits the int that Qt's scroll bars and
    // row positions use.
    CountingModel model(1'000'000);
    showWith(&model);
    view.scrollRowIntoView(999'999);

    // Append and removal follow each other without an event loop turn, as a full log takes a batch
    // in: the row count ends as it began while the numbers shown move on by 5000.
    model.append(5000);
    model.removeTop(5000);
    // 1e12 does not fit an int, so the offset has to be clamped while it is still a double.
    view.scrollToOffset(1e12);
    QTest::qWait(0);

    const int viewportHeight = view.viewport()->height();
    EXPECT_EQ(view.tableGeometry().rowCount, 1'000'000);
    EXPECT_EQ(view.scrollOffset(), 1'000'000.0 * 20 - viewportHeight);
    EXPECT_EQ(view.rowHeight(999'999), 20);
    EXPECT_EQ(view.rowViewportPosition(999'999),
              999'999 * 20 - static_cast<int>(view.scrollOffset()));
    // Five pixels above the bottom edge lies within the last row, which takes up the final 20 px.
    const QModelIndex last = view.indexAt(QPoint(10, viewportHeight - 5));
    EXPECT_EQ(last.row(), 999'999);
    // Row 0 now shows 5000, so the last row shows 5000 + 999,999.
    EXPECT_EQ(last.data().toString(), "1004999");
}

// The real cells through the real view: every row's level background fills the row up to the
// column edges, and odd rows are darker.
TEST_F(LogTableViewTest, PaintedRowsCarryTheLevelBackground) {
    driftwell::presentation::RecordStore store;
    driftwell::model::FilterChain chain;
    store.appendBatch({driftwell::support::makeRecord("E", "T", "a"),
                       driftwell::support::makeRecord("E", "T", "b")},
                      chain);
    LogTableModel model(store);
    driftwell::ui::LogCellStyle style;
    // A fixed colour per level makes the expected pixels exact and independent of the palette.
    style.backgroundColor = [](std::string_view level, const QPalette&) {
        return level == "E" ? QColor(200, 100, 50) : QColor(Qt::white);
    };
    model.setCellStyle(style);
    showWith(&model);

    // The pixels below are addressed with the view's own coordinates, which match the image at a
    // device pixel ratio of 1.
    const QImage image = view.viewport()->grab().toImage();
    const QColor even(200, 100, 50);
    const QColor odd = LogTableModel::darkenedForOddRow(even);
    const int timeEdge = view.columnViewportPosition(1); // 150: between Time and App
    // With y = 0, 19, 20 and 39 these are the first and last pixel lines of both rows, on either
    // side of a column edge, so a grid line or a gap between cells would show up as a different
    // colour.
    for (int x : {0, timeEdge - 1, timeEdge, timeEdge + 1}) {
        EXPECT_EQ(image.pixelColor(x, 0).rgb(), even.rgb()) << x;
        EXPECT_EQ(image.pixelColor(x, 19).rgb(), even.rgb()) << x;
        EXPECT_EQ(image.pixelColor(x, 20).rgb(), odd.rgb()) << x;
        EXPECT_EQ(image.pixelColor(x, 39).rgb(), odd.rgb()) << x;
    }
    EXPECT_NE(image.pixelColor(0, 40).rgb(), odd.rgb()); // no third row
}

// Paints each cell through a row delegate of its own, one cell at a time, as any item delegate
// is asked to.
class CellByCellDelegate : public QStyledItemDelegate {
public:
    // Passes the option on untouched, so a difference in the pixels can come only from how the
    // view paints the row and not from the cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        cells_.paint(painter, option, index);
    }

private:
    // Held as a member and not inherited, so by its type this delegate is not a LogRowDelegate and
    // the view has to treat it like any other.
    driftwell::ui::LogRowDelegate cells_;
};

// The log table's rows are painted a row at a time: the same pixels as cell by cell, with the
// level colours or with none (the viewport's own background), selected or not, and where the
// rows end.
TEST_F(LogTableViewTest, RowsPaintedAtOnceLookAsPaintedCellByCell) {
    driftwell::presentation::RecordStore store;
    driftwell::model::FilterChain chain;
    std::vector<driftwell::model::LogEntryPtr> records;
    // Seven levels over fourteen rows: rows i and i + 7 share a level but differ in parity, so
    // each level is painted both plain and darkened. The empty string is a record without a level.
    const char* const levels[] = {"E", "W", "I", "D", "V", "F", ""};
    for (int i = 0; i < 14; ++i) {
        records.push_back(
            driftwell::support::makeRecord(levels[i % 7], "Tag" + std::to_string(i),
                                           i % 3 == 0 ? std::string(300, static_cast<char>('a' + i))
                                                      : "short " + std::to_string(i)));
    }
    records[2]->setNote("a note");
    store.appendBatch(records, chain);
    LogTableModel model(store);
    const driftwell::ui::LevelAppearance appearance;
    showWith(&model);
    // Two neighbouring rows and a single one, so that the borders between selected rows, and
    // between selected and unselected ones, are compared too.
    view.selectRows({3, 4, 9});
    for (const bool styled : {true, false}) {
        SCOPED_TRACE(styled ? "level colours" : "no colours");
        model.setCellStyle(styled ? driftwell::ui::logCellStyleFrom(appearance)
                                  : driftwell::ui::LogCellStyle{});
        view.setItemDelegate(view.rowDelegate());
        const QImage byRow = view.viewport()->grab().toImage();
        // Lives for one pass of the loop. A view does not own its delegate, so the row delegate is
        // put back below before this one is destroyed.
        CellByCellDelegate cellByCell;
        view.setItemDelegate(&cellByCell);
        const QImage byCell = view.viewport()->grab().toImage();
        view.setItemDelegate(view.rowDelegate());
        // Images of different sizes compare unequal anyway; stopping here tells a change of layout
        // from a change of pixels.
        ASSERT_EQ(byRow.size(), byCell.size());
        EXPECT_TRUE(byRow == byCell);
        // Below the last row the viewport's background shows.
        const QColor base = view.viewport()->palette().color(QPalette::Base);
        // The fourteen rows end at y = 280, above the viewport's last line.
        EXPECT_EQ(byRow.pixelColor(5, byRow.height() - 1).rgb(), base.rgb());
    }
}

TEST_F(LogTableViewTest, ScrollRangesFollowTheRowsAtOnce) {
    CountingModel model(1000);
    showWith(&model);
    const int viewportHeight = view.viewport()->height();
    const QScrollBar* vertical = view.verticalScrollBar();
    EXPECT_EQ(vertical->singleStep(), 20);
    EXPECT_EQ(vertical->pageStep(), viewportHeight);
    EXPECT_EQ(vertical->maximum(), 1000 * 20 - viewportHeight);
    const QScrollBar* horizontal = view.horizontalScrollBar();
    EXPECT_EQ(horizontal->pageStep(), view.viewport()->width());
    // The columns' total width less what the viewport shows; the header's length is the one source
    // for both.
    EXPECT_EQ(horizontal->maximum(), view.horizontalHeader()->length() - view.viewport()->width());

    // No event loop turn between the change and the check.
    model.append(50);
    EXPECT_EQ(vertical->maximum(), 1050 * 20 - viewportHeight);
    model.removeTop(300);
    EXPECT_EQ(vertical->maximum(), 750 * 20 - viewportHeight);
    model.removeTop(740);
    // Ten rows are left, 200 px in all. They fit the viewport, so there is nothing to scroll, and
    // y = 205 is already past the last row.
    EXPECT_EQ(vertical->maximum(), 0);
    EXPECT_EQ(view.rowAt(5), 0);
    EXPECT_EQ(view.rowAt(205), -1); // below the last row
    EXPECT_EQ(view.rowAt(-1), -1);
}

TEST_F(LogTableViewTest, KeyboardMovesTheCurrentRow) {
    CountingModel model(1000);
    showWith(&model);
    // Whole rows only: a viewport 365 px high gives 18, and Page Down from row 10 then lands on
    // 28.
    const int page = view.viewport()->height() / 20;
    view.setFocus();
    view.selectRow(10);
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{10}));

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
        int column;
    };
    // Each step starts where the one before it ended. The second Page Up would go above the table
    // and stops at row 0, and Up, Left and Down at an edge stay put. End and Home change the row
    // and keep the column.
    const Step steps[] = {
        {Qt::Key_Down, {}, 11, 0},
        {Qt::Key_Up, {}, 10, 0},
        {Qt::Key_PageDown, {}, 10 + page, 0},
        {Qt::Key_PageUp, {}, 10, 0},
        {Qt::Key_PageUp, {}, 0, 0},
        {Qt::Key_Up, {}, 0, 0},
        {Qt::Key_Right, {}, 0, 1},
        {Qt::Key_Left, {}, 0, 0},
        {Qt::Key_Left, {}, 0, 0},
        {Qt::Key_End, {}, 999, 0},
        {Qt::Key_Down, {}, 999, 0},
        {Qt::Key_Home, {}, 0, 0},
    };
    for (const Step& step : steps) {
        QTest::keyClick(view.viewport(), step.key, step.modifiers);
        EXPECT_EQ(view.currentIndex().row(), step.row) << step.key;
        EXPECT_EQ(view.currentIndex().column(), step.column) << step.key;
        // Moving to another column changes the current cell alone; the selection stays one whole
        // row.
        EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{step.row})) << step.key;
        EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(view.currentIndex())))
            << step.key;
    }

    // Shift extends from the row the selection started at; End brings the table's end in view.
    QTest::keyClick(view.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    // The range is anchored at row 0, where Home left the selection, so it grows to 0 to 2 and
    // does not move along with the current row.
    QTest::keyClick(view.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(view.lastSelectedRow(), 2);
    QTest::keyClick(view.viewport(), Qt::Key_End);
    EXPECT_EQ(view.tableGeometry().distanceFromBottom(), 0.0);

    QTest::keyClick(view.viewport(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRowsAscending().size(), 1000u);
}

TEST_F(LogTableViewTest, DraggingSelectsTheRowsTheRectangleCrosses) {
    CountingModel model(15);
    showWith(&model);
    QWidget* viewport = view.viewport();
    // Presses at from, moves through the points of path and releases at the last one, so path must
    // not be empty.
    const auto drag = [&](QPoint from, std::vector<QPoint> path,
                          Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(viewport, Qt::LeftButton, modifiers, from);
        for (QPoint to : path) {
            // A move names no button as its cause but lists the left one as held; that is what
            // makes it part of a drag.
            QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, path.back());
    };

    // The pointer jumps two rows at a time, so rows 3 and 5 are selected because the rectangle
    // covers them and not because the pointer was over them.
    drag(rowCenter(2), {rowCenter(4), rowCenter(6)});
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(view.lastSelectedRow(), 6);
    // Upwards, and across columns: still whole rows.
    drag(rowCenter(9) + QPoint(400, 0), {rowCenter(7)});
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{7, 8, 9}));
    // Ctrl keeps the earlier rows; going on below the last row changes nothing.
    drag(rowCenter(12), {rowCenter(14), QPoint(10, 15 * 20 + 40)}, Qt::ControlModifier);
    // The fifteen rows end at y = 300 and the drag goes on to 340; the selection still ends at row
    // 14.
    EXPECT_EQ(view.selectedRowsAscending(), (std::vector<int>{7, 8, 9, 12, 13, 14}));
}

TEST_F(LogTableViewTest, ResizingAColumnMovesTheCellsAfterIt) {
    CountingModel model(10);
    showWith(&model);
    QHeaderView* header = view.horizontalHeader();
    // Left edge 150 is the width of Time, top 60 is 3 * 20, and 160 is the width of App.
    EXPECT_EQ(view.visualRect(model.index(3, 1)), QRect(150, 60, 160, 20));

    view.setColumnWidth(LogTableModel::TimeColumn, 250);
    EXPECT_EQ(view.columnWidth(LogTableModel::TimeColumn), 250);
    EXPECT_EQ(view.visualRect(model.index(3, 1)), QRect(250, 60, 160, 20));
    // At x = 200 the cell was App's before the resize, when App began at 150; now Time reaches to
    // 250.
    EXPECT_EQ(view.indexAt(QPoint(200, 65)), model.index(3, 0));
    EXPECT_EQ(view.indexAt(QPoint(260, 65)), model.index(3, 1));

    // A drag on the header's edge does the same.
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + 30, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
    // 160 + 30 = 190, so the third column starts at 250 + 190 = 440.
    EXPECT_EQ(view.columnWidth(LogTableModel::AppColumn), 190);
    EXPECT_EQ(view.visualRect(model.index(0, 2)).left(), 440);
    EXPECT_EQ(view.columnViewportPosition(2), 440);
}

TEST_F(LogTableViewTest, HeaderSitsAboveTheRowsAndScrollsWithThem) {
    CountingModel model(10);
    showWith(&model);
    const QHeaderView* header = view.horizontalHeader();
    const QRect area = view.viewport()->geometry();
    EXPECT_TRUE(header->isVisible());
    EXPECT_GT(header->height(), 0);
    // The header has the viewport's left edge and width and ends where the viewport begins, so
    // column edges in the two line up at any offset.
    EXPECT_EQ(header->geometry(),
              QRect(area.left(), area.top() - header->height(), area.width(), header->height()));

    view.horizontalScrollBar()->setValue(300);
    EXPECT_EQ(header->offset(), 300);
    EXPECT_EQ(header->sectionViewportPosition(1), 150 - 300);
    EXPECT_EQ(view.visualRect(model.index(0, 1)).left(), 150 - 300);
    // x = 130 plus the offset of 300 is 430 in the table.
    EXPECT_EQ(view.indexAt(QPoint(130, 5)), model.index(0, 4)); // Tag spans 420 .. 560
    const int largest = view.horizontalScrollBar()->maximum();
    // A value past the maximum is clamped, and there the last column's right edge meets the
    // viewport's right edge.
    view.horizontalScrollBar()->setValue(largest + 100);
    EXPECT_EQ(header->offset(), largest);
    EXPECT_EQ(header->sectionViewportPosition(7) + header->sectionSize(7), area.width());
}

namespace {

// Rows coloured by their number, counting which rows were asked for their cells.
class PaintedRowsModel : public CountingModel {
public:
    using CountingModel::CountingModel;

    // Rows next to each other always differ, and no colour repeats within 251 * 251 = 63,001 rows.
    // Row 6172 gives (148, 24, 90), since 6172 = 24 * 251 + 148.
    static QColor colorOfRow(int row) { return QColor(row % 251, (row / 251) % 251, 90); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::BackgroundRole && index.isValid()) {
            // Noted once per request, so a row may appear several times; the test looks only at
            // the lowest and highest.
            asked.push_back(index.row());
            return colorOfRow(index.row());
        }
        return CountingModel::data(index, role);
    }

    // Mutable because data() is const.
    mutable std::vector<int> asked;
};

} // namespace

TEST_F(LogTableViewTest, PaintsOnlyTheRowsInView) {
    PaintedRowsModel model(100'000);
    showWith(&model);
    view.scrollToOffset(123'457); // row 6172 is cut 17 px from its top
    QTest::qWait(0);
    // Drops the requests made by the first show and the scroll, so that what follows belongs to
    // the grab alone.
    model.asked.clear();

    const QImage image = view.viewport()->grab().toImage();
    const int height = view.viewport()->height();
    // Row 6172 has 3 px left in view, so it ends at y = 2; row 6173 covers 3 to 22 and row 6174
    // starts at 23.
    for (int y : {0, 2, 3, 22, 23, height / 2, height - 1}) {
        const int row = (123'457 + y) / 20;
        EXPECT_EQ(image.pixelColor(5, y).rgb(), PaintedRowsModel::colorOfRow(row).rgb()) << y;
    }
    ASSERT_FALSE(model.asked.empty());
    const auto [lowest, highest] = std::minmax_element(model.asked.begin(), model.asked.end());
    EXPECT_EQ(*lowest, 123'457 / 20);
    // The row under the viewport's last pixel line. A request for any row beyond it would mean
    // that painting costs more as the table grows.
    EXPECT_EQ(*highest, (123'457 + height - 1) / 20);
}

namespace driftwell::ui {
namespace {

// Destroying a shown view, alone or inside its window, with a model that outlives it or that it
// owns: the header and scroll bars it leaves behind for its base classes to delete must not
// call back into it (a Debug build's Qt checks abort on that).
TEST(LogTableViewLifetime, AShownViewGoesQuietly) {
    // Four cases: the view alone or as a child of a window, each with a borrowed model or one of
    // its own. Each case shows, scrolls and selects first, so that header, scroll bars and
    // selection are in real use when the view goes.
    enum class Owner { Caller, View };
    for (const bool inWindow : {false, true}) {
        for (const Owner owner : {Owner::Caller, Owner::View}) {
            SCOPED_TRACE(std::string(inWindow ? "in a window, " : "alone, ") +
                         (owner == Owner::View ? "owning its model" : "borrowing its model"));
            // Declared before the view is made and destroyed at the end of the pass, so it
            // outlives the view in both ways of deleting it.
            CountingModel borrowed(500);
            auto window = std::make_unique<QWidget>();
            // With a parent the window deletes the view; without one the test has to delete it
            // itself.
            auto* view = new LogTableView(inWindow ? window.get() : nullptr);
            // A model with the view as its parent is deleted by QObject's destructor, after
            // LogTableView's own destructor has run, so signals it sends then must not reach the
            // derived class.
            view->setModel(owner == Owner::View ? new CountingModel(500, view) : &borrowed);
            QWidget* shown = inWindow ? window.get() : view;
            shown->resize(800, 400);
            shown->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
            view->scrollToOffset(3000);
            view->selectRow(200);
            // Becomes null when the view is destroyed, which proves that the window really took
            // its child with it.
            QPointer<LogTableView> watch(view);
            if (inWindow) {
                window.reset();
            } else {
                delete view;
            }
            EXPECT_TRUE(watch.isNull());
            // Delivers what is still queued, so that a late call into the deleted view happens
            // here, within the case that caused it.
            QTest::qWait(0);
        }
    }
}

} // namespace
} // namespace driftwell::ui
