#include "ui/system_font.h"

#include <QApplication>
#include <QScreen>

#include <cmath>

namespace driftwell::ui {

namespace {

// The resolution Qt turns a font's point size into pixels with: the logical DPI of the primary
// screen, as for a font not drawn on a particular device.
double fontDotsPerInch() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInchY();
        if (dpi > 0 && std::isfinite(dpi)) {
            return dpi;
        }
    }
    return 96.0;
}

} // namespace

void setFontPoints(QFont& font, double points) {
    if (!(points > 0) || !std::isfinite(points)) {
        return;
    }
    font.setPointSizeF(points * kPixelsPerPoint * 72.0 / fontDotsPerInch());
}

double fontPoints(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize() / kPixelsPerPoint;
    }
    return font.pointSizeF() * fontDotsPerInch() / 72.0 / kPixelsPerPoint;
}

QFont fontForFontDialog(const QFont& font) {
    QFont shown = font;
    shown.setPointSizeF(fontPoints(font));
    return shown;
}

QFont fontFromFontDialog(const QFont& picked) {
    QFont font = picked;
    const double points = picked.pixelSize() > 0 ? picked.pixelSize() : picked.pointSizeF();
    setFontPoints(font, points);
    return font;
}

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    setFontPoints(font, points);
    font.setWeight(weight);
    return font;
}

} // namespace driftwell::ui
