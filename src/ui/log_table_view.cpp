/*
 * Shows a model's rows at one fixed height, so a row number and a pixel offset turn into each
 * other by a multiplication or a division and no sizes per row are kept. The scroll bars hold
 * pixel offsets, which painting, hit tests, selection and cursor moves read through a few shared
 * geometry helpers, while a header widget supplies the columns' order, widths and places. A new
 * model, size or column width leads to new scroll ranges; those due after row changes can be held
 * back and caught up once. Code that scrolls to a place settles pending layout first, so the
 * ranges fit the rows.
 */
#include "ui/log_table_view.h"

#include "ui/log_row_delegate.h"
#include "ui/log_table_header.h"
#include "ui/log_table_model.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <cmath>

namespace driftwell::ui {

namespace {

// Saturates at the ends of int: the narrowing cast alone could turn a large positive offset into a
// negative one.
int clampedToInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Rounds towards minus infinity, so y just above the first row gives row -1.
qint64 rowOfContentY(qint64 y) {
    // Plain division rounds towards zero and would put the pixels just above the content into row
    // 0. With a pitch of 20, y = -1 gives 0 / 20 - 1 = -1, y = -20 still gives -1, and y = -21
    // gives -2.
    return y >= 0 ? y / LogTableView::kRowPitch : (y + 1) / LogTableView::kRowPitch - 1;
}

// A scroll bar that repaints only when what it shows changes: a log that grows by a few thousand
// rows at a million keeps its handle where it was, to the pixel.
class LogScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override {
        // A turned bar goes to the base class at once, since its geometry changes; range, step and
        // value changes skip the base class and its unconditional repaint.
        if (change == SliderOrientationChange) {
            QScrollBar::sliderChange(change);
            return;
        }
        // A batch moves the range and the value back and forth before it is done: the look is
        // compared once it is, still before the window repaints (repaints are posted with a
        // lower priority than this call).
        if (!lookCheckPending_) {
            lookCheckPending_ = true;
            // The call is tied to this object, so Qt drops it if the bar is destroyed before the
            // event loop gets to it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the comparison, so a change that arrives from here on queues
                    // a check of its own.
                    lookCheckPending_ = false;
                    if (look() != painted_) {
                        update();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    void paintEvent(QPaintEvent* event) override {
        // Recorded at every paint, whatever caused it, so the queued check compares with what is
        // on screen and not with the last change.
        painted_ = look();
        QScrollBar::paintEvent(event);
    }

private:
    // What the style draws from the slider's state: the handle and whether either end is
    // reached.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool enabled = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    // Asks the style for the handle's rectangle in pixels, so two different ranges compare equal
    // when their handle rounds to the same place.
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        Look look;
        look.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                              QStyle::SC_ScrollBarSlider, this);
        look.atMinimum = value() == minimum();
        look.atMaximum = value() == maximum();
        // An empty range, where minimum equals maximum, counts as disabled, as there is nothing to
        // scroll.
        look.enabled = minimum() < maximum() && isEnabled();
        return look;
    }

