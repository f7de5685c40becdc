#pragma once
// The log table's rows: a view of the record store's displayed list, one record per row, with
// the cell texts, level colours and fonts. Rows are never copied; the model only keeps its own
// row count so it can announce a change after the store has made it.

#include "model/log_entry.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPalette>

#include <functional>
#include <string_view>

namespace driftwell::presentation {
class RecordStore;
struct BatchChange;
} // namespace driftwell::presentation

namespace driftwell::ui {

// The per-level look-ups the cells need. Any of them may be empty: the view's own defaults
// apply to that role.
struct LogCellStyle {
    std::function<QColor(std::string_view level, const QPalette&)> textColor;
    std::function<QColor(std::string_view level, const QPalette&)> backgroundColor;
    std::function<const QFont&(std::string_view level)> font;
};

// A LogCellStyle over any object with colorForLevel, bgColorForLevel and fontForLevel (the
// level appearance). The object must outlive the style.
template <typename Appearance> LogCellStyle logCellStyleFrom(const Appearance& appearance) {
    const Appearance* a = &appearance;
    return LogCellStyle{
        [a](std::string_view level, const QPalette& palette) {
            return a->colorForLevel(level, palette);
        },
        [a](std::string_view level, const QPalette& palette) {
            return a->bgColorForLevel(level, palette);
        },
        [a](std::string_view level) -> const QFont& { return a->fontForLevel(level); },
    };
}

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int {
        TimeColumn,
        AppColumn,
        PidColumn,
        TidColumn,
        TagColumn,
        LevelColumn,
        MessageColumn,
        NoteColumn,
        ColumnCount
    };

    // A cell's text as UTF-8 bytes (a QByteArray over the record's own bytes, valid until the
    // record changes), and its record's address: what the row painter draws and caches by.
    static constexpr int Utf8TextRole = Qt::UserRole + 0x100;
    static constexpr int RecordRole = Qt::UserRole + 0x101;

    // "TimeCol" ... "NoteCol"; "" for a column outside the table.
    static QString columnIdentifier(int column);
    // "Time" ... "Note"; "" for a column outside the table.
    static QString columnTitle(int column);
    // The column of an identifier, or -1.
    static int columnForIdentifier(const QString& identifier);

    // The store must outlive the model. The row count starts at the store's displayed count.
    explicit LogTableModel(const presentation::RecordStore& store, QObject* parent = nullptr);

    void setCellStyle(LogCellStyle style);
    // Tells the views that every cell's look changed (new colours, bold flags or font).
    void styleChanged();

    // Announces what appendBatch did: the trimmed top rows go, then the new rows arrive in
    // one insertion. A change that does not fit the rows the model knows resets it instead.
    void applyBatchChange(const presentation::BatchChange& change);
    // Takes the store's displayed list anew (after a rebuild or a clear).
    void resetFromStore();
    // Announces that the store dropped its first count displayed rows (a lowered maximum).
    void removeTopRows(int count);

    // A record's note changed: its Note cell is redrawn when the record is shown. hintRow, when
    // not -1, is where the record is expected; the search starts there.
    void noteChanged(const model::LogEntry& entry, int hintRow = -1);

    // The record of a row, or null past the end.
    model::LogEntry* entryAt(int row) const;

    // What every cell of a row shares: the record, its colours and its font, as the
    // ForegroundRole, BackgroundRole and FontRole give them (an invalid colour or a null font
    // where the role gives nothing). entry is null past the end.
    struct RowLook {
        const model::LogEntry* entry = nullptr;
        QColor text;
        QColor background;
        const QFont* font = nullptr;
    };
    RowLook rowLook(int row) const;
    // The text of a record's cell in a column: the field it shows, "" for a column outside the
    // table.
    static std::string_view cellText(const model::LogEntry& entry, int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The background of an odd row: the colour in sRGB with red, green and blue times 0.96.
    static QColor darkenedForOddRow(const QColor& color);
    // Whether a row is shaded as odd. The count runs from the first row since the last reset,
    // rows trimmed from the top included, so a record keeps its shade while the rows above it
    // are trimmed; counting the row number alone would flip every row with each odd trim.
    bool isOddRow(int row) const;

private:
    int displayedCount() const;

    const presentation::RecordStore& store_;
    LogCellStyle style_;
    int rowCount_ = 0;
    std::size_t trimmedRows_ = 0; // rows removed from the top since the last reset
};

} // namespace driftwell::ui
