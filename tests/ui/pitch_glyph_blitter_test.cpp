#include "ui/pitch_glyph_blitter.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using driftwell::ui::PitchGlyphBlitter;

namespace {

struct Line {
    QRawFont font;
    qreal pitch = 0;
    int ascent = 0;
    QList<quint32> glyphs;
};

Line lineOf(int pixels, const QString& text) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    Line line;
    line.font = QRawFont::fromFont(font);
    line.pitch =
        line.font.advancesForGlyphIndexes(line.font.glyphIndexesForString(QStringLiteral("M")))
            .value(0)
            .x();
    line.ascent = QFontMetrics(font).ascent();
    line.glyphs = line.font.glyphIndexesForString(text);
    return line;
}

QList<QPointF> atThePitch(const Line& line) {
    QList<QPointF> positions;
    for (qsizetype i = 0; i < line.glyphs.size(); ++i) {
        positions.append(QPointF(static_cast<qreal>(i) * line.pitch, line.ascent));
    }
    return positions;
}

// What the toolkit draws of the line at origin, within clip.
void drawnByToolkit(QImage& image, const Line& line, QPoint origin, QRgb pen, const QRect& clip,
                    QList<QPointF> positions = {}) {
    if (positions.isEmpty()) {
        positions = atThePitch(line);
    }
    QGlyphRun run;
    run.setRawFont(line.font);
    run.setGlyphIndexes(line.glyphs);
    run.setPositions(positions);
    QPainter painter(&image);
    painter.setClipRect(clip);
    painter.setPen(QColor::fromRgba(pen));
    painter.drawGlyphRun(origin, run);
}

// Strokes of other colours across where the text goes, so that glyphs land on pixels that are
// not the background.
void scribble(QImage& image) {
    QPainter painter(&image);
    painter.fillRect(QRect(0, 9, image.width(), 2), QColor(200, 40, 40));
    painter.fillRect(QRect(37, 0, 3, image.height()), QColor(20, 160, 40, 255));
    painter.fillRect(QRect(90, 14, 40, 6), QColor(0, 0, 0));
}

} // namespace

