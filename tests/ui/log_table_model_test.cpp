/*
 * Drives a LogTableModel over a RecordStore and checks that cells, colours and row signals stay in
 * step with the records the store displays. The usual path is appendBatch on the store, which
 * filters and trims and returns a BatchChange, then applyBatchChange on the model, which turns it
 * into a removal at the top and an insertion at the end. Rebuilds and clears are announced with
 * resetFromStore. The model keeps its own row count, so the store changes first and the model is
 * told afterwards. The store is declared before the model that reads from it, and so outlives it.
 */
#include "ui/log_table_model.h"

#include "model/filter_chain.h"
#include "presentation/record_store.h"
#include "support/records.h"
#include "ui/log_table_view.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using driftwell::model::FilterChain;
using driftwell::model::LogEntryPtr;
using driftwell::presentation::BatchChange;
using driftwell::presentation::RecordStore;
using driftwell::support::makeRecord;
using driftwell::ui::LogCellStyle;
using driftwell::ui::LogTableModel;

namespace {

// A level look-up like the application's, with fixed colours so the cells can be checked.
struct StyleStandIn {
    std::map<std::string, QColor, std::less<>> text{{"E", QColor(200, 10, 20)},
                                                    {"I", QColor(10, 150, 30)}};
    // The E background is partly transparent, so the tests can see whether darkening an odd row
    // keeps the alpha.
    std::map<std::string, QColor, std::less<>> background{{"E", QColor(250, 220, 200, 180)},
                                                          {"I", QColor(100, 200, 50)}};
    QFont plain{"Monospace", 11};
    QFont bold = [] {
        QFont f("Monospace", 11);
        f.setBold(true);
        return f;
    }();

    // A level without an entry, such as the empty one of an unparsed line, takes the palette's
    // window text; bgColorForLevel falls back to the base colour the same way.
    QColor colorForLevel(std::string_view level, const QPalette& palette) const {
        const auto it = text.find(level);
        return it != text.end() ? it->second : palette.color(QPalette::WindowText);
    }
    QColor bgColorForLevel(std::string_view level, const QPalette& palette) const {
        const auto it = background.find(level);
        return it != background.end() ? it->second : palette.color(QPalette::Base);
    }
    const QFont& fontForLevel(std::string_view level) const { return level == "E" ? bold : plain; }
};

// Numbers the messages from 0, so a count of 3 with the prefix "old" gives old0, old1 and old2,
// and a test can tell by the text which records were trimmed.
std::vector<LogEntryPtr> records(int count, const std::string& level = "I",
                                 const std::string& prefix = "m") {
    std::vector<LogEntryPtr> batch;
    for (int i = 0; i < count; ++i) {
        batch.push_back(makeRecord(level, "Tag", prefix + std::to_string(i)));
    }
    return batch;
}

// An invalid value turns into an empty string here, so an absent cell and an empty one look alike.
// Checks that need the difference ask data() for isValid().
QString cell(const QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
}

// Messages of the displayed rows, as the model shows them.
QStringList shownMessages(const QAbstractItemModel& model) {
    QStringList messages;
    for (int row = 0; row < model.rowCount(); ++row) {
        messages << cell(model, row, LogTableModel::MessageColumn);
    }
    return messages;
}

// Reads the messages straight from the store, past the model, in display order. Comparing them
// with shownMessages shows that the model has the same rows in the same order.
QStringList storeMessages(const RecordStore& store) {
    QStringList messages;
    for (const LogEntryPtr& e : store.displayedEntries()) {
        messages << QString::fromUtf8(e->message().data(),
                                      static_cast<qsizetype>(e->message().size()));
    }
    return messages;
}

} // namespace

// Maps each column to its identifier and back, then probes the edges: 8 and -1 lie just outside
// the range and give an empty string, and an unknown identifier gives -1.
TEST(LogTableModel, ColumnsInOrderWithIdentifiersAndTitles) {
    RecordStore store;
    LogTableModel model(store);
    const QStringList identifiers{"TimeCol", "AppCol",   "PIDCol",     "TIDCol",
                                  "TagCol",  "LevelCol", "MessageCol", "NoteCol"};
    const QStringList titles{"Time", "App", "PID", "TID", "Tag", "Lv", "Message", "Note"};
    ASSERT_EQ(model.columnCount(), 8);
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(LogTableModel::columnIdentifier(column), identifiers[column]);
        EXPECT_EQ(LogTableModel::columnForIdentifier(identifiers[column]), column);
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
    }
    EXPECT_EQ(LogTableModel::columnIdentifier(8), QString());
    EXPECT_EQ(LogTableModel::columnIdentifier(-1), QString());
    EXPECT_EQ(LogTableModel::columnForIdentifier("FilterNameCol"), -1);
}

