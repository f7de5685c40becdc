#pragma once
// Sizes in points, and "the system font at N points".
//
// Every size in this program, of widgets and of fonts alike, is given in points of a platform
// that draws a font of N points N pixels tall at 1x, as it draws its geometry. Here one such
// point is one device-independent pixel: widget geometry is used as is, and a font of N points
// is made N pixels tall (Qt's own points are 1/72 inch, 1.33 pixels at 96 DPI, and would make
// every text a third larger than the room laid out for it). This is the one place that maps
// the two; nothing else sets a font size.

#include <QFont>

namespace driftwell::ui {

// Pixels per point for geometry: one.
inline constexpr double kPixelsPerPoint = 1.0;

// Makes font N points (so N pixels) tall; a size that is not positive or not a number leaves
// the font unchanged.
void setFontPoints(QFont& font, double points);
// The size of a font in points, whether it was given in points or in pixels.
double fontPoints(const QFont& font);

// Qt's font dialog shows and returns sizes in its own points: the font as the dialog should
// show it (N points shown as N), and a font the dialog returned made our points tall.
QFont fontForFontDialog(const QFont& font);
QFont fontFromFontDialog(const QFont& picked);

QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

inline QFont boldSystemFont(double points) {
    return systemFont(points, QFont::Bold);
}

} // namespace driftwell::ui
