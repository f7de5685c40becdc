#include "ui/log_row_delegate.h"

#include <QFontInfo>
#include <QFontMetrics>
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
            painter->drawText(baseline, text);
        } else {
            const qsizetype kept = std::max<qsizetype>(
                0, (textRect.width() - measures.ellipsisWidth) / measures.charWidth);
            painter->drawText(baseline, text.left(kept) + kEllipsis);
        }
        return;
    }
    const QFontMetrics metrics(font);
    const QString shown =
        metrics.elidedText(text, Qt::ElideRight, textRect.width(), Qt::TextSingleLine);
    painter->save();
    painter->setClipRect(textRect);
    painter->drawText(baseline, shown);
    painter->restore();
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
        hasMeasures_ = true;
    }
    return measures_;
}

} // namespace driftwell::ui