TEST(LogTableModel, CellsShowTheRecordFieldsAndNothingPastTheEnd) {
    RecordStore store;
    FilterChain chain;
    // The message holds two characters outside ASCII as UTF-8 bytes, which the cell must decode;
    // read byte by byte it would show different text.
    LogEntryPtr full = makeRecord("W", "Net", "caf\xC3\xA9 \xE2\x9C\x93", "4321", "com.example");
    full->setNote("checked");
    LogEntryPtr unparsed = makeRecord("", "", "--------- beginning of main");
    store.appendBatch({full, unparsed}, chain);
    // The model takes its first row count from the store when it is built, so records added before
    // that need no announcement.
    LogTableModel model(store);
    ASSERT_EQ(model.rowCount(), 2);

    const QStringList expectedFull{"01-02 03:04:05.678",
                                   "com.example",
                                   "4321",
                                   "5678",
                                   "Net",
                                   "W",
                                   QString::fromUtf8("caf\xC3\xA9 \xE2\x9C\x93"),
                                   "checked"};
    // The fallback record has only its message; the absent fields show empty.
    const QStringList expectedUnparsed{"", "", "", "", "", "", "--------- beginning of main", ""};
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(cell(model, 0, column), expectedFull[column]) << column;
        EXPECT_EQ(cell(model, 1, column), expectedUnparsed[column]) << column;
    }
    EXPECT_EQ(model.entryAt(0), full.get());
    EXPECT_EQ(model.entryAt(1), unparsed.get());
    EXPECT_EQ(model.entryAt(2), nullptr);
    EXPECT_EQ(model.entryAt(-1), nullptr);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());

    // The store shrank but the model was not told yet: the stale rows give nothing.
    store.clear();
    // The row count is the model's own copy and changes only when the model is told, because Qt
    // views must not lose rows without a signal. So data() and entryAt() have to check the row
    // against the store as well.
    ASSERT_EQ(model.rowCount(), 2);
    for (int role : {int(Qt::DisplayRole), int(Qt::ForegroundRole), int(Qt::BackgroundRole),
                     int(Qt::FontRole)}) {
        EXPECT_FALSE(model.data(model.index(1, LogTableModel::MessageColumn), role).isValid());
    }
    EXPECT_EQ(model.entryAt(0), nullptr);
}

TEST(LogTableModel, ColoursAndFontsFollowTheLevel) {
    RecordStore store;
    FilterChain chain;
    // Rows 0 and 1 are E, row 2 I, row 3 unparsed (empty level).
    store.appendBatch({makeRecord("E", "T", "a"), makeRecord("E", "T", "b"),
                       makeRecord("I", "T", "c"), makeRecord("", "", "plain line")},
                      chain);
    StyleStandIn appearance;
    LogTableModel model(store);
    // Without a style the view's own defaults apply.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
    model.setCellStyle(driftwell::ui::logCellStyleFrom(appearance));

    const QPalette palette = QGuiApplication::palette();
    struct Case {
        int row;
        QColor text;
        QColor background; // before the odd-row darkening
        bool bold;
    };
    const Case cases[] = {
        {0, appearance.text["E"], appearance.background["E"], true},
        {1, appearance.text["E"], appearance.background["E"], true},
        {2, appearance.text["I"], appearance.background["I"], false},
        {3, palette.color(QPalette::WindowText), palette.color(QPalette::Base), false},
    };
    for (const Case& c : cases) {
        for (int column = 0; column < 8; ++column) {
            const QModelIndex index = model.index(c.row, column);
            EXPECT_EQ(model.data(index, Qt::ForegroundRole).value<QColor>(), c.text) << c.row;
            // The expected shade comes from the model's own function, so this test covers only
            // which rows are darkened, 1 and 3; the amount is checked by the next test.
            const QColor expectedBackground =
                c.row % 2 ? LogTableModel::darkenedForOddRow(c.background) : c.background;
            EXPECT_EQ(model.data(index, Qt::BackgroundRole).value<QColor>(), expectedBackground)
                << c.row;
            EXPECT_EQ(model.data(index, Qt::FontRole).value<QFont>().bold(), c.bold) << c.row;
        }
    }
}

