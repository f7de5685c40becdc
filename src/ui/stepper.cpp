#include "ui/stepper.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace driftwell::ui {

Stepper::Stepper(QWidget* parent) : QSpinBox(parent) {
    // The number is read in the field beside the arrows; the spin box's own text stays hidden
    // and takes no keys.
    lineEdit()->hide();
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QRect Stepper::arrowRect(QStyle::SubControl arrow, const QRect& frame) const {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    option.rect = frame;
    return style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, this);
}

QSize Stepper::sizeHint() const {
    const QSize full = QSpinBox::sizeHint();
    // The arrows keep their width in a frame of any width: measure them in a wide one.
    const QRect wide(0, 0, 200, full.height());
    const QRect up = arrowRect(QStyle::SC_SpinBoxUp, wide);
    const int arrows = wide.right() - up.left() + 1;
    return {arrows + 2, full.height()};
}

QSize Stepper::minimumSizeHint() const {
    return sizeHint();
}

QRect Stepper::upArrowRect() const {
    return arrowRect(QStyle::SC_SpinBoxUp, rect());
}

QRect Stepper::downArrowRect() const {
    return arrowRect(QStyle::SC_SpinBoxDown, rect());
}

} // namespace driftwell::ui
