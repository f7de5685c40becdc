#pragma once
// Draws one cell of the log table: the row's level background across the whole cell, or the
// selection highlight, and the text on one line with an ellipsis at the end.

#include <QStyledItemDelegate>

#include <cstddef>
#include <memory>

namespace driftwell::ui {

class CellTextPainter;
class LogTableModel;

class LogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Horizontal inset of the text on each side of a cell.
    static constexpr int kHorizontalPadding = 3;

    explicit LogRowDelegate(QObject* parent = nullptr);

    // The text colour of a selected row: the complement of the highlight in sRGB with the same
    // alpha, or white for a colour that cannot be converted.
    static QColor selectionTextColor(const QColor& highlight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // One cell of a row for paintRow: its column, where it lies across the viewport, and
    // whether it is selected.
    struct RowCell {
        int column = 0;
        int left = 0;
        int width = 0;
        bool selected = false;
    };
    // Paints the given cells of a row of the log table as paint() paints each of them, with the
    // row's look read once and its background filled once for each run of cells that share it.
    // option.rect gives the row's band (its top and height); option.backgroundBrush is what a
    // cell without a background colour shows.
    virtual void paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const LogTableModel& model, int row, const RowCell* cells,
                          std::size_t count) const;

    ~LogRowDelegate() override;

    // The text drawing of the cells, with its cache of shaped cells.
    CellTextPainter& textPainter() const { return *textPainter_; }

private:
    std::unique_ptr<CellTextPainter> textPainter_;
};

} // namespace driftwell::ui
