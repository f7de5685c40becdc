#include "ui/log_row_delegate.h"

#include "ui/cell_text_painter.h"
#include "ui/log_table_model.h"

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

float unitClamped(float component) {
    return std::clamp(component, 0.0f, 1.0f);
}

} // namespace

LogRowDelegate::LogRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), textPainter_(std::make_unique<CellTextPainter>()) {}

LogRowDelegate::~LogRowDelegate() = default;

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

    // The log table gives the record's own UTF-8 bytes; other models a string.
    CellTextPainter::Text text;
    if (const QVariant bytes = index.data(LogTableModel::Utf8TextRole); bytes.isValid()) {
        text.utf8 = bytes.toByteArray();
        text.isUtf8 = true;
    } else {
        text.string = index.data(Qt::DisplayRole).toString();
    }
    if (text.isUtf8 ? text.utf8.isEmpty() : text.string.isEmpty()) {
        return;
    }
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : option.font;
    const QRect textRect = option.rect.adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    if (textRect.width() <= 0) {
        return;
    }
    CellTextPainter::Cell cell;
    cell.record =
        reinterpret_cast<const void*>(index.data(LogTableModel::RecordRole).value<quintptr>());
    cell.row = cell.record ? 0 : index.row();
    cell.column = index.column();
    textPainter_->draw(painter, textRect, cell, text, font, textColor);
}

} // namespace driftwell::ui
