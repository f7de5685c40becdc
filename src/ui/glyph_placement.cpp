/*
 * Learns by drawing how glyph positions between whole pixels render. Sample runs are painted at
 * each of the 64 fractions, first across and then down, and inkBox trims each picture to its ink.
 * Fractions whose trimmed pictures match then share a class and differ only by a whole-pixel
 * shift.
 */
#include "ui/glyph_placement.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <utility>
#include <vector>

namespace driftwell::ui {

// Each axis is probed with the other at fraction 0. If fractions 32 to 63 draw the picture of
// fraction 0 one pixel further right, they all get class 0 and shiftX 1, and firstX[0] stays 0.
// The class and shift arrays are indexed by fraction, the first arrays by class.
GlyphPlacement probeGlyphPlacement(const QList<QGlyphRun>& probe, QSize size, int pad) {
    GlyphPlacement placement;
    QImage canvas(size, QImage::Format_RGB32);
    struct Probed {
        QRect ink;
        QImage image;
    };
    const auto drawnAt = [&](QPointF at) {
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setPen(Qt::black);
            for (const QGlyphRun& run : probe) {
                painter.drawGlyphRun(at, run);
            }
        }
        // The painter's scope has ended, so drawing is complete before the pixels are read.
        const QRect ink = inkBox(canvas, canvas.rect(), 0xFFFFFFFFu);
        return Probed{ink, canvas.copy(ink)};
    };
    if (drawnAt(QPointF(pad, pad)).ink.isEmpty()) { // nothing to tell fractions apart by: all apart
        for (std::size_t f = 0; f < 64; ++f) {
            placement.classX[f] = placement.firstX[f] = static_cast<std::uint8_t>(f);
            placement.classY[f] = placement.firstY[f] = static_cast<std::uint8_t>(f);
        }
        return placement;
    }
    placement.inked = true;
    for (const bool across : {true, false}) {
        auto& classes = across ? placement.classX : placement.classY;
        auto& firsts = across ? placement.firstX : placement.firstY;
        auto& shifts = across ? placement.shiftX : placement.shiftY;
        std::vector<Probed> found;
        for (int f = 0; f < 64; ++f) {
            Probed drawn =
                drawnAt(QPointF(pad + (across ? f / 64.0 : 0), pad + (across ? 0 : f / 64.0)));
            std::size_t c = 0;
            for (; c < found.size(); ++c) {
                const QPoint moved = drawn.ink.topLeft() - found[c].ink.topLeft();
                // Only movement along the probed axis may differ; a shift on the other axis makes
                // a new class.
                if ((across ? moved.y() : moved.x()) == 0 && drawn.image == found[c].image) {
                    shifts[static_cast<std::size_t>(f)] =
                        static_cast<std::int8_t>(across ? moved.x() : moved.y());
                    break;
                }
            }
            if (c == found.size()) {
                firsts[c] = static_cast<std::uint8_t>(f);
                found.push_back(std::move(drawn));
            }
            classes[static_cast<std::size_t>(f)] = static_cast<std::uint8_t>(c);
        }
    }
    return placement;
}

// Area must lie within the image, whose pixels are read as 32-bit values. Since columns are then
// never negative, right still being -1 means that no ink was found.
QRect inkBox(const QImage& image, const QRect& area, QRgb blank) {
    int left = area.right() + 1, right = -1, top = area.bottom() + 1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (line[x] != blank) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace driftwell::ui