    Look painted_;
    bool lookCheckPending_ = false;
};

} // namespace

int LogTableView::defaultColumnWidth(int column) {
    return LogTableHeader::defaultColumnWidth(column);
}

int LogTableView::minimumColumnWidth(int column) {
    return LogTableHeader::minimumColumnWidth(column);
}

LogTableView::LogTableView(QWidget* parent) : QAbstractItemView(parent) {
    // The header comes first: the base class settings below already call indexAt.
    header_ = new LogTableHeader(this);
    // Replaced before any connection below is made: the connects and disconnects that follow act
    // on the bar installed at that moment.
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    // A column's width changes the content's width and the cells' places but not the header's
    // height, so the header is not laid out again here.
    connect(header_, &LogTableHeader::columnsResized, this, [this] {
        updateScrollRanges();
        viewport()->update();
    });
    connect(header_, &QHeaderView::sectionCountChanged, this, &LogTableView::updateGeometries);
    connect(header_, &QHeaderView::geometriesChanged, this, &LogTableView::updateGeometries);
    // A double click on a column's edge fits it to the wider of its cells in view and its header
    // text. A hint of -1 from sizeHintForColumn loses to the header's own.
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
        setColumnWidth(column,
                       std::max(sizeHintForColumn(column), header_->sectionSizeHint(column)));
    });
    // The header takes the same offset as the cells, so the section positions it reports already
    // include the horizontal scroll.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, header_, &QHeaderView::setOffset);
    // The scroll area lays its scroll bars out again after every change of their range, which
    // raises both and repaints them with everything behind them: for a log that grows by every
    // batch, that is most of a batch's repaint. Only a bar that appears or goes needs it.
    disconnect(verticalScrollBar(), SIGNAL(rangeChanged(int, int)), this,
               SLOT(_q_showOrHideScrollBars()));
    disconnect(horizontalScrollBar(), SIGNAL(rangeChanged(int, int)), this,
               SLOT(_q_showOrHideScrollBars()));

    delegate_ = new LogRowDelegate(this);
    setItemDelegate(delegate_);
    viewport()->setAutoFillBackground(false);
    // Promises Qt that paintEvent fills each pixel it is asked for; a pixel left out there would
    // keep stale content.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    // Both bars count pixels. verticalOffset, horizontalOffset and the ranges set in
    // updateScrollRanges depend on this mode.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlternatingRowColors(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    // A scroll bar that moves because the viewport changed its size is not a scroll: it is
    // reported once, as a resize, when the resize is over.
    const auto moved = [this] {
        // resizing_ is above zero while event or viewportEvent handles a resize, and those send
        // viewportResized at the end instead.
        if (resizing_ == 0) {
            emit viewportMoved();
        }
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, moved);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, moved);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit rowDoubleClicked(index.row());
        }
    });
}

LogTableView::~LogTableView() {
    // The header, the scroll bars and perhaps the model are children, destroyed by the base
    // classes after this part of the object is gone: what they signal meanwhile must not reach
    // the slots of this class.
    disconnect(header_, nullptr, this, nullptr);
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
    disconnect(horizontalScrollBar(), nullptr, this, nullptr);
    disconnect(rowsRemovedConnection_);
}

void LogTableView::setModel(QAbstractItemModel* model) {
    // Dropped before the switch, so the former model no longer reaches this view, and setting the
    // same model again leaves one connection rather than two.
    disconnect(rowsRemovedConnection_);
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    if (model) {
        // The base class has no overridable handler for rows already removed.
        rowsRemovedConnection_ =
            connect(model, &QAbstractItemModel::rowsRemoved, this, &LogTableView::rowsRemoved);
    }
    // The layout applies to the header's sections, which exist only once the header has the model.
    // The geometry comes last because it reads the resulting widths and header height.
    header_->applyColumnLayout();
    header_->fitLastColumn(viewport()->width());
    updateGeometries();
}

// Counts the rows under the root index, and 0 without a model, so the geometry helpers need no
// model check of their own.
int LogTableView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// ---- columns

void LogTableView::setMessageColumnWidth(double width) {
    header_->setMessageColumnWidth(width);
}

QHeaderView* LogTableView::horizontalHeader() const {
    return header_;
}

int LogTableView::columnWidth(int column) const {
    return header_->sectionSize(column);
}

void LogTableView::setColumnWidth(int column, int width) {
    header_->resizeSection(column, width);
}

int LogTableView::columnViewportPosition(int column) const {
    return header_->sectionViewportPosition(column);
}

