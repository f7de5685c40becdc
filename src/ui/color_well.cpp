/*
 * Holds one colour and paints it as an inset swatch over a tool button's own frame. A click opens
 * a colour dialog without blocking; accepting it leads to setColor, which stores the colour, asks
 * for a repaint and emits colorChanged.
 */
#include "ui/color_well.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace driftwell::ui {

namespace {

constexpr int kSwatchInset = 4;

} // namespace

ColorWell::ColorWell(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, &ColorWell::openColorDialog);
}

void ColorWell::setColor(const ThemeColor& color) {
    // Setting an equal colour causes no repaint and no signal.
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
    emit colorChanged();
}

void ColorWell::openColorDialog() {
    QColorDialog* dialog = dialog_.data();
    // The dialog is made once and reused, so colorSelected is connected once too.
    if (dialog == nullptr) {
        dialog = new QColorDialog(this);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        connect(dialog, &QColorDialog::colorSelected, this,
                [this](const QColor& picked) { setColor(ThemeColor::fromQColor(picked)); });
        dialog_ = dialog;
    }
    // Set at each opening, so a choice cancelled earlier does not linger.
    dialog->setCurrentColor(color_.resolve(palette(), ColorSurface::Cell));
    dialog->open();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QRect swatch = rect().adjusted(kSwatchInset, kSwatchInset, -kSwatchInset, -kSwatchInset);
    // A colour that is not opaque shows as it would on a log cell, over the base colour.
    painter.fillRect(swatch, palette().color(QPalette::Base));
    painter.fillRect(swatch, color_.resolve(palette(), ColorSurface::Cell));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's size, so a 32 by 16 swatch takes
    // a 31 by 15 rectangle.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

} // namespace driftwell::ui
