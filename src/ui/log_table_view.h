#pragma once
// The log table: fixed-pitch rows scrolled by the pixel, the eight log columns at their widths,
// whole-row multiple selection, and the geometry and scrolling that viewport anchoring needs.

#include "store/viewport_anchor.h"

#include <QTableView>

#include <vector>

namespace driftwell::ui {

class LogRowDelegate;

class LogTableView : public QTableView {
    Q_OBJECT

public:
    // Distance from one row top to the next: a row of 18 plus 2 of spacing below.
    static constexpr int kRowPitch = 20;

    // Width and least width of each column, in column order.
    static int defaultColumnWidth(int column);
    static int minimumColumnWidth(int column);

    explicit LogTableView(QWidget* parent = nullptr);

    // Applies the column widths and least widths; called again for a new model.
    void setModel(QAbstractItemModel* model) override;

    // The Message column's width; a width below its least width (or not a number) gives 1000.
    void setMessageColumnWidth(double width);

    // The table as the anchoring arithmetic sees it: the model's rows at the fixed pitch and
    // the vertical scroll bar's value.
    store::TableGeometry tableGeometry() const;
    double scrollOffset() const;
    // Sets the vertical offset (clamped by the scroll bar), keeping the horizontal one.
    void scrollToOffset(double y);
    // The least vertical scroll that shows the whole row.
    void scrollRowIntoView(int row);

    // The current row when it is selected, else the last row of the newest selection range,
    // else -1.
    // Runs the delayed layout now, so the scroll ranges cover the rows just changed.
    void settleLayout() { ensureLayout(); }

    int lastSelectedRow() const;
    std::vector<int> selectedRowsAscending() const;
    // Selects exactly these rows (rows outside the table are skipped) and makes the first of
    // them current, without scrolling.
    void selectRows(const std::vector<int>& rows);

    LogRowDelegate* rowDelegate() const { return delegate_; }

signals:
    // The visible area moved or changed its size.
    void viewportMoved();
    void rowDoubleClicked(int row);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void applyColumnLayout();
    void columnResized(int column, int oldWidth, int newWidth);
    // Widens the last column to the table's right edge, or back to its own width.
    void fitLastColumn();
    // Brings the scroll ranges up to date with the model before an offset is set.
    void ensureLayout();

    LogRowDelegate* delegate_ = nullptr;
    int lastColumnWidth_ = 0; // the last column's width when it need not fill the table
    bool fittingLastColumn_ = false;
};

} // namespace driftwell::ui