// The blitter's pixels are the toolkit's, for lines whose glyphs' ink meets, over pixels that
// are the background and pixels that are not, at fractional pitches, with opaque and
// translucent pens, moved and clipped, in the two device formats of a window.
TEST(PitchGlyphBlitterTest, DrawsTheToolkitsPixels) {
    const QString text =
        QStringLiteral("__WWMMmm seq=42 Start proc 1220:com.example/u0a33 {ok} |j| @@##") +
        QChar(0x2026);
    const struct Look {
        QRgb pen, background;
    } looks[] = {
        {qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {qRgb(230, 230, 120), qRgb(40, 40, 60)},
        {qRgb(200, 0, 0), qRgb(250, 230, 230)},
        {qRgb(255, 255, 255), qRgb(38, 99, 220)},
        // Translucent pens, as for secondary text.
        {qRgba(0, 0, 0, 128), qRgb(255, 255, 255)},
        {qRgba(230, 200, 90, 77), qRgb(40, 40, 60)},
    };
    // Each way of writing rows this processor has, widest to narrowest.
    for (const int pixels : {11, 15, 16, 17}) {
        for (const PitchGlyphBlitter::Rows rows : PitchGlyphBlitter::rowsThisProcessorHas()) {
            const Line line = lineOf(pixels, text);
            PitchGlyphBlitter blitter;
            blitter.useRows(rows);
            blitter.setFont(line.font, line.pitch, line.ascent);
            for (const QImage::Format format :
                 {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
                for (const Look& look : looks) {
                    for (const bool dirty : {false, true}) {
                        for (const QPoint shift : {QPoint(0, 0), QPoint(13, 5)}) {
                            SCOPED_TRACE(std::to_string(pixels) + " px, pen " +
                                         QColor::fromRgba(look.pen).name().toStdString() +
                                         (dirty ? ", scribbled" : "") + ", moved " +
                                         std::to_string(shift.x()));
                            const QSize size(700, 3 * pixels);
                            QImage toolkit(size, format);
                            toolkit.fill(QColor::fromRgba(look.background));
                            if (dirty) {
                                scribble(toolkit);
                            }
                            QImage own = toolkit.copy();
                            const QPoint origin(3, pixels / 2);
                            // Cut on every side when moved: glyphs half in the clip.
                            const QRect clip = shift.isNull() ? QRect(QPoint(0, 0), size)
                                                              : QRect(41, 9, 433, pixels);
                            drawnByToolkit(toolkit, line, origin + shift, look.pen, clip);
                            PitchGlyphBlitter::Target target{own.bits(), own.bytesPerLine(),
                                                             own.format(), clip, shift};
                            ASSERT_TRUE(blitter.draw(target, origin, line.glyphs.constData(),
                                                     static_cast<std::size_t>(line.glyphs.size()),
                                                     look.pen, look.background,
                                                     QPainter::TextAntialiasing));
                            EXPECT_EQ(own, toolkit) << "rows " << static_cast<int>(rows);
                        }
                    }
                }
            }
            EXPECT_GT(blitter.bytes(), 0u);
        }
    }
}

// Glyphs where a shaped line puts them (off the pitch, baselines a fraction of a pixel down, as
// among taller glyphs of another font) are the toolkit's too.
TEST(PitchGlyphBlitterTest, DrawsGlyphsPlacedOffThePitchAsTheToolkit) {
    const Line line = lineOf(15, QStringLiteral("__WW seq=42 ab\u00e9 cd {ok} |j|"));
    PitchGlyphBlitter blitter;
    blitter.setFont(line.font, line.pitch, line.ascent);
    for (const qreal down : {0.0, 0.234375, 0.5, 0.71875}) {
        for (const qreal spread : {1.0, 1.37, 2.0}) {
            SCOPED_TRACE(std::to_string(down) + " down, spread " + std::to_string(spread));
            QList<QPointF> positions = atThePitch(line);
            for (qsizetype i = 0; i < positions.size(); ++i) {
                positions[i] = QPointF(positions[i].x() * spread + 0.3, positions[i].y() + down);
            }
            QImage toolkit(900, 40, QImage::Format_RGB32);
            toolkit.fill(QColor(250, 230, 230));
            scribble(toolkit);
            QImage own = toolkit.copy();
            drawnByToolkit(toolkit, line, QPoint(5, 9), qRgb(200, 0, 0), toolkit.rect(), positions);
            PitchGlyphBlitter::Target target{own.bits(), own.bytesPerLine(), own.format(),
                                             own.rect(), QPoint()};
            ASSERT_TRUE(blitter.drawPlaced(
                target, QPoint(5, 9), line.glyphs.constData(), positions.constData(),
                static_cast<std::size_t>(line.glyphs.size()), qRgb(200, 0, 0), qRgb(250, 230, 230),
                QPainter::TextAntialiasing));
            EXPECT_EQ(own, toolkit);
        }
    }
}

// A font of no pitch (a proportional one, whose Arabic and Latin a line shapes) is drawn at the
// positions the shaped runs give: the toolkit's pixels. Without positions (at a pitch it has not)
// it draws nothing.
TEST(PitchGlyphBlitterTest, DrawsAFontOfNoPitchWhereRunsPlaceIt) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    QTextLayout layout(QString::fromUtf8("خطأ في الاتصال 30 Grüße WAVE {ok} שגיאה"), font);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(2000);
    layout.endLayout();
    const QList<QGlyphRun> runs = textLine.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    std::vector<PitchGlyphBlitter> blitters(static_cast<std::size_t>(runs.size()));
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const bool dirty : {false, true}) {
            SCOPED_TRACE(dirty ? "scribbled" : "clean");
            QImage toolkit(700, 40, format);
            toolkit.fill(QColor(250, 230, 230));
            if (dirty) {
                scribble(toolkit);
            }
            QImage own = toolkit.copy();
            const QPoint origin(5, 9);
            for (qsizetype r = 0; r < runs.size(); ++r) {
                const QGlyphRun& run = runs[r];
                {
                    QPainter painter(&toolkit);
                    painter.setPen(QColor(200, 0, 0));
                    painter.drawGlyphRun(origin, run);
                }
                PitchGlyphBlitter& blitter = blitters[static_cast<std::size_t>(r)];
                blitter.setFont(run.rawFont(), 0,
                                static_cast<int>(std::ceil(run.rawFont().ascent())));
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                PitchGlyphBlitter::Target target{own.bits(), own.bytesPerLine(), own.format(),
                                                 own.rect(), QPoint()};
                ASSERT_TRUE(
                    blitter.drawPlaced(target, origin, glyphs.constData(), positions.constData(),
                                       static_cast<std::size_t>(glyphs.size()), qRgb(200, 0, 0),
                                       qRgb(250, 230, 230), QPainter::TextAntialiasing));
                const QImage before = own.copy();
                EXPECT_FALSE(blitter.draw(target, origin, glyphs.constData(),
                                          static_cast<std::size_t>(glyphs.size()), qRgb(200, 0, 0),
                                          qRgb(250, 230, 230), QPainter::TextAntialiasing));
                EXPECT_EQ(own, before);
            }
            EXPECT_EQ(own, toolkit);
        }
    }
}