int LogTableView::sizeHintForColumn(int column) const {
    // Only the rows in view are measured, as a table view does.
    if (!model() || column < 0 || column >= header_->count() || header_->isSectionHidden(column)) {
        // -1 means no hint: no model, a column outside the header or a hidden one. With no row in
        // view the loop does not run and the hint is 0.
        return -1;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Bounds the work by the viewport's height, however many rows the model has; a wider cell
    // further down is therefore not counted.
    const auto [first, last] = rowsBetween(0, viewport()->height() - 1);
    int hint = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return hint;
}

// ---- geometry

std::pair<int, int> LogTableView::rowsBetween(int top, int bottom) const {
    // Gives the first and last row touched by the viewport span, both inclusive and clipped to the
    // rows there are. With a pitch of 20 and an offset of 50, the span 0 to 99 covers rows 2 to 7;
    // with only 5 rows it ends at 4.
    const qint64 offset = verticalOffset();
    const qint64 first = std::max<qint64>(0, rowOfContentY(top + offset));
    const qint64 last = std::min<qint64>(rowCount() - 1, rowOfContentY(bottom + offset));
    // An empty result is always last = first - 1, so callers can loop or test first > last. With 2
    // rows in the example above the result is {2, 1}.
    return {static_cast<int>(first), static_cast<int>(std::max<qint64>(last, first - 1))};
}

qint64 LogTableView::lastRowPlaceInView() const {
    // Not clipped to the row count: this is the place the viewport's bottom pixel falls on,
    // whether or not a row is there yet.
    return rowOfContentY(qint64{verticalOffset()} + viewport()->height() - 1);
}

int LogTableView::rowAt(int y) const {
    // Widened before the addition, so a large y plus a large offset cannot overflow. A point above
    // the first row or below the last gives -1.
    const qint64 row = rowOfContentY(qint64{y} + verticalOffset());
    return row >= 0 && row < rowCount() ? static_cast<int>(row) : -1;
}

int LogTableView::rowViewportPosition(int row) const {
    // The product is formed in 64 bits, as a row number times the pitch can exceed an int. Rows
    // out of view get negative or large positions.
    return clampedToInt(qint64{row} * kRowPitch - verticalOffset());
}

int LogTableView::rowHeight(int row) const {
    return row >= 0 && row < rowCount() ? kRowPitch : 0;
}

int LogTableView::sizeHintForRow(int) const {
    // The same for any row, so no cell is measured to learn a row's height.
    return kRowPitch;
}

QRect LogTableView::visualRect(const QModelIndex& index) const {
    // An invalid index, one under another parent or one in a hidden column gives an empty
    // rectangle. A row scrolled out of view still gets its true place outside the viewport.
    if (!index.isValid() || index.parent() != rootIndex() || isIndexHidden(index)) {
        return {};
    }
    return QRect(header_->sectionViewportPosition(index.column()), rowViewportPosition(index.row()),
                 header_->sectionSize(index.column()), kRowPitch);
}

QModelIndex LogTableView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = header_->logicalIndexAt(point.x());
    if (row < 0 || column < 0 || !model()) {
        return {};
    }
    return model()->index(row, column, rootIndex());
}

int LogTableView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int LogTableView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool LogTableView::isIndexHidden(const QModelIndex& index) const {
    // Only columns can be hidden in this view, so the row plays no part.
    return header_->isSectionHidden(index.column());
}

void LogTableView::layoutHeader() {
    // Setting the margins resizes the viewport, and viewportEvent then calls this method again;
    // the header's own geometry signal leads back here too. The flag ends that recursion.
    if (layingOutHeader_) {
        return;
    }
    layingOutHeader_ = true;
    int height = 0;
    if (!header_->isHidden()) {
        height = std::max(header_->minimumHeight(), header_->sizeHint().height());
        // The maximum is applied last and wins: a minimum of 30, a hint of 24 and a maximum of 28
        // give 28. A hidden header takes no height.
        height = std::min(height, header_->maximumHeight());
    }
    if (viewportMargins().top() != height) {
        setViewportMargins(0, height, 0, 0);
    }
    // Read after the margin is set, so the header lands exactly in the strip the margin has freed
    // above the viewport.
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
    layingOutHeader_ = false;
}

void LogTableView::updateScrollRanges() {
    const QSize area = viewport()->size();
    // Multiplied in 64 bits and then clamped, because a scroll bar's range is an int.
    const int contentHeight = clampedToInt(qint64{rowCount()} * kRowPitch);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(kRowPitch);
    vertical->setPageStep(area.height());
    // The maximum is the offset at which the last row touches the bottom: 1000 rows of 20 pixels
    // in a viewport of 600 give 19400. Lowering it below the current value pulls the value down,
    // which can emit valueChanged.
    vertical->setRange(0, std::max(0, contentHeight - area.height()));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(kRowPitch);
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, header_->length() - area.width()));
    // Any full update settles what rowsChangedFrom had put off, so releasing the hold does not
    // repeat it.
    scrollRangesPending_ = false;
    // Stands in for the rangeChanged connections that the constructor removed.
    showOrHideScrollBars();
}

