#pragma once
// A colour well: a swatch button showing a colour, which opens a colour dialog; the colour
// picked there becomes the well's. A named system colour stays named (and follows the palette)
// until the user picks another.

#include "ui/theme_color.h"

#include <QColorDialog>
#include <QPointer>
#include <QToolButton>

namespace driftwell::ui {

class ColorWell : public QToolButton {
    Q_OBJECT

public:
    explicit ColorWell(QWidget* parent = nullptr);

    ThemeColor color() const { return color_; }
    void setColor(const ThemeColor& color);

    // Opens the colour dialog on the well's colour, without waiting for it.
    void openColorDialog();
    // The dialog while it exists, else null.
    QColorDialog* colorDialog() const { return dialog_.data(); }

signals:
    void colorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor color_;
    QPointer<QColorDialog> dialog_;
};

} // namespace driftwell::ui