TEST(LogTableModel, OddRowsAreFourPercentDarkerWithTheSameAlpha) {
    RecordStore store;
    FilterChain chain;
    store.appendBatch({makeRecord("E", "T", "a"), makeRecord("E", "T", "b")}, chain);
    StyleStandIn appearance;
    LogTableModel model(store);
    model.setCellStyle(driftwell::ui::logCellStyleFrom(appearance));

    // Both rows have level E, so the row number alone makes the difference. Red 250 of 255 is
    // about 0.980 and becomes about 0.941.
    const QColor even = model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>();
    const QColor odd = model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>();
    EXPECT_NEAR(odd.redF(), even.redF() * 0.96, 1e-4);
    EXPECT_NEAR(odd.greenF(), even.greenF() * 0.96, 1e-4);
    EXPECT_NEAR(odd.blueF(), even.blueF() * 0.96, 1e-4);
    EXPECT_NEAR(odd.alphaF(), even.alphaF(), 1e-4);
    EXPECT_NE(odd, even);

    // A colour given in another model is converted to RGB first.
    const QColor hsv = QColor::fromHsvF(0.6f, 0.5f, 0.8f);
    // In RGB this colour has red 0.4 and blue 0.8, so about 0.384 and 0.768 are expected. The
    // tolerance covers rounding in QColor's integer channels.
    const QColor darkened = LogTableModel::darkenedForOddRow(hsv);
    EXPECT_NEAR(darkened.redF(), hsv.toRgb().redF() * 0.96, 1e-4);
    EXPECT_NEAR(darkened.blueF(), hsv.toRgb().blueF() * 0.96, 1e-4);
}

TEST(LogTableModel, ARecordKeepsItsShadeWhileRowsAboveItAreTrimmed) {
    // At the limit each batch trims as many rows as it adds; with an odd count the row numbers
    // of every record change parity.
    RecordStore store(6);
    FilterChain chain;
    StyleStandIn appearance;
    LogTableModel model(store);
    model.setCellStyle(driftwell::ui::logCellStyleFrom(appearance));
    const auto shadeOf = [&](const QString& message) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (cell(model, row, LogTableModel::MessageColumn) == message) {
                return model.data(model.index(row, 0), Qt::BackgroundRole).value<QColor>();
            }
        }
        // An invalid colour stands for a message that is not shown. It differs from the valid
        // shades, so a lost record fails the comparison.
        return QColor();
    };
    model.applyBatchChange(store.appendBatch(records(6, "I", "a"), chain));
    // a4 sits at row 4 and a5 at row 5, so they give the even and the odd shade.
    const QColor plain = shadeOf("a4");
    const QColor darker = shadeOf("a5");
    ASSERT_NE(plain, darker);

    int batch = 0;
    // With room for 6 records, adding 1 drops a0 and moves a5 from row 5 to row 4. A shade taken
    // from the row number alone would flip there, and the whole table would flicker with each odd
    // batch. The shade therefore has to follow the record's position in the stream.
    for (const int added : {1, 3, 2, 1, 5}) {
        SCOPED_TRACE(added);
        // The newest record before the batch survives it (no batch trims 6) and keeps its shade.
        const QString kept = cell(model, model.rowCount() - 1, LogTableModel::MessageColumn);
        const QColor keptShade = shadeOf(kept);
        // The batch number keeps messages unique; otherwise shadeOf could find an older record
        // with the same text.
        const std::string prefix = "b" + std::to_string(batch++) + "_";
        model.applyBatchChange(store.appendBatch(records(added, "I", prefix), chain));
        ASSERT_EQ(model.rowCount(), 6);
        EXPECT_EQ(shadeOf(kept), keptShade);
        for (int row = 1; row < model.rowCount(); ++row) {
            EXPECT_NE(model.data(model.index(row, 0), Qt::BackgroundRole).value<QColor>(),
                      model.data(model.index(row - 1, 0), Qt::BackgroundRole).value<QColor>())
                << row;
        }
    }
    // 18 records streamed, 12 trimmed: row r is the record at stream position 12 + r.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QColor shade = model.data(model.index(row, 0), Qt::BackgroundRole).value<QColor>();
        EXPECT_EQ(shade, (12 + row) % 2 ? darker : plain) << row;
    }

    // A rebuild starts the count again from the new top row.
    store.rebuildDisplayedEntries(chain);
    model.resetFromStore();
    EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), plain);
}

