#include "ui/log_table_header.h"

#include "ui/system_font.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace driftwell::ui {

namespace {

constexpr int kColumnCount = 8;
// App is wider than the 100 first planned: at the 11-point log font a package name such as
// "com.google.android.gms" needs 160.
constexpr std::array<int, kColumnCount> kWidths = {150, 160, 55, 55, 140, 30, 1000, 200};
constexpr std::array<int, kColumnCount> kMinimumWidths = {100, 60, 40, 40, 60, 25, 200, 60};
constexpr int kSmallestMinimumWidth = 25;
constexpr double kDefaultMessageWidth = 1000;

} // namespace

int LogTableHeader::defaultColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kWidths[static_cast<std::size_t>(column)] : 0;
}

int LogTableHeader::minimumColumnWidth(int column) {
    return column >= 0 && column < kColumnCount ? kMinimumWidths[static_cast<std::size_t>(column)]
                                                : kSmallestMinimumWidth;
}

LogTableHeader::LogTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionResizeMode(QHeaderView::Interactive);
    // The last column is widened by fitLastColumn, not by the header: the header's own stretch
    // keeps a widened column when the table narrows again.
    setStretchLastSection(false);
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(kSmallestMinimumWidth);
    setFont(systemFont(11, QFont::Medium));
    connect(this, &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { columnResized(column, newWidth); });
}

void LogTableHeader::applyColumnLayout() {
    const int columns = std::min(count(), kColumnCount);
    lastColumnWidth_ = columns > 0 ? kWidths[static_cast<std::size_t>(columns - 1)] : 0;
    for (int column = 0; column < columns; ++column) {
        resizeSection(column, kWidths[static_cast<std::size_t>(column)]);
    }
}

void LogTableHeader::columnResized(int column, int newWidth) {
    if (!fittingLastColumn_ && !isSectionHidden(column)) {
        // The header has one least width for all sections; each column's own is restored here.
        if (column >= 0 && column < kColumnCount) {
            const int least = kMinimumWidths[static_cast<std::size_t>(column)];
            if (newWidth < least) {
                resizeSection(column, least); // comes back here with the least width
                return;
            }
        }
        if (column == count() - 1) {
            lastColumnWidth_ = newWidth;
        }
        fitLastColumn(tableWidth_);
    }
    emit columnsResized();
}

void LogTableHeader::fitLastColumn(int tableWidth) {
    tableWidth_ = tableWidth;
    const int last = count() - 1;
    if (last < 0 || fittingLastColumn_) {
        return;
    }
    const int others = length() - sectionSize(last);
    const int width = std::max(lastColumnWidth_, tableWidth - others);
    if (width != sectionSize(last)) {
        fittingLastColumn_ = true;
        resizeSection(last, width);
        fittingLastColumn_ = false;
    }
}

void LogTableHeader::setMessageColumnWidth(double width) {
    if (!std::isfinite(width) || width < kMinimumWidths[kMessageColumn]) {
        width = kDefaultMessageWidth;
    }
    width = std::min(width, static_cast<double>(maximumSectionSize()));
    if (count() > kMessageColumn) {
        resizeSection(kMessageColumn, static_cast<int>(std::lround(width)));
    }
}

} // namespace driftwell::ui
