#pragma once
// Draws one cell of the log table: the row's level background across the whole cell, or the
// selection highlight, and the text on one line with an ellipsis at the end.

#include <QFont>
#include <QRawFont>
#include <QStyledItemDelegate>

#include <array>

namespace driftwell::ui {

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

private:
    // Measures of the last font drawn with, so plain ASCII text in a fixed-pitch font is fitted
    // by counting characters instead of shaping it twice.
    struct FontMeasures {
        QFont font;
        bool fixedPitch = false;
        int charWidth = 0;
        int ellipsisWidth = 0;
        int ascent = 0;
        int height = 0;
        // The glyphs of the printable ASCII characters, so such text is drawn as a glyph run at
        // the fixed pitch without being shaped; unused when the font lacks any of them.
        QRawFont rawFont;
        std::array<quint32, 95> asciiGlyphs{};
        bool hasAsciiGlyphs = false;
    };
    void drawAscii(QPainter* painter, const FontMeasures& measures, const QPointF& baseline,
                   const QString& text, qsizetype count, bool ellipsis) const;
    const FontMeasures& measuresFor(const QFont& font) const;

    mutable FontMeasures measures_;
    mutable bool hasMeasures_ = false;
};

} // namespace driftwell::ui
