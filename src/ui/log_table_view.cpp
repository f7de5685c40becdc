#include "ui/log_table_view.h"

#include "ui/log_row_delegate.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelection>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>

namespace driftwell::ui {

namespace {

constexpr int kColumnCount = 8;
constexpr int kMessageColumn = 6;
constexpr std::array<int, kColumnCount> kWidths = {150, 100, 55, 55, 140, 30, 1000, 200};
constexpr std::array<int, kColumnCount> kMinimumWidths = {100, 60, 40, 40, 60, 25, 200, 60};
constexpr int kSmallestMinimumWidth = 25;
constexpr double kDefaultMessageWidth = 1000;

} // namespace

int LogTableView::defaultColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kWidths[static_cast<std::size_t>(column)] : 0;
}

int LogTableView::minimumColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kMinimumWidths[static_cast<std::size_t>(column)]
                                                : kSmallestMinimumWidth;
}

LogTableView::LogTableView(QWidget* parent) : QTableView(parent) {
    delegate_ = new LogRowDelegate(this);
    setItemDelegate(delegate_);

    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);

    // Every row has the same pitch, so the header never measures a row.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowPitch);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The last column is widened to fill the table by fitLastColumn, not by the header: the
    // header's own stretch keeps a widened column when the table narrows again.
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setMinimumSectionSize(kSmallestMinimumWidth);
    QFont headerFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    headerFont.setPointSize(11);
    headerFont.setWeight(QFont::Medium);
    columns->setFont(headerFont);
    connect(columns, &QHeaderView::sectionResized, this, &LogTableView::columnResized);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogTableView::viewportMoved);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &LogTableView::viewportMoved);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit rowDoubleClicked(index.row());
        }
    });
}

void LogTableView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    applyColumnLayout();
}

void LogTableView::applyColumnLayout() {
    QHeaderView* columns = horizontalHeader();
    const int count = std::min(columns->count(), kColumnCount);
    lastColumnWidth_ = count > 0 ? kWidths[static_cast<std::size_t>(count - 1)] : 0;
    for (int column = 0; column < count; ++column) {
        columns->resizeSection(column, kWidths[static_cast<std::size_t>(column)]);
    }
    fitLastColumn();
}

void LogTableView::columnResized(int column, int, int newWidth) {
    if (fittingLastColumn_ || horizontalHeader()->isSectionHidden(column)) {
        return;
    }
    // The header has one least width for all sections; each column's own is restored here.
    QHeaderView* columns = horizontalHeader();
    if (column >= 0 && column < kColumnCount) {
        const int least = kMinimumWidths[static_cast<std::size_t>(column)];
        if (newWidth < least) {
            columns->resizeSection(column, least); // comes back here with the least width
            return;
        }
    }
    if (column == columns->count() - 1) {
        lastColumnWidth_ = newWidth;
    }
    fitLastColumn();
}

void LogTableView::fitLastColumn() {
    QHeaderView* columns = horizontalHeader();
    const int last = columns->count() - 1;
    if (last < 0 || fittingLastColumn_) {
        return;
    }
    const int others = columns->length() - columns->sectionSize(last);
    const int width = std::max(lastColumnWidth_, viewport()->width() - others);
    if (width != columns->sectionSize(last)) {
        fittingLastColumn_ = true;
        columns->resizeSection(last, width);
        fittingLastColumn_ = false;
    }
}

void LogTableView::setMessageColumnWidth(double width) {
    if (!std::isfinite(width) || width < kMinimumWidths[kMessageColumn]) {
        width = kDefaultMessageWidth;
    }
    QHeaderView* columns = horizontalHeader();
    width = std::min(width, static_cast<double>(columns->maximumSectionSize()));
    if (columns->count() > kMessageColumn) {
        columns->resizeSection(kMessageColumn, static_cast<int>(std::lround(width)));
    }
}

store::TableGeometry LogTableView::tableGeometry() const {
    store::TableGeometry geometry;
    geometry.rowHeight = kRowPitch;
    geometry.rowCount = model() ? model()->rowCount(rootIndex()) : 0;
    geometry.scrollOffset = verticalScrollBar()->value();
    geometry.viewportHeight = viewport()->height();
    return geometry;
}

double LogTableView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void LogTableView::ensureLayout() {
    // Row changes lay the view out later; the scroll range must cover the new rows now.
    executeDelayedItemsLayout();
}

void LogTableView::scrollToOffset(double y) {
    ensureLayout();
    if (std::isnan(y)) {
        y = 0;
    }
    const double clamped = std::clamp(y, 0.0, static_cast<double>(verticalScrollBar()->maximum()));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(clamped)));
}

void LogTableView::scrollRowIntoView(int row) {
    ensureLayout();
    const store::TableGeometry geometry = tableGeometry();
    if (!geometry.isValidRow(row)) {
        return;
    }
    scrollToOffset(store::scrollOffsetRevealingRow(row, geometry));
}

int LogTableView::lastSelectedRow() const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return -1;
    }
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current)) {
        return current.row();
    }
    const QItemSelection ranges = selection->selection();
    return ranges.isEmpty() ? -1 : ranges.last().bottom();
}

std::vector<int> LogTableView::selectedRowsAscending() const {
    std::vector<int> rows;
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return rows;
    }
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LogTableView::selectRows(const std::vector<int>& rows) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !model()) {
        return;
    }
    const int rowCount = model()->rowCount(rootIndex());
    const int columnCount = model()->columnCount(rootIndex());
    std::vector<int> valid;
    valid.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < rowCount) {
            valid.push_back(row);
        }
    }
    if (valid.empty() || columnCount <= 0) {
        selection->clearSelection();
        return;
    }
    const int first = valid.front();
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());

    // Runs of neighbouring rows become one range each.
    QItemSelection wanted;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= valid.size(); ++i) {
        if (i == valid.size() || valid[i] != valid[i - 1] + 1) {
            wanted.select(model()->index(valid[start], 0, rootIndex()),
                          model()->index(valid[i - 1], columnCount - 1, rootIndex()));
            start = i;
        }
    }
    // Making a row current would scroll to it; where the table scrolls is the caller's choice.
    const bool scrollsToCurrent = hasAutoScroll();
    setAutoScroll(false);
    const QModelIndex current = selection->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    selection->setCurrentIndex(model()->index(first, column, rootIndex()),
                               QItemSelectionModel::NoUpdate);
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrollsToCurrent);
}

bool LogTableView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        fitLastColumn();
        emit viewportMoved();
    }
    return handled;
}

} // namespace driftwell::ui
