#pragma once
// How the toolkit places a font's glyphs at fractions of a pixel (in 64ths), learnt by drawing
// them: fractions it draws alike share a class, each drawn as the class's first fraction
// shifted by whole pixels. And where a drawing of glyphs has ink.

#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>

namespace driftwell::ui {

struct GlyphPlacement {
    std::array<std::uint8_t, 64> classX{}, classY{}, firstX{}, firstY{};
    std::array<std::int8_t, 64> shiftX{}, shiftY{};
    bool inked = false; // false: the probe drew nothing, and every fraction is a class apart
};

// Draws probe (positioned from its line's top left) at each fraction across and down, from pad
// pixels in on a canvas of size, and sorts the fractions into classes.
GlyphPlacement probeGlyphPlacement(const QList<QGlyphRun>& probe, QSize size, int pad);

// The box of the pixels within area of a 32-bit image that are not blank (0 for nothing on a
// premultiplied image); empty when there are none.
QRect inkBox(const QImage& image, const QRect& area, QRgb blank);

} // namespace driftwell::ui