// What it cannot draw as the toolkit does, it leaves to the toolkit, drawing nothing.
TEST(PitchGlyphBlitterTest, RefusesWhatItCannotMatch) {
    const Line line = lineOf(15, QStringLiteral("refused"));
    PitchGlyphBlitter blitter;
    blitter.setFont(line.font, line.pitch, line.ascent);
    const struct {
        const char* name;
        QImage::Format format;
        QRgb pen;
        QPainter::RenderHints hints;
    } cases[] = {
        {"an image of separate alpha", QImage::Format_ARGB32, qRgb(0, 0, 0),
         QPainter::TextAntialiasing},
        {"text without antialiasing", QImage::Format_RGB32, qRgb(0, 0, 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(200, 40, c.format);
        image.fill(Qt::white);
        const QImage before = image.copy();
        PitchGlyphBlitter::Target target{image.bits(), image.bytesPerLine(), image.format(),
                                         image.rect(), QPoint()};
        EXPECT_FALSE(blitter.draw(target, QPoint(2, 2), line.glyphs.constData(),
                                  static_cast<std::size_t>(line.glyphs.size()), c.pen,
                                  qRgb(255, 255, 255), c.hints));
        EXPECT_EQ(image, before);
    }
    // A font too large for its masks is not taken at all.
    const Line large = lineOf(90, QStringLiteral("large"));
    PitchGlyphBlitter big;
    big.setFont(large.font, large.pitch, large.ascent);
    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    PitchGlyphBlitter::Target target{image.bits(), image.bytesPerLine(), image.format(),
                                     image.rect(), QPoint()};
    EXPECT_FALSE(big.draw(target, QPoint(2, 2), large.glyphs.constData(),
                          static_cast<std::size_t>(large.glyphs.size()), qRgb(0, 0, 0),
                          qRgb(255, 255, 255), QPainter::TextAntialiasing));
}

// Its tiles stay within a bound however many pens and backgrounds come, and a line drawn after
// they were dropped is still the toolkit's.
TEST(PitchGlyphBlitterTest, KeepsItsTilesWithinABound) {
    QString text;
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        text.append(QChar(c));
    }
    const Line line = lineOf(30, text);
    PitchGlyphBlitter blitter;
    blitter.setFont(line.font, line.pitch, line.ascent);
    std::size_t most = 0;
    for (int look = 0; look < 40; ++look) {
        const QRgb background = qRgb(255 - look, 250, 240);
        const QRgb pen = qRgb(look * 5, 0, 90);
        QImage toolkit(1000, 40, QImage::Format_RGB32);
        toolkit.fill(QColor::fromRgba(background));
        QImage own = toolkit.copy();
        // Twice, so that its glyphs get tiles; each line at another start.
        for (const QPoint origin : {QPoint(1, 2), QPoint(look % 7, 18)}) {
            drawnByToolkit(toolkit, line, origin, pen, toolkit.rect());
            PitchGlyphBlitter::Target target{own.bits(), own.bytesPerLine(), own.format(),
                                             own.rect(), QPoint()};
            ASSERT_TRUE(blitter.draw(target, origin, line.glyphs.constData(),
                                     static_cast<std::size_t>(line.glyphs.size()), pen, background,
                                     QPainter::TextAntialiasing));
        }
        EXPECT_EQ(own, toolkit) << "look " << look;
        most = std::max(most, blitter.bytes());
    }
    EXPECT_LT(most, std::size_t{3} << 20) << most;
}

// Every glyph of a font of many (combining marks whose ink lies far left of their pen among
// them), at every fraction, is the toolkit's; the coverages stay within a bound, and lines
// drawn after they were dropped are still the toolkit's.
TEST(PitchGlyphBlitterTest, KeepsTheCoveragesOfAFontOfManyGlyphsWithinABound) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(50);
    const QRawFont raw = QRawFont::fromFont(font);
    PitchGlyphBlitter blitter;
    blitter.setFont(raw, 0, static_cast<int>(std::ceil(raw.ascent())));
    std::size_t most = 0;
    bool dropped = false;
    constexpr quint32 kPerLine = 24;
    for (quint32 first = 1; first < 4800; first += kPerLine) {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (quint32 g = first; g < first + kPerLine; ++g) {
            glyphs.append(g);
            // Each glyph at a quarter of a pixel past the one before.
            positions.append(QPointF((g - first) * 70 + (g % 4) * 0.25, raw.ascent()));
        }
        QImage toolkit(70 * static_cast<int>(kPerLine) + 80, 120, QImage::Format_RGB32);
        toolkit.fill(Qt::white);
        QImage own = toolkit.copy();
        {
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            QPainter painter(&toolkit);
            painter.setPen(Qt::black);
            painter.drawGlyphRun(QPointF(10, 20), run);
        }
        PitchGlyphBlitter::Target target{own.bits(), own.bytesPerLine(), own.format(), own.rect(),
                                         QPoint()};
        ASSERT_TRUE(blitter.drawPlaced(target, QPoint(10, 20), glyphs.constData(),
                                       positions.constData(), kPerLine, qRgb(0, 0, 0),
                                       qRgb(255, 255, 255), QPainter::TextAntialiasing));
        EXPECT_EQ(own, toolkit) << "glyphs from " << first;
        dropped = dropped || blitter.bytes() < most;
        most = std::max(most, blitter.bytes());
    }
    EXPECT_TRUE(dropped);
    EXPECT_LT(most, std::size_t{7} << 20) << most; // the bound and the tiles of one look
}