void LogTableView::showOrHideScrollBars() {
    const bool vertical = verticalScrollBar()->minimum() < verticalScrollBar()->maximum();
    const bool horizontal = horizontalScrollBar()->minimum() < horizontalScrollBar()->maximum();
    // Compares only whether each bar is needed, so a range that merely grows costs no layout of
    // the scroll area.
    if (vertical == verticalBarNeeded_ && horizontal == horizontalBarNeeded_) {
        return;
    }
    verticalBarNeeded_ = vertical;
    horizontalBarNeeded_ = horizontal;
    // As the scroll area itself does it: on the next turn, once the ranges have settled.
    QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
}

void LogTableView::holdScrollRanges(bool hold) {
    // While held, row changes only mark the ranges as due, and the release brings them up to date
    // once for all of them. A reset, a resize or a column change still updates them at once.
    scrollRangesHeld_ = hold;
    if (!hold && scrollRangesPending_) {
        updateScrollRanges();
    }
}

void LogTableView::updateGeometries() {
    // The header goes first: its height sets the viewport's margin, and with it the viewport
    // height from which the vertical range follows.
    layoutHeader();
    updateScrollRanges();
    QAbstractItemView::updateGeometries();
}

void LogTableView::settleLayout() {
    // Runs a layout the base class has put off, if there is one, so that what is computed next
    // does not rest on old ranges.
    executeDelayedItemsLayout();
}

// ---- row changes: each costs the same whatever the number of rows

void LogTableView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Only children of the root are rows of this table; insertions deeper in a tree model change
    // nothing here.
    if (parent != rootIndex()) {
        return;
    }
    rowsChangedFrom(start);
}

void LogTableView::rowsRemoved(const QModelIndex& parent, int start, int) {
    if (parent != rootIndex()) {
        return;
    }
    // Reached after the model has dropped the rows, so rowCount already gives the new total.
    rowsChangedFrom(start);
}

void LogTableView::rowsChangedFrom(int start) {
    // Rows added or taken below the last place in view move nothing on screen; only the scroll
    // range changes.
    const bool shown = start <= lastRowPlaceInView();
    if (scrollRangesHeld_) {
        scrollRangesPending_ = true;
    } else {
        updateScrollRanges();
    }
    if (shown) {
        viewport()->update();
    }
}

void LogTableView::reset() {
    QAbstractItemView::reset();
    updateScrollRanges();
    viewport()->update();
}

// Typed letters do nothing here; the base class would look for a matching row and make it current.
void LogTableView::keyboardSearch(const QString&) {}

// ---- scrolling

presentation::TableGeometry LogTableView::tableGeometry() const {
    // A snapshot in pixels. It reflects the scroll bar as it stands, so scrollRowIntoView settles
    // the layout before asking for it.
    presentation::TableGeometry geometry;
    geometry.rowHeight = kRowPitch;
    geometry.rowCount = rowCount();
    geometry.scrollOffset = verticalScrollBar()->value();
    geometry.viewportHeight = viewport()->height();
    return geometry;
}

double LogTableView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void LogTableView::scrollToOffset(double y) {
    settleLayout();
    // A NaN passes through the clamp unchanged and has no defined rounding, so it becomes the top.
    // Infinities need no such case, as the clamp takes them to an end.
    if (std::isnan(y)) {
        y = 0;
    }
    const double clamped = std::clamp(y, 0.0, static_cast<double>(verticalScrollBar()->maximum()));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(clamped)));
}

void LogTableView::scrollRowIntoView(int row) {
    // Settled before the geometry is read; otherwise the row could be checked and placed against
    // an outdated offset.
    settleLayout();
    const presentation::TableGeometry geometry = tableGeometry();
    if (!geometry.isValidRow(row)) {
        return;
    }
    scrollToOffset(presentation::scrollOffsetRevealingRow(row, geometry));
}

void LogTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.parent() != rootIndex() || !model()) {
        return;
    }
    settleLayout();
    const qint64 top = qint64{index.row()} * kRowPitch;
    const qint64 height = viewport()->height();
    const qint64 offset = verticalOffset();
    qint64 wanted = offset;
    switch (hint) {
    case EnsureVisible:
        // Moves as little as it can. With a pitch of 20, offset 100 and height 110, row 3 (top 60)
        // goes to the top edge, and row 10 (200 to 220) needs offset 110. A viewport lower than
        // one row shows the row's top.
        if (top < offset || kRowPitch > height) {
            wanted = top;
        } else if (top + kRowPitch > offset + height) {
            wanted = top + kRowPitch - height;
        }
        break;
    case PositionAtTop:
        wanted = top;
        break;
    case PositionAtBottom:
        wanted = top + kRowPitch - height;
        break;
    case PositionAtCenter:
        wanted = top - (height - kRowPitch) / 2;
        break;
    }
    // The wanted offset may be negative or past the end, for instance when centring row 0; the
    // scroll bar bounds it to its range.
    verticalScrollBar()->setValue(clampedToInt(wanted));

    // Across, the cell comes into view unless part of it is in view already and it is wider
    // than the viewport: a long Message cell does not jump the table sideways.
    if (isIndexHidden(index)) {
        return;
    }
    // A position in the content, without the scroll offset, so it compares directly with
    // shownLeft.
    const int left = header_->sectionPosition(index.column());
    const int width = header_->sectionSize(index.column());
    const int shownLeft = horizontalOffset();
    const int shownWidth = viewport()->width();
    if (hint == PositionAtCenter) {
        horizontalScrollBar()->setValue(left - (shownWidth - width) / 2);
    } else if (left < shownLeft) {
        // Scrolls back to the cell's left edge if the cell fits or lies wholly to the left. A cell
        // 3000 wide in a viewport of 800 that is partly shown stays where it is.
        if (width <= shownWidth || left + width <= shownLeft) {
            horizontalScrollBar()->setValue(left);
        }
    } else if (left + width > shownLeft + shownWidth) {
        if (width <= shownWidth) {
            horizontalScrollBar()->setValue(left + width - shownWidth);
        } else if (left >= shownLeft + shownWidth) {
            // A cell wider than the viewport and wholly to the right is shown from its start,
            // since its two edges cannot both be in view.
            horizontalScrollBar()->setValue(left);
        }
    }
}

QModelIndex LogTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = rowCount();
    const int columns = header_->count();
    if (rows <= 0 || columns <= 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    // -1 stands for no current row, which each case below turns into a sensible start: MoveDown,
    // for one, goes to row 0.
    int row = current.isValid() ? current.row() : -1;
    // Left and right follow the order on screen, so the walk uses visual positions and turns back
    // to a logical column only at the end.
    int visual = current.isValid() ? header_->visualIndex(current.column()) : -1;
    // The nearest shown column in a direction, or the given one when there is none.
    const auto shownColumn = [&](int from, int step) {
        for (int v = from; v >= 0 && v < columns; v += step) {
            if (!header_->isSectionHidden(header_->logicalIndex(v))) {
                return v;
            }
        }
        // No shown column that way: MoveLeft and MoveRight then leave the column as it is.
        return -1;
    };
    if (visual < 0) {
        visual = shownColumn(0, 1);
    }
    // The number of whole rows that fit, 5 for a height of 110 and a pitch of 20, and at least 1
    // so that a page key still moves in a very low viewport.
    const int page = std::max(1, viewport()->height() / kRowPitch);
    switch (cursorAction) {
    case MoveUp:
        row = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
        row = row + 1;
        break;
    case MovePageUp:
        row = row < 0 ? 0 : row - page;
        break;
    case MovePageDown:
        row = row < 0 ? page - 1 : row + page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
        if (const int v = shownColumn(visual - 1, -1); v >= 0) {
            visual = v;
        }
        break;
    case MoveRight:
        if (const int v = shownColumn(visual + 1, 1); v >= 0) {
            visual = v;
        }
        break;
    case MoveNext:
    case MovePrevious:
        return {};
    }
    if (visual < 0) {
        return {};
    }
    // The cases above may overshoot freely: page up by 5 from row 2 gives -3, which becomes row 0
    // here.
    row = std::clamp(row, 0, rows - 1);
    return model()->index(row, header_->logicalIndex(visual), rootIndex());
}

// ---- selection

void LogTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelectionModel* selection = selectionModel();
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    if (!selection || columns <= 0) {
        return;
    }
    // Whole rows from the rectangle's top to its bottom, which may come in either order.
    const auto [first, last] =
        rowsBetween(std::min(rect.top(), rect.bottom()), std::max(rect.top(), rect.bottom()));
    // A rectangle wholly above or below the rows leaves the selection untouched, whatever the
    // command says.
    if (first > last) {
        return;
    }
    const QItemSelection rows(model()->index(first, 0, rootIndex()),
                              model()->index(last, columns - 1, rootIndex()));
    selection->select(rows, command);
}

