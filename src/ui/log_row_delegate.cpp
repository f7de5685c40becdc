/*
 * Paints log table cells, the fill first and then the text through one shared CellTextPainter.
 * paintRow draws a row from values read straight from the log model and joins neighbouring cells
 * into single fills, while paint draws one cell of any model through its item roles. Both derive
 * the selected text colour from the palette's highlight. Both also hand the text painter the plain
 * colour beneath the text, or an invalid colour when there is none, so that colour has to match
 * the fill.
 */
#include "ui/log_row_delegate.h"

#include "ui/cell_text_painter.h"
#include "ui/log_table_model.h"

#include <QPainter>

#include <algorithm>

namespace driftwell::ui {

namespace {

// A colour from a ForegroundRole or BackgroundRole value, which may hold a colour or a brush.
QColor colorFromVariant(const QVariant& value) {
    // Any other type, an empty variant included, ends as an invalid colour, which the callers test
    // to pick a fallback.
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

// Inverts the colour channels and keeps alpha: a highlight of (0.0, 0.25, 1.0) gives text of (1.0,
// 0.75, 0.0). An invalid highlight gives white.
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

namespace {

// Disabled is tested first, so a disabled item in an active window still gets the disabled
// colours.
QPalette::ColorGroup colorGroupOf(const QStyleOptionViewItem& option) {
    if (!option.state.testFlag(QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return option.state.testFlag(QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

} // namespace

void LogRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const LogTableModel& model, int row, const RowCell* cells,
                              std::size_t count) const {
    const LogTableModel::RowLook look = model.rowLook(row);
    if (!look.entry || count == 0) {
        return;
    }
    const QPalette::ColorGroup group = colorGroupOf(option);
    const int top = option.rect.top();
    const int height = option.rect.height();
    // Runs of neighbouring cells in one state take one fill.
    for (std::size_t first = 0; first < count;) {
        // A run grows while the next cell starts where the last one ends; a gap or a change of
        // selection starts another fill. Cells at 0, 50 and 80 with widths 50, 30 and 20, only the
        // third selected, give fills from 0 to 80 and from 80 to 100.
        std::size_t end = first + 1;
        while (end < count && cells[end].selected == cells[first].selected &&
               cells[end].left == cells[end - 1].left + cells[end - 1].width) {
            ++end;
        }
        const QRect band(cells[first].left, top,
                         cells[end - 1].left + cells[end - 1].width - cells[first].left, height);
        if (cells[first].selected) {
            painter->fillRect(band, option.palette.brush(group, QPalette::Highlight));
        } else if (look.background.isValid()) {
            painter->fillRect(band, look.background);
        } else {
            painter->fillRect(band, option.backgroundBrush);
        }
        first = end;
    }

    // The colour a cell was filled with, for glyphs drawn from tiles painted on it.
    auto solid = [](const QBrush& brush) {
        // A gradient, a texture or an empty brush has no single colour, so the result is then
        // invalid.
        return brush.style() == Qt::SolidPattern ? brush.color() : QColor();
    };
    const QColor highlight = solid(option.palette.brush(group, QPalette::Highlight));
    // Follows the same order of choice as the fill above; another order would name a colour that
    // is not under the text.
    const QColor unselected =
        look.background.isValid() ? look.background : solid(option.backgroundBrush);
    const QColor selectedText =
        selectionTextColor(option.palette.color(group, QPalette::Highlight));
    const QColor text =
        look.text.isValid() ? look.text : option.palette.color(group, QPalette::Text);
    const QFont& font = look.font ? *look.font : option.font;
    const CellTextPainter::RowScope scope(*textPainter_, painter);
    for (std::size_t i = 0; i < count; ++i) {
        const RowCell& cell = cells[i];
        const std::string_view bytes = LogTableModel::cellText(*look.entry, cell.column);
        const QRect textRect(cell.left + kHorizontalPadding, top,
                             cell.width - 2 * kHorizontalPadding, height);
        // A column no wider than both paddings together has no room for text, but its background
        // is already filled.
        if (bytes.empty() || textRect.width() <= 0) {
            continue;
        }
        CellTextPainter::Text cellText;
        cellText.utf8 = bytes;
        cellText.isUtf8 = true;
        // The record pointer identifies the cell, so the row is passed as 0, as paint() does for
        // records.
        textPainter_->draw(painter, textRect, {look.entry, 0, cell.column}, cellText, font,
                           cell.selected ? selectedText : text,
                           cell.selected ? highlight : unselected);
    }
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = colorGroupOf(option);

    // The roles are read one by one: fewer look-ups than the full style option would make.
    QColor textColor;
    QColor background; // the colour the cell was filled with, when it is one
    if (selected) {
        const QBrush highlight = option.palette.brush(group, QPalette::Highlight);
        painter->fillRect(option.rect, highlight);
        if (highlight.style() == Qt::SolidPattern) {
            background = highlight.color();
        }
        textColor = selectionTextColor(option.palette.color(group, QPalette::Highlight));
    } else {
        background = colorFromVariant(index.data(Qt::BackgroundRole));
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
    // Declared outside the branch because text.utf8 only points into it: it has to live until
    // draw() returns.
    QByteArray bytes;
    // An empty byte array is still a valid value, so such a cell ends below without trying
    // DisplayRole.
    if (const QVariant value = index.data(LogTableModel::Utf8TextRole); value.isValid()) {
        bytes = value.toByteArray();
        text.utf8 = std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        text.isUtf8 = true;
    } else {
        text.string = index.data(Qt::DisplayRole).toString();
    }
    if (text.isUtf8 ? text.utf8.empty() : text.string.isEmpty()) {
        return;
    }
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : option.font;
    const QRect textRect = option.rect.adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    if (textRect.width() <= 0) {
        return;
    }
    CellTextPainter::Cell cell;
    // The address serves as an identity here and is not dereferenced. A model that gives nothing
    // for this role yields 0, hence a null record, and the row number tells the cells apart
    // instead.
    cell.record =
        reinterpret_cast<const void*>(index.data(LogTableModel::RecordRole).value<quintptr>());
    cell.row = cell.record ? 0 : index.row();
    cell.column = index.column();
    textPainter_->draw(painter, textRect, cell, text, font, textColor, background);
}

} // namespace driftwell::ui
