#pragma once
// The log table's column header: the eight columns' starting widths, each column's own least
// width when the user resizes it, and the last column filling the table when there is room.

#include <QHeaderView>

namespace driftwell::ui {

class LogTableHeader : public QHeaderView {
    Q_OBJECT

public:
    static constexpr int kMessageColumn = 6;

    // The starting width and the least width of a column (0 and the smallest least width for a
    // column outside the table).
    static int defaultColumnWidth(int column);
    static int minimumColumnWidth(int column);

    explicit LogTableHeader(QWidget* parent = nullptr);

    // Gives every column its starting width.
    void applyColumnLayout();
    // Widens the last column to tableWidth, or back to its own width when the others fill it.
    void fitLastColumn(int tableWidth);
    // A width that is not a number or is below 200 gives 1000.
    void setMessageColumnWidth(double width);

signals:
    // A column's width changed and the rules above were applied.
    void columnsResized();

private:
    void columnResized(int column, int newWidth);

    int tableWidth_ = 0;
    int lastColumnWidth_ = 0; // the last column's width when it need not fill the table
    bool fittingLastColumn_ = false;
};

} // namespace driftwell::ui
