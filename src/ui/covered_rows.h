#pragma once
// The covered pixels of a blended glyph's box: where they still hold the cell's background they
// take the glyph's finished pixel for their coverage; where they hold other ink they are left
// as they are and listed, for the caller to blend as the toolkit does.

#include "ui/pitch_glyph_blitter.h"

#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace driftwell::ui {

// In count pixels of each of rows (stride pixels apart in the image, coverageWidth apart in the
// coverage), the covered pixels that hold fill take ramp[coverage]; the covered ones that hold
// other ink are appended to others, row by row and left to right, as the image's column and row
// counted from column and row.
void rampedRows(QRgb* pixels, qsizetype stride, const std::uint8_t* coverage, int coverageWidth,
                int count, int rows, const QRgb* ramp, QRgb fill, int column, int row,
                std::vector<std::pair<int, int>>& others);

// The same from a tile of the finished pixels (ramp[coverage], 0 where nothing is covered).
using TiledRows = void (*)(QRgb* pixels, qsizetype stride, const QRgb* tile, int tileWidth,
                           int count, int rows, QRgb fill, int column, int row,
                           std::vector<std::pair<int, int>>& others);

// Written with the instructions rows names; the portable form when this processor lacks them.
TiledRows tiledRowsFor(PitchGlyphBlitter::Rows rows);

// The finished pixels of count coverages: ramp[coverage], 0 where coverage is 0.
void finishedPixelsFromRamp(const std::uint8_t* coverage, std::size_t count, const QRgb* ramp,
                            QRgb* out);

// A ramp's pixels by byte: planes[256 * b + coverage] is byte b of ramp[coverage], 0 for
// coverage 0.
using RampPlanes = std::array<std::uint8_t, 4 * 256>;
RampPlanes rampPlanesOf(const QRgb* ramp);

// finishedPixelsFromRamp from the ramp's planes, 64 coverages at a time with byte permutes.
using FinishedPixels = void (*)(const std::uint8_t* coverage, std::size_t count,
                                const RampPlanes& planes, QRgb* out);
// Null on a processor without byte permutes, where kept tiles of finished pixels pay more.
FinishedPixels finishedPixelsOfThisProcessor();

} // namespace driftwell::ui