QRegion LogTableView::visualRegionForSelection(const QItemSelection& selection) const {
    const auto [firstShown, lastShown] = rowsBetween(0, viewport()->height() - 1);
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) {
            continue;
        }
        // Each range is cut to the rows in view before it is turned into pixels, so a selection of
        // a million rows costs no more than one of ten.
        const int top = std::max(range.top(), firstShown);
        const int bottom = std::min(range.bottom(), lastShown);
        if (top <= bottom) {
            // Spans the viewport's full width because selections here cover whole rows.
            region += QRect(0, rowViewportPosition(top), viewport()->width(),
                            (bottom - top + 1) * kRowPitch);
        }
    }
    return region;
}

int LogTableView::lastSelectedRow() const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return -1;
    }
    const QModelIndex current = selection->currentIndex();
    // The current row counts only if it is selected: extended selection lets the current row be
    // one that was just deselected.
    if (current.isValid() && selection->isSelected(current)) {
        return current.row();
    }
    const QItemSelection ranges = selection->selection();
    // The last range in the selection's own list, which need not be the lowest on screen: ranges
    // 10 to 12 and then 3 to 5 give 5.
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
    // Ranges come in no set order, and two ranges covering different columns can name the same
    // row, so the rows are sorted and the duplicates dropped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LogTableView::selectRows(const std::vector<int>& rows) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !model()) {
        return;
    }
    const int rowTotal = rowCount();
    const int columnCount = model()->columnCount(rootIndex());
    std::vector<int> valid;
    valid.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < rowTotal) {
            valid.push_back(row);
        }
    }
    if (valid.empty() || columnCount <= 0) {
        // A list with no valid row clears the selection, whereas selectRow ignores a row outside
        // the table.
        selection->clearSelection();
        return;
    }
    // Taken before the sort, so the first valid row in the caller's order becomes the current one:
    // {7, 3, 4} makes row 7 current.
    const int first = valid.front();
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());

    // Runs of neighbouring rows become one range each.
    QItemSelection wanted;
    std::size_t start = 0;
    // Runs one step past the end to close the last run. For {3, 4, 7}, i = 2 finds the gap and
    // adds rows 3 to 4, and i = 3 adds row 7 alone.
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
    // Keeps the column the user was in, so left and right continue from there.
    const int column = current.isValid() ? current.column() : 0;
    // NoUpdate moves the current cell without touching the selection, which the next call then
    // replaces in one change.
    selection->setCurrentIndex(model()->index(first, column, rootIndex()),
                               QItemSelectionModel::NoUpdate);
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrollsToCurrent);
}

