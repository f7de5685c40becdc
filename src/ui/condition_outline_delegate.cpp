/*
 * Paints outline cells as style-drawn combo boxes or line edits, choosing by roles the model
 * answers, and opens a real line edit only for a value field. Painting and editor placement share
 * controlRect, so the editor lands on the painted field. While the user types, each edit raises
 * commitData, the view calls setModelData, and the model's change comes back through
 * setEditorData. Return and Enter take their own path through eventFilter.
 */
#include "ui/condition_outline_delegate.h"

#include "ui/condition_outline_model.h"
#include "ui/system_font.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace driftwell::ui {

namespace {

const QString kValuePlaceholder = QStringLiteral("Value");

QStyle* styleOf(const QWidget* widget) {
    return widget != nullptr ? widget->style() : QApplication::style();
}

} // namespace

QRect ConditionOutlineDelegate::controlRect(const QRect& cell) {
    // Centres the control: a 26-pixel row leaves (26 - 22) / 2 = 2 pixels above it. The width
    // loses 2 pixels on each side and stops at 0 in a very narrow column.
    const int top = cell.top() + (cell.height() - kControlHeight) / 2;
    return QRect(cell.left() + 2, top, std::max(0, cell.width() - 4), kControlHeight);
}

void ConditionOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = styleOf(widget);
    // Kept before the option's text is cleared, since the branches below draw it themselves.
    const QString text = cell.text;
    // The row's background and selection only; the controls draw their own text.
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    const QRect control = controlRect(option.rect);
    const QFont font = cell.font;
    painter->save();
    painter->setFont(font);
    // A cell that answers neither role, such as a group's operator or value cell, shows only its
    // background.
    if (index.data(ConditionOutlineModel::IsPopupRole).toBool()) {
        QStyleOptionComboBox box;
        box.QStyleOption::operator=(option);
        box.rect = control;
        // Of the cell's state only the enabled bit is carried over, so selection and focus do not
        // alter the control's look.
        box.state = (option.state & QStyle::State_Enabled) | QStyle::State_Raised;
        box.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        box.fontMetrics = QFontMetrics(font);
        box.currentText = text;
        box.editable = false;
        box.frame = true;
        box.subControls = QStyle::SC_All;
        style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, widget);
        // The style draws the box and its label separately, so the text needs this second call.
        style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, widget);
    } else if (index.data(ConditionOutlineModel::IsValueFieldRole).toBool()) {
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(option);
        frame.rect = control;
        frame.state = (option.state & QStyle::State_Enabled) | QStyle::State_Sunken;
        frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, widget);
        frame.midLineWidth = 0;
        frame.features = QStyleOptionFrame::None;
        style->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, widget);
        const QRect textRect = style->subElementRect(QStyle::SE_LineEditContents, &frame, widget)
                                   .adjusted(2, 0, -2, 0);
        // An empty value shows the same placeholder that the open editor has, in the palette's
        // placeholder colour.
        const bool empty = text.isEmpty();
        painter->setPen(option.palette.color(empty ? QPalette::PlaceholderText : QPalette::Text));
        const QString shown = empty ? kValuePlaceholder : text;
        painter->drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

QSize ConditionOutlineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The text and font may affect the width, but the row height is fixed.
    size.setHeight(kRowHeight);
    return size;
}

QWidget* ConditionOutlineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const {
    // Returning null keeps the view from opening an editor on pop-up cells and blank group cells.
    if (!index.data(ConditionOutlineModel::IsValueFieldRole).toBool()) {
        return nullptr;
    }
    auto* field = new QLineEdit(parent);
    field->setFont(systemFont(12));
    field->setPlaceholderText(kValuePlaceholder);
    field->setFrame(true);
    // This method is const, but emitting commitData needs a non-const delegate. textEdited fires
    // for the user's edits and not for setText, so text written by setEditorData is not committed
    // back.
    auto* self = const_cast<ConditionOutlineDelegate*>(this);
    connect(field, &QLineEdit::textEdited, self, [self, field] { emit self->commitData(field); });
    activeEditor_ = field;
    return field;
}

void ConditionOutlineDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // An older editor destroyed after a newer one has opened must not clear the newer one's
    // pointer.
    if (editor == activeEditor_) {
        activeEditor_ = nullptr;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool ConditionOutlineDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* field = qobject_cast<QLineEdit*>(object);
        if (field != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Return is the window's Save key, in a value field too.
            emit commitData(field);
            // The order matters: the text is committed while the field is open, the view then
            // closes it, and only afterwards is Return announced, so a listener that stores the
            // filter finds the text already in the model. NoHint opens no neighbouring editor, and
            // returning true ends the key's handling here.
            emit closeEditor(field, QAbstractItemDelegate::NoHint);
            emit valueFieldReturnPressed();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void ConditionOutlineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (field == nullptr) {
        return;
    }
    // The model changes with every keystroke; setting the same text again would move the caret.
    const QString text = index.data(Qt::EditRole).toString();
    if (field->text() != text) {
        field->setText(text);
    }
}

void ConditionOutlineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                            const QModelIndex& index) const {
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, field->text(), Qt::EditRole);
    }
}

void ConditionOutlineDelegate::updateEditorGeometry(QWidget* editor,
                                                    const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const {
    editor->setGeometry(controlRect(option.rect));
}

} // namespace driftwell::ui
