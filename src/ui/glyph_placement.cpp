#include "ui/glyph_placement.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <utility>
#include <vector>

namespace driftwell::ui {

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
        QRect ink;
        for (int y = 0; y < size.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                if (line[x] != 0xFFFFFFFFu) {
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        return Probed{ink, canvas.copy(ink)};
    };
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
        if (found.front().ink.isEmpty()) { // nothing to tell fractions apart by: all apart
            placement.inked = false;
            for (std::size_t f = 0; f < 64; ++f) {
                classes[f] = firsts[f] = static_cast<std::uint8_t>(f);
                shifts[f] = 0;
            }
        }
    }
    return placement;
}

} // namespace driftwell::ui
