#include "ui/log_row_delegate.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

namespace driftwell::ui {

namespace {

// A colour from a ForegroundRole or BackgroundRole value, which may hold a colour or a brush.
QColor colorFromVariant(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QColor) {
        return value.value<QColor>();
    }
    if (value.metaType().id() == QMetaType::QBrush) {
        return value.value<QBrush>().color();
    }
    return {};
}

const QChar kEllipsis(0x2026);

// Printable ASCII only: in a fixed-pitch font every such character has the same advance.
bool isPlainAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            return false;
        }
    }
    return true;
}

float unitClamped(float component) {
    return std::clamp(component, 0.0f, 1.0f);
}

} // namespace

LogRowDelegate::LogRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QColor LogRowDelegate::selectionTextColor(const QColor& highlight) {
    if (!highlight.isValid()) {
        return QColor(Qt::white);
    }
    const QColor rgb = highlight.toRgb();
    if (!rgb.isValid()) {
        return QColor(Qt::white);
    }
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    rgb.getRgbF(&r, &g, &b, &a);
    return QColor::fromRgbF(1.0f - unitClamped(r), 1.0f - unitClamped(g), 1.0f - unitClamped(b),
                            unitClamped(a));
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QPalette::ColorGroup group = QPalette::Disabled;
    if (option.state.testFlag(QStyle::State_Enabled)) {
        group = option.state.testFlag(QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
    }

    // The roles are read one by one: fewer look-ups than the full style option would make.
    QColor textColor;
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        textColor = selectionTextColor(option.palette.color(group, QPalette::Highlight));
    } else {
        const QColor background = colorFromVariant(index.data(Qt::BackgroundRole));
        if (background.isValid()) {
            painter->fillRect(option.rect, background);
        }
        textColor = colorFromVariant(index.data(Qt::ForegroundRole));
        if (!textColor.isValid()) {
            textColor = option.palette.color(group, QPalette::Text);
        }
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return;
    }
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : option.font;
    const QRect textRect = option.rect.adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    if (textRect.width() <= 0) {
        return;
    }
    const FontMeasures& measures = measuresFor(font);
    const QPointF baseline(textRect.left(), textRect.top() +
                                                (textRect.height() - measures.height) / 2 +
                                                measures.ascent);
    painter->setFont(font);
    painter->setPen(textColor);
    if (measures.fixedPitch && measures.charWidth > 0 && isPlainAscii(text)) {
        // Fitted by counting: the common case, without shaping the text to measure it.
        const qsizetype fits = textRect.width() / measures.charWidth;
        if (text.size() <= fits) {
            drawAscii(painter, measures, baseline, text, text.size(), false);
        } else {
            const qsizetype kept = std::max<qsizetype>(
                0, (textRect.width() - measures.ellipsisWidth) / measures.charWidth);
            drawAscii(painter, measures, baseline, text, kept, true);
        }
        return;
    }
    const QFontMetrics metrics(font);
    const QString shown =
        metrics.elidedText(text, Qt::ElideRight, textRect.width(), Qt::TextSingleLine);
    painter->save();
    painter->setClipRect(textRect);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

void LogRowDelegate::drawAscii(QPainter* painter, const FontMeasures& measures,
                               const QPointF& baseline, const QString& text, qsizetype count,
                               bool ellipsis) const {
    if (!measures.hasAsciiGlyphs) {
        painter->drawText(baseline, ellipsis ? text.left(count) + kEllipsis : text.left(count));
        return;
    }
    QList<quint32> glyphs(count);
    QList<QPointF> positions(count);
    for (qsizetype i = 0; i < count; ++i) {
        glyphs[i] = measures.asciiGlyphs[static_cast<std::size_t>(text[i].unicode() - 0x20)];
        positions[i] = QPointF(static_cast<double>(i * measures.charWidth), 0.0);
    }
    QGlyphRun run;
    run.setRawFont(measures.rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter->drawGlyphRun(baseline, run);
    if (ellipsis) {
        painter->drawText(baseline + QPointF(static_cast<double>(count * measures.charWidth), 0.0),
                          QString(kEllipsis));
    }
}

const LogRowDelegate::FontMeasures& LogRowDelegate::measuresFor(const QFont& font) const {
    if (!hasMeasures_ || measures_.font != font) {
        const QFontMetrics metrics(font);
        measures_.font = font;
        measures_.fixedPitch = QFontInfo(font).fixedPitch();
        measures_.charWidth = metrics.horizontalAdvance(QLatin1Char('M'));
        measures_.ellipsisWidth = metrics.horizontalAdvance(kEllipsis);
        measures_.ascent = metrics.ascent();
        measures_.height = metrics.height();
        measures_.rawFont = QRawFont::fromFont(font);
        measures_.hasAsciiGlyphs = false;
        if (measures_.rawFont.isValid()) {
            QString ascii;
            for (char16_t c = 0x20; c < 0x7F; ++c) {
                ascii.append(QChar(c));
            }
            const QList<quint32> indexes = measures_.rawFont.glyphIndexesForString(ascii);
            const QList<QPointF> advances = measures_.rawFont.advancesForGlyphIndexes(indexes);
            // Every character needs a glyph of its own, one pitch wide.
            bool usable = indexes.size() == 95 && advances.size() == 95;
            for (qsizetype i = 0; usable && i < indexes.size(); ++i) {
                usable = indexes[i] != 0 && qRound(advances[i].x()) == measures_.charWidth;
                measures_.asciiGlyphs[static_cast<std::size_t>(i)] = indexes[i];
            }
            measures_.hasAsciiGlyphs = usable;
        }
        hasMeasures_ = true;
    }
    return measures_;
}

} // namespace driftwell::ui
