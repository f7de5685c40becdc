/*
 * Presents the store's displayed records as a flat table without copying them. The model keeps its
 * own row count, which changes only between Qt's begin and end calls, while the records themselves
 * are read from the store on demand. The store therefore changes first, and the matching call here
 * (applyBatchChange, removeTopRows or resetFromStore) has to follow before the views can rely on
 * the rows. A count of rows trimmed since the last reset keeps the striping steady, and the cell
 * style supplies colours and fonts by level.
 */
#include "ui/log_table_model.h"

#include "presentation/record_store.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <climits>

namespace driftwell::ui {

namespace {

struct ColumnNames {
    const char* identifier;
    const char* title;
};

// Indexed by column number, so the order has to match the Column enumerators that cellText
// switches on.
constexpr std::array<ColumnNames, LogTableModel::ColumnCount> kColumns = {{
    {"TimeCol", "Time"},
    {"AppCol", "App"},
    {"PIDCol", "PID"},
    {"TIDCol", "TID"},
    {"TagCol", "Tag"},
    {"LevelCol", "Lv"},
    {"MessageCol", "Message"},
    {"NoteCol", "Note"},
}};

// Qt counts rows in int; a larger list is cut off at INT_MAX instead of wrapping to a negative
// count.
int clampedRowCount(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

} // namespace

// Returns a view, not a copy: it must not be kept longer than the entry or past a change of the
// text it shows. An unknown column gives an empty view.
std::string_view LogTableModel::cellText(const model::LogEntry& entry, int column) {
    switch (column) {
    case LogTableModel::TimeColumn:
        return entry.timestamp();
    case LogTableModel::AppColumn:
        return entry.app();
    case LogTableModel::PidColumn:
        return entry.pid();
    case LogTableModel::TidColumn:
        return entry.tid();
    case LogTableModel::TagColumn:
        return entry.tag();
    case LogTableModel::LevelColumn:
        return entry.level();
    case LogTableModel::MessageColumn:
        return entry.message();
    case LogTableModel::NoteColumn:
        return entry.note();
    default:
        return {};
    }
}

QString LogTableModel::columnIdentifier(int column) {
    if (column < 0 || column >= ColumnCount) {
        return {};
    }
    return QString::fromLatin1(kColumns[static_cast<std::size_t>(column)].identifier);
}

QString LogTableModel::columnTitle(int column) {
    if (column < 0 || column >= ColumnCount) {
        return {};
    }
    return QString::fromLatin1(kColumns[static_cast<std::size_t>(column)].title);
}

// The comparison is case-sensitive; an unknown identifier gives -1.
int LogTableModel::columnForIdentifier(const QString& identifier) {
    for (int column = 0; column < ColumnCount; ++column) {
        if (identifier == QLatin1String(kColumns[static_cast<std::size_t>(column)].identifier)) {
            return column;
        }
    }
    return -1;
}

// displayedCount reads store_, so store_ has to be initialised before rowCount_; the order of the
// members in the class decides that, not the order written here.
LogTableModel::LogTableModel(const presentation::RecordStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store), rowCount_(displayedCount()) {}

void LogTableModel::setCellStyle(LogCellStyle style) {
    style_ = std::move(style);
    styleChanged();
}

void LogTableModel::styleChanged() {
    // With no rows, the bottom right index would be invalid, so no signal is sent.
    if (rowCount_ > 0) {
        emit dataChanged(index(0, 0), index(rowCount_ - 1, ColumnCount - 1),
                         {Qt::ForegroundRole, Qt::BackgroundRole, Qt::FontRole});
    }
}

int LogTableModel::displayedCount() const {
    return clampedRowCount(store_.displayedEntries().size());
}

void LogTableModel::applyBatchChange(const presentation::BatchChange& change) {
    const std::size_t removed = change.removedRowsAtTop;
    const std::size_t known = static_cast<std::size_t>(rowCount_);
    // The store reports rows relative to the table it had; anything else means the model
    // missed a change, and only a reset can bring the views back in step.
    if (removed > known || change.firstInsertedRow != known - removed ||
        known - removed + change.insertedRows != store_.displayedEntries().size()) {
        resetFromStore();
        return;
    }
    if (removed > 0) {
        // Qt takes an inclusive range, hence the minus 1, and the count may change only after the
        // begin call, as views may still ask about the old rows during it.
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(removed) - 1);
        rowCount_ -= static_cast<int>(removed);
        trimmedRows_ += removed;
        endRemoveRows();
    }
    if (change.insertedRows > 0) {
        // Continues the example: rowCount_ is 800 by now, so rows 800 to 849 are announced and the
        // count becomes 850.
        const int first = rowCount_;
        const int last = clampedRowCount(known - removed + change.insertedRows) - 1;
        beginInsertRows(QModelIndex(), first, last);
        rowCount_ = last + 1;
        endInsertRows();
    }
}

void LogTableModel::resetFromStore() {
    beginResetModel();
    rowCount_ = displayedCount();
    // The striping starts again, with the new first row even.
    trimmedRows_ = 0;
    endResetModel();
}

void LogTableModel::removeTopRows(int count) {
    // Limited to the rows the model knows, so a larger count empties the table and zero or less
    // does nothing.
    count = std::min(count, rowCount_);
    if (count <= 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), 0, count - 1);
    rowCount_ -= count;
    trimmedRows_ += static_cast<std::size_t>(count);
    endRemoveRows();
}

