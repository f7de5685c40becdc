#pragma once
// Draws one cell of the log table: the row's level background across the whole cell, or the
// selection highlight, and the text on one line with an ellipsis at the end.

#include <QStyledItemDelegate>

#include <memory>

namespace driftwell::ui {

class CellTextPainter;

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

    ~LogRowDelegate() override;

    // The text drawing of the cells, with its cache of shaped cells.
    CellTextPainter& textPainter() const { return *textPainter_; }

private:
    std::unique_ptr<CellTextPainter> textPainter_;
};

} // namespace driftwell::ui