void LogTableView::selectRow(int row) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || row < 0 || row >= rowCount()) {
        return;
    }
    // Auto scroll stays as it is set, unlike in selectRows, so making the row current may bring it
    // into view.
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    selection->setCurrentIndex(model()->index(row, column, rootIndex()),
                               QItemSelectionModel::NoUpdate);
    selection->select(model()->index(row, 0, rootIndex()),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- painting and events

void LogTableView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The viewport paints its own background (it is opaque to the toolkit), so that each pixel
    // of a row is filled once, by the row.
    const QBrush base = viewport()->palette().brush(viewport()->backgroundRole());
    // Only the damaged part is painted; the rows, the columns and the filled strips below are all
    // limited to it.
    const QRect area = event->rect() & viewport()->rect();
    const int columns = header_->count();
    const auto [firstRow, lastRow] = rowsBetween(area.top(), area.bottom());
    if (!model() || area.isEmpty() || firstRow > lastRow || columns <= 0) {
        // With no model, rows or columns to draw in the area, the background alone must still
        // cover it.
        painter.fillRect(area, base);
        return;
    }
    int firstVisual = header_->visualIndexAt(area.left());
    int lastVisual = header_->visualIndexAt(area.right());
    // The header gives -1 for a place without a section, such as right of the last column; the
    // walk then starts at the first column or ends at the last.
    if (firstVisual < 0) {
        firstVisual = 0;
    }
    if (lastVisual < 0) {
        lastVisual = columns - 1;
    }

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.backgroundBrush = base;
    // Kept aside because the selected and focus flags are added to the option for single cells;
    // each row or cell starts again from this state.
    const QStyle::State rowState = option.state;
    const QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();

    // The log table's own rows are painted a row at a time; any other model a cell at a time.
    const auto* logModel = qobject_cast<const LogTableModel*>(model());
    auto* rowDelegate = qobject_cast<LogRowDelegate*>(itemDelegate());
    std::vector<LogRowDelegate::RowCell> cells;
    int rowRight = area.left(); // the right edge of the cells painted
    for (int visual = firstVisual; visual <= lastVisual; ++visual) {
        const int column = header_->logicalIndex(visual);
        if (header_->isSectionHidden(column)) {
            continue;
        }
        // A delegate set for one of the columns in the area must paint its own cells, which a row
        // painted as a whole would bypass, so the entire event falls back to cells.
        if (itemDelegateForColumn(column) != nullptr) {
            rowDelegate = nullptr;
        }
        LogRowDelegate::RowCell cell;
        cell.column = column;
        cell.left = header_->sectionViewportPosition(column);
        cell.width = header_->sectionSize(column);
        rowRight = std::max(rowRight, cell.left + cell.width);
        cells.push_back(cell);
    }
    const bool byRow = logModel != nullptr && rowDelegate != nullptr;
    if (!byRow) {
        // An item delegate need not fill its cell, so in this mode the background is laid under
        // everything first.
        painter.fillRect(area, base);
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = rowViewportPosition(row);
        if (byRow) {
            for (LogRowDelegate::RowCell& cell : cells) {
                cell.selected =
                    selection && selection->isSelected(model()->index(row, cell.column));
            }
            // Covers the painted columns from the area's left edge to the last cell's right edge,
            // which may lie past the area.
            option.rect = QRect(area.left(), y, rowRight - area.left(), kRowPitch);
            option.state = rowState;
            rowDelegate->paintRow(&painter, option, *logModel, row, cells.data(), cells.size());
            continue;
        }
        for (const LogRowDelegate::RowCell& cell : cells) {
            const QModelIndex index = model()->index(row, cell.column, rootIndex());
            option.rect = QRect(cell.left, y, cell.width, kRowPitch);
            option.index = index;
            option.state = rowState;
            if (selection && selection->isSelected(index)) {
                option.state |= QStyle::State_Selected;
            }
            if (focused && index == current) {
                option.state |= QStyle::State_HasFocus;
            }
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    if (byRow) {
        // What the rows leave: right of the last column and below the last row.
        const int rowsBottom = rowViewportPosition(lastRow) + kRowPitch;
        // With rowRight at 700 and the area ending at pixel 799, a strip of 100 pixels is left.
        // Its height stops at the last row's bottom or the area's, whichever comes first, so it
        // does not overlap the strip below.
        if (rowRight <= area.right()) {
            painter.fillRect(QRect(rowRight, area.top(), area.right() - rowRight + 1,
                                   std::min(rowsBottom, area.bottom() + 1) - area.top()),
                             base);
        }
        // The strip under the last row spans the whole area: rows ending at 180 in an area whose
        // last pixel is 199 leave 20 pixels to fill.
        if (rowsBottom <= area.bottom()) {
            painter.fillRect(
                QRect(area.left(), rowsBottom, area.width(), area.bottom() - rowsBottom + 1), base);
        }
    }
}

bool LogTableView::event(QEvent* event) {
    if (event->type() != QEvent::Resize) {
        return QAbstractItemView::event(event);
    }
    // The viewport is laid out, and resized, inside the resize of the table.
    ++resizing_;
    // The viewport's resize is handled inside this call and takes the counter from 1 to 2 and
    // back, so viewportEvent stays silent and viewportResized goes out once, from here.
    const bool handled = QAbstractItemView::event(event);
    --resizing_;
    if (resizing_ == 0) {
        emit viewportResized();
    }
    return handled;
}

bool LogTableView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::Resize) {
        return QAbstractItemView::viewportEvent(event);
    }
    ++resizing_;
    const bool handled = QAbstractItemView::viewportEvent(event);
    // The order matters: the header's height settles the viewport, the last column is then fitted
    // to its width, and the ranges are computed from both.
    layoutHeader();
    header_->fitLastColumn(viewport()->width());
    updateScrollRanges();
    --resizing_;
    // True when the viewport was resized by itself, for example as a scroll bar appeared, and no
    // resize of the table is under way to report it.
    if (resizing_ == 0) {
        emit viewportResized();
    }
    return handled;
}

} // namespace driftwell::ui