void LogTableModel::noteChanged(const model::LogEntry& entry, int hintRow) {
    int row = -1;
    // The hint is checked by identity and may be stale: a row of -1 or one that now holds another
    // record falls through to the store's search. A record that the filters hide is not found, and
    // no signal is sent.
    if (entryAt(hintRow) == &entry) {
        row = hintRow;
    } else if (const auto found = store_.rowInDisplayedEntries(&entry)) {
        row = static_cast<int>(*found);
    }
    if (row >= 0 && row < rowCount_) {
        const QModelIndex cell = index(row, NoteColumn);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

bool LogTableModel::isOddRow(int row) const {
    // Counting the trimmed rows keeps a record's shade while rows leave at the top: after 3 rows
    // are trimmed, the record from row 3 is at row 0, and 3 + 0 is still odd.
    return (trimmedRows_ + static_cast<std::size_t>(row)) % 2 == 1;
}

model::LogEntry* LogTableModel::entryAt(int row) const {
    const auto& displayed = store_.displayedEntries();
    // Both limits are needed: between a change of the store and the model's update, the two counts
    // can differ in either direction.
    if (row < 0 || row >= rowCount_ || static_cast<std::size_t>(row) >= displayed.size()) {
        return nullptr;
    }
    return displayed[static_cast<std::size_t>(row)].get();
}

// Gives in one call what data() returns for the colour and font roles, so the two have to be
// changed together. Parts of the style that are not set leave the colour invalid or the font null,
// and the delegate then uses its own defaults.
LogTableModel::RowLook LogTableModel::rowLook(int row) const {
    RowLook look;
    look.entry = entryAt(row);
    if (!look.entry) {
        return look;
    }
    const std::string_view level = look.entry->level();
    if (style_.textColor) {
        look.text = style_.textColor(level, QGuiApplication::palette());
    }
    if (style_.backgroundColor) {
        const QColor color = style_.backgroundColor(level, QGuiApplication::palette());
        look.background = isOddRow(row) ? darkenedForOddRow(color) : color;
    }
    if (style_.font) {
        // Points at the font the style returns by reference, so the look is meant for immediate
        // use and not for keeping.
        look.font = &style_.font(level);
    }
    return look;
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a question about a cell's children; a flat table has none.
    return parent.isValid() ? 0 : rowCount_;
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const model::LogEntry* entry = entryAt(index.row());
    if (!entry) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view text = cellText(*entry, index.column());
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Utf8TextRole: {
        const std::string_view text = cellText(*entry, index.column());
        // Wraps the record's bytes without copying them, so the result is valid only while the
        // record and its text stay unchanged.
        return QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    }
    case RecordRole:
        // The record's address travels as an integer, which the delegate turns back into a
        // pointer; the type has to stay quintptr on both sides.
        return QVariant::fromValue(reinterpret_cast<quintptr>(entry));
    case Qt::ForegroundRole:
        if (style_.textColor) {
            return style_.textColor(entry->level(), QGuiApplication::palette());
        }
        return {};
    case Qt::BackgroundRole:
        if (style_.backgroundColor) {
            const QColor color = style_.backgroundColor(entry->level(), QGuiApplication::palette());
            return isOddRow(index.row()) ? darkenedForOddRow(color) : color;
        }
        return {};
    case Qt::FontRole:
        if (style_.font) {
            return style_.font(entry->level());
        }
        return {};
    default:
        return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return columnTitle(section);
    }
    return {};
}

Qt::ItemFlags LogTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QColor LogTableModel::darkenedForOddRow(const QColor& color) {
    // An invalid colour stays invalid, so that a level without a background does not gain one on
    // odd rows.
    if (!color.isValid()) {
        return color;
    }
    const QColor rgb = color.toRgb();
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    rgb.getRgbF(&r, &g, &b, &a);
    // Takes 4 percent off each colour channel and leaves alpha alone: a channel of 200 becomes
    // 192.
    return QColor::fromRgbF(r * 0.96f, g * 0.96f, b * 0.96f, a);
}

} // namespace driftwell::ui
