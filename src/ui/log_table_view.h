#pragma once
// The log table: fixed-pitch rows scrolled by the pixel, the eight log columns at their widths,
// whole-row multiple selection, and the geometry and scrolling that viewport anchoring needs.
// Rows are laid out by arithmetic alone, so adding or trimming rows costs the same at a
// million rows as at ten.

#include "presentation/viewport_anchor.h"

#include <QAbstractItemView>

#include <utility>
#include <vector>

class QHeaderView;

namespace driftwell::ui {

class LogRowDelegate;
class LogTableHeader;

class LogTableView : public QAbstractItemView {
    Q_OBJECT

public:
    // Distance from one row top to the next: a row of 18 plus 2 of spacing below.
    static constexpr int kRowPitch = 20;

    // Width and least width of each column, in column order.
    static int defaultColumnWidth(int column);
    static int minimumColumnWidth(int column);

    explicit LogTableView(QWidget* parent = nullptr);
    ~LogTableView() override;

    // Applies the column widths and least widths; called again for a new model.
    void setModel(QAbstractItemModel* model) override;

    // The Message column's width; a width below its least width (or not a number) gives 1000.
    void setMessageColumnWidth(double width);

    // The table as the anchoring arithmetic sees it: the model's rows at the fixed pitch and
    // the vertical scroll bar's value.
    presentation::TableGeometry tableGeometry() const;
    double scrollOffset() const;
    // Sets the vertical offset (clamped by the scroll bar), keeping the horizontal one.
    void scrollToOffset(double y);
    // The least vertical scroll that shows the whole row.
    void scrollRowIntoView(int row);

    // The current row when it is selected, else the last row of the newest selection range,
    // else -1.
    int lastSelectedRow() const;
    std::vector<int> selectedRowsAscending() const;
    // Selects exactly these rows (rows outside the table are skipped) and makes the first of
    // them current, without scrolling.
    void selectRows(const std::vector<int>& rows);

    LogRowDelegate* rowDelegate() const { return delegate_; }

    QHeaderView* horizontalHeader() const;
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // The column's left edge in viewport coordinates.
    int columnViewportPosition(int column) const;
    // Selects the whole row and makes it current (which scrolls to it).
    void selectRow(int row);
    // The row at a viewport y, or -1.
    int rowAt(int y) const;
    // The row's top edge in viewport coordinates.
    int rowViewportPosition(int row) const;
    // kRowPitch for a row of the table, 0 for any other.
    int rowHeight(int row) const;
    // Runs a pending layout now, so the scroll ranges match the model's rows.
    void settleLayout();
    // While held, row changes set the scroll ranges once, when the hold ends, so that a batch
    // that trims as many rows as it adds leaves the scroll bars (and the offset) untouched.
    void holdScrollRanges(bool hold);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    void reset() override;
    // Does nothing: a search typed into a million rows would read every one of them.
    void keyboardSearch(const QString& search) override;

signals:
    // The visible area moved: the user or the program scrolled. Not sent for a change of size.
    void viewportMoved();
    // The visible area changed its size (the scroll offset may have been clamped with it).
    void viewportResized();
    void rowDoubleClicked(int row);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowCount() const;
    // The rows whose band crosses viewport y from top to bottom, clamped to the table; an
    // empty range (first > last) when none does.
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    // The row number at the viewport's bottom edge, whether or not the table has that row.
    qint64 lastRowPlaceInView() const;
    void rowsRemoved(const QModelIndex& parent, int start, int end);
    // Scroll ranges and, when the change shows, a repaint after rows changed from start on.
    void rowsChangedFrom(int start);
    // Places the header above the viewport and sets both scroll ranges.
    void layoutHeader();
    void updateScrollRanges();
    // Lays the scroll bars out again when one of them appears or goes.
    void showOrHideScrollBars();

    LogTableHeader* header_ = nullptr;
    LogRowDelegate* delegate_ = nullptr;
    QMetaObject::Connection rowsRemovedConnection_;
    bool layingOutHeader_ = false;
    int resizing_ = 0; // depth of resize handling of the table or its viewport
    bool scrollRangesHeld_ = false;
    bool scrollRangesPending_ = false;
    bool verticalBarNeeded_ = false;
    bool horizontalBarNeeded_ = false;
};

} // namespace driftwell::ui