TEST(LogTableModel, BatchIsOneRemovalAtTheTopThenOneInsertionAtTheEnd) {
    RecordStore store(10);
    FilterChain chain;
    // Level D is hidden by the filter but still stored, so hidden records use up room within the
    // limit of 10.
    chain.setDisabledLevels({"D"});
    store.appendBatch(records(8, "I", "old"), chain);
    LogTableModel model(store);
    ASSERT_EQ(model.rowCount(), 8);

    driftwell::ui::LogTableView view;
    view.setModel(&model);
    view.resize(900, 400);
    view.show();

    // One list collects both signals, because two separate spies would not show which came first.
    QStringList events;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) {
                         events << QString("removed %1-%2").arg(first).arg(last);
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         events << QString("inserted %1-%2").arg(first).arg(last);
                     });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // Five new records over a maximum of 10: the three oldest go; one new D record is hidden.
    std::vector<LogEntryPtr> batch = records(4, "I", "new");
    // The store goes from 8 to 13 records and drops 3. Of the 10 left one is hidden, so 9 rows
    // show: 8 - 3 = 5 old ones in rows 0 to 4 and the new ones in rows 5 to 8.
    batch.insert(batch.begin() + 1, makeRecord("D", "Tag", "hidden"));
    const BatchChange change = store.appendBatch(batch, chain);
    ASSERT_EQ(change.removedRowsAtTop, 3u);
    ASSERT_EQ(change.insertedRows, 4u);
    model.applyBatchChange(change);

    // The insertion is numbered after the removal, hence 5-8 and not 8-11.
    EXPECT_EQ(events, QStringList({"removed 0-2", "inserted 5-8"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(shownMessages(model), storeMessages(store));

    // The view asks the model for the new rows: the top row is the oldest record left and the
    // last row the newest record.
    view.scrollToOffset(0);
    const QModelIndex top = view.indexAt(QPoint(10, 5));
    EXPECT_EQ(top.row(), 0);
    EXPECT_EQ(top.sibling(0, LogTableModel::MessageColumn).data().toString(), "old3");
    view.scrollRowIntoView(8);
    const QRect lastRect = view.visualRect(model.index(8, LogTableModel::TimeColumn));
    EXPECT_TRUE(view.viewport()->rect().contains(lastRect));
    const QModelIndex last = view.indexAt(lastRect.center());
    EXPECT_EQ(last.row(), 8);
    EXPECT_EQ(last.sibling(8, LogTableModel::MessageColumn).data().toString(), "new3");

    // A batch whose only record is hidden still trims one displayed row, and inserts nothing.
    events.clear();
    // The store is full at 10, so the hidden record pushes out old3, which was shown.
    model.applyBatchChange(store.appendBatch({makeRecord("D", "Tag", "hidden too")}, chain));
    EXPECT_EQ(events, QStringList({"removed 0-0"}));
    EXPECT_EQ(shownMessages(model), storeMessages(store));
}

TEST(LogTableModel, ChangeTheModelDidNotSeeResetsInstead) {
    RecordStore store;
    FilterChain chain;
    LogTableModel model(store);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    store.appendBatch(records(3), chain); // never announced
    // The change speaks of 2 new rows while the model still counts 0 and the store shows 5.
    // Inserting 2 would leave the model 3 rows short, so a single reset is expected instead.
    model.applyBatchChange(store.appendBatch(records(2), chain));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 5);
}

TEST(LogTableModel, TrimRebuildAndClear) {
    RecordStore store;
    FilterChain chain;
    store.appendBatch(records(30), chain);
    LogTableModel model(store);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // A limit of 20 drops the 10 oldest of the 30 records, so the signal, whose arguments are
    // parent, first and last row, names rows 0 to 9.
    const auto trim = store.maxEntriesChanged(20);
    model.removeTopRows(static_cast<int>(trim.removedRowsAtTop));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 9);
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(shownMessages(model), storeMessages(store));

    // With nothing to remove no signal may go out: beginRemoveRows needs a last row that is not
    // before the first, and a count of 0 would give 0 to -1.
    model.removeTopRows(0);
    model.removeTopRows(-3);
    EXPECT_EQ(removed.count(), 1);

    // All the records have level I, so this hides every row while the store keeps them; lifting
    // the filter further down brings back the 20.
    chain.setDisabledLevels({"I"});
    store.rebuildDisplayedEntries(chain);
    model.resetFromStore();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);

    chain.setDisabledLevels({});
    store.rebuildDisplayedEntries(chain);
    model.resetFromStore();
    EXPECT_EQ(model.rowCount(), 20);
    store.clear();
    model.resetFromStore();
    EXPECT_EQ(resets.count(), 3);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(LogTableModel, StyleChangeRepaintsEveryCell) {
    RecordStore store;
    FilterChain chain;
    store.appendBatch(records(4), chain);
    LogTableModel model(store);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Only the text colour is set. A role without a function gives no value, so the background
    // stays with the view's default.
    LogCellStyle style;
    style.textColor = [](std::string_view, const QPalette&) { return QColor(Qt::red); };
    model.setCellStyle(style);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    // One signal covers all 4 rows and 8 columns, given by the first and the last cell, since a
    // new style can change the look of any cell.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(3, 7));
    EXPECT_EQ(model.data(model.index(2, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model.data(model.index(2, 3), Qt::BackgroundRole).isValid());
}
