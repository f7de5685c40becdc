#include "ui/cell_text_painter.h"

#include "ui/covered_rows.h"
#include "ui/glyph_placement.h"
#include "ui/grapheme_walk.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace driftwell::ui {

namespace {

const QChar kEllipsis(0x2026);
// Shaped cells kept per generation: more than a screen of a wide table.
constexpr std::size_t kGenerationSize = 512;
// Graphemes shaped beyond those that can fit, so the visible ones are shaped as in the whole
// text (joining, combining, bidi runs).
constexpr qsizetype kMarginGraphemes = 8;
// Fonts measured at once: the log font and its bold face, with room for a change.
constexpr std::size_t kFontsKept = 4;

// The character ranges the fixed-pitch path may take from the log font: ASCII, Latin-1 and
// Latin Extended-A/B, Greek and Coptic, Cyrillic.
constexpr char16_t kPitchRanges[][2] = {
    {0x20, 0x7E}, {0xA0, 0x24F}, {0x370, 0x3FF}, {0x400, 0x4FF}};
constexpr char16_t kPitchTableEnd = 0x500;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// East Asian wide characters and those beyond the BMP (emoji, rare ideographs) take about two
// columns of a fixed-pitch font.
bool isWideUnit(char16_t c) {
    return QChar::isHighSurrogate(c) || (c >= 0x1100 && c <= 0x115F) ||
           (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}
bool isWide(const QString& text, qsizetype at) {
    return isWideUnit(text[at].unicode());
}

// Tiles of blended glyphs kept, for every pen and background: about a screen's worth.
constexpr std::size_t kBlendedBytes = 16u << 20;

// The graphemes, counted as columns of the pitch (two for wide ones), that a cell width wide
// takes in: all that can fit and a margin.
qsizetype graphemesTakenIn(int width, int charWidth) {
    return width / std::max(1, charWidth) + kMarginGraphemes;
}

// The top left of a line lineHeight high, centred in the cell on a whole pixel.
QPointF lineOrigin(const QRect& textRect, qreal lineHeight) {
    return {static_cast<qreal>(textRect.left()),
            static_cast<qreal>(textRect.top() +
                               static_cast<int>((textRect.height() - lineHeight) / 2))};
}

// A glyph run of font over glyph and position arrays that outlive it.
QGlyphRun glyphRunOver(const QRawFont& font, const quint32* glyphs, const QPointF* positions,
                       std::size_t count) {
    QGlyphRun run;
    run.setRawFont(font);
    run.setRawData(glyphs, positions, static_cast<int>(count));
    return run;
}

// Lines of words checked against the toolkit's layout per font before the words are trusted.
constexpr int kWordLinesChecked = 16;

// Pieces kept per font before they are dropped all at once.
constexpr std::size_t kPiecesKept = 4096;
// Short graphemes' pieces found by number: a table of 2^12, about a screen's and more.
constexpr int kRecentPiecesBits = 12;
constexpr std::size_t kRecentPieces = std::size_t{1} << kRecentPiecesBits;

// A unit of the BMP that isComposable takes.
bool isComposableUnit(char16_t c) {
    return (c >= 0x20 && c < 0x300) || (c >= 0x370 && c < 0x483) || (c >= 0x48A && c < 0x530) ||
           (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x2060) ||
           (c >= 0x2070 && c < 0x2C00) || (c >= 0x3000 && c < 0xA000) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c < 0xFB00) ||
           (c >= 0xFE00 && c < 0xFE10) || (c >= 0xFE30 && c < 0xFE50) ||
           (c >= 0xFF00 && c < 0xFFF0) || c == 0x200D;
}

// True when every character is of a script that shapes each grapheme on its own, left to right
// (Latin, Greek and Cyrillic without combining marks, CJK, kana, Hangul, symbols and emoji), so
// a line is its graphemes side by side. Right-to-left, joining and Indic scripts are laid out
// whole.
bool isComposable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t cp = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            if (!((cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFF) ||
                  (cp >= 0xE0020 && cp <= 0xE007F))) {
                return false;
            }
            ++i;
            continue;
        }
        if (!isComposableUnit(c)) {
            return false;
        }
    }
    return true;
}

// Of each unit of the BMP, whether it is a grapheme of its own that composed lines take, and
// whether it is wide: told by one look-up as a line is walked, not by ranges.
constexpr std::uint8_t kWalkable = 1, kWideUnit = 2;
const std::array<std::uint8_t, 0x10000>& unitClasses() {
    static const auto classes = [] {
        std::array<std::uint8_t, 0x10000> made{};
        for (std::size_t c = 0; c < made.size(); ++c) {
            const auto unit = static_cast<char16_t>(c);
            made[c] = static_cast<std::uint8_t>(
                (standsAlone(unit) && isComposableUnit(unit) ? kWalkable : 0) |
                (isWideUnit(unit) ? kWideUnit : 0));
        }
        return made;
    }();
    return classes;
}

// The character of the BMP that starts at bytes[at], moving at past it; -1 for any other
// (beyond the BMP, a surrogate, an invalid or overlong sequence), at unmoved.
int bmpCharacterAt(std::string_view bytes, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if (lead < 0xC2 || lead >= 0xF0 || at + 1 >= bytes.size() || !isContinuation(bytes[at + 1])) {
        return -1;
    }
    const auto second = static_cast<unsigned char>(bytes[at + 1]) & 0x3Fu;
    if (lead < 0xE0) {
        at += 2;
        return static_cast<int>((lead & 0x1Fu) << 6 | second);
    }
    if (at + 2 >= bytes.size() || !isContinuation(bytes[at + 2])) {
        return -1;
    }
    const auto c = static_cast<int>((lead & 0x0Fu) << 12 | second << 6 |
                                    (static_cast<unsigned char>(bytes[at + 2]) & 0x3Fu));
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) {
        return -1;
    }
    at += 3;
    return c;
}

// Line breaks show as blanks on one line, and a tab as blanks to the next stop of four
// characters, the indent of a stack frame.
QString withBlanks(const QString& text) {
    const auto changed = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\t' || u == u'\r' || u == u'\n' || u == 0x2028 || u == 0x2029;
    };
    if (std::none_of(text.begin(), text.end(), changed)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t') {
            out.append(QString(4 - out.size() % 4, QLatin1Char(' ')));
        } else if (u == u'\r' || u == u'\n' || u == 0x2028 || u == 0x2029) {
            out.append(QLatin1Char(' '));
        } else {
            out.append(c);
        }
    }
    return out;
}

// The units of text that a cut at end of prefix (its first units units, as a string) depends
// on: those before it and the character at it, which tells whether a grapheme ends there. All
// units when the bytes do not map one to one to the string's characters (invalid UTF-8).
qsizetype unitsThrough(const CellTextPainter::Text& text, const QString& prefix, qsizetype end,
                       qsizetype units) {
    const qsizetype through =
        std::min(prefix.size(), end + (prefix[end].isHighSurrogate() ? 2 : 1));
    if (!text.isUtf8) {
        return through;
    }
    qsizetype bytes = 0;
    for (qsizetype characters = 0; characters < through && bytes < units;) {
        const auto lead = static_cast<unsigned char>(text.utf8[static_cast<std::size_t>(bytes)]);
        const int size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        characters += size == 4 ? 2 : 1;
        bytes += size;
    }
    if (bytes > units || QStringView(prefix).left(through) !=
                             QString::fromUtf8(text.utf8.data(), static_cast<qsizetype>(bytes))) {
        return units;
    }
    return bytes;
}

// Lays the layout's text out on one line of unbounded width; the line is invalid when there is
// nothing to lay out. The glyphs are kept for the line's runs (a layout drops them when it ends,
// and the runs would shape the text again).
QTextLine layOutOnOneLine(QTextLayout& layout, const QTextOption& option) {
    layout.setCacheEnabled(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(static_cast<qreal>(INT_MAX / 4));
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

// Paints glyph runs into a transparent image with a given pen.
QImage paintedRuns(const QList<QGlyphRun>& runs, QSize size, QPointF at, const QColor& pen) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(pen);
    for (const QGlyphRun& run : runs) {
        painter.drawGlyphRun(at, run);
    }
    return image;
}

// A position in 1/64 of a pixel, as the toolkit places glyphs, split into whole pixels and the
// fraction.
std::pair<int, int> inSixtyFourths(qreal position) {
    const auto fixed = static_cast<qint64>(qRound64(position * 64));
    const qint64 whole = fixed >= 0 ? fixed / 64 : -((-fixed + 63) / 64);
    return {static_cast<int>(whole), static_cast<int>(fixed - whole * 64)};
}

// Whether two tiles, placed at their boxes, have ink on a pixel in common.
bool inkMeets(const QRect& a, const QImage& inkA, const QRect& b, const QImage& inkB) {
    const QRect both = a & b;
    for (int y = both.top(); y <= both.bottom(); ++y) {
        const auto* lineA =
            reinterpret_cast<const QRgb*>(inkA.constScanLine(y - a.top())) - a.left();
        const auto* lineB =
            reinterpret_cast<const QRgb*>(inkB.constScanLine(y - b.top())) - b.left();
        for (int x = both.left(); x <= both.right(); ++x) {
            if (lineA[x] != 0 && lineB[x] != 0) {
                return true;
            }
        }
    }
    return false;
}

// Whether tiles of blended glyphs give the toolkit's pixels on this painter: a raster image of
// 32 bits a pixel, whole-pixel translations only, drawn over opaquely.
bool blendsAsTiles(QPainter* painter, QImage::Format* format) {
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image) {
        return false;
    }
    *format = static_cast<const QImage*>(engine->paintDevice())->format();
    if (*format != QImage::Format_RGB32 && *format != QImage::Format_ARGB32 &&
        *format != QImage::Format_ARGB32_Premultiplied) {
        return false;
    }
    const QTransform transform = painter->deviceTransform();
    return transform.type() <= QTransform::TxTranslate &&
           transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy()) && painter->opacity() == 1.0 &&
           painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The value a pixel of colour holds in an image of format.
QRgb pixelIn(QImage::Format format, QRgb colour) {
    QImage blank(1, 1, format);
    blank.fill(QColor::fromRgba(colour));
    return reinterpret_cast<const QRgb*>(blank.constBits())[0];
}

// The pixels of the painter's image (of format), where blendsAsTiles holds, and its clip (the
// widget's own part of the image and the painter's clip); bits stay null unless the clip is
// one rectangle.
PitchGlyphBlitter::Target directTarget(QPainter* painter, QImage::Format format) {
    PitchGlyphBlitter::Target out;
    out.format = format;
    auto* image = static_cast<QImage*>(painter->paintEngine()->paintDevice());
    const QTransform transform = painter->deviceTransform();
    out.shift = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    out.clip = image->rect();
    // A widget paints within the part of its window's image that is its own (in device pixels).
    if (const QRegion system = painter->paintEngine()->systemClip(); !system.isEmpty()) {
        if (system.rectCount() > 1) {
            return out;
        }
        out.clip &= system.boundingRect();
    }
    if (painter->hasClipping()) {
        const QRegion region = painter->clipRegion();
        if (region.rectCount() > 1) {
            return out;
        }
        out.clip &= region.boundingRect().translated(out.shift);
    }
    // The painter detached the image when it began: writing through the shared bits is safe.
    out.bits = const_cast<uchar*>(image->constBits());
    out.stride = image->bytesPerLine();
    return out;
}

} // namespace

const QImage& CellTextPainter::Tiles::at(int fractionX, int fractionY, QPoint* shift) {
    *shift = QPoint(0, 0);
    if (colourPlacement) {
        const Placement& p = *colourPlacement;
        *shift = QPoint(p.shiftX[static_cast<std::size_t>(fractionX)],
                        p.shiftY[static_cast<std::size_t>(fractionY)]);
        fractionX = p.firstX[p.classX[static_cast<std::size_t>(fractionX)]];
        fractionY = p.firstY[p.classY[static_cast<std::size_t>(fractionY)]];
    }
    const int key = fractionX * 64 + fractionY;
    if (const auto it = byFraction.find(key); it != byFraction.end()) {
        return it->second;
    }
    const QPointF origin(pad + fractionX / 64.0, pad + fractionY / 64.0);
    return byFraction.emplace(key, paintedRuns(runs, size, origin, Qt::black)).first->second;
}

namespace {

// The runs painted by the toolkit on a background in a format: ink is the box of the pixels
// that differ from it, fill the background's own pixel value; the pixels stay in the canvas
// until it paints again.
struct Painted {
    const uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    QRect ink;
    QRgb fill = 0;
    const QRgb& at(int x, int y) const {
        return reinterpret_cast<const QRgb*>(bits + y * bytesPerLine)[x];
    }
};

} // namespace

// An image of a format with its painter kept open, for the many small paintings of tiles.
struct CellTextPainter::Canvas {
    explicit Canvas(QImage::Format f, QSize size = QSize(512, 256))
        : image(size, f), painter(&image) {}
    QImage image;
    QPainter painter;
};

const QImage& CellTextPainter::Tiles::colourTileFor(QPointF lineTop, QPoint* to) {
    const auto [x, fractionX] = inSixtyFourths(lineTop.x());
    const auto [y, fractionY] = inSixtyFourths(lineTop.y());
    QPoint shift;
    const QImage& tile = at(fractionX, fractionY, &shift);
    *to = QPoint(x - pad, y - pad) + shift;
    return tile;
}

CellTextPainter::Canvas& CellTextPainter::Tiles::canvasFitting(Canvas& kept, QImage::Format format,
                                                               QSize size,
                                                               std::unique_ptr<Canvas>& large) {
    if (size.width() <= kept.image.width() && size.height() <= kept.image.height()) {
        return kept;
    }
    large = std::make_unique<Canvas>(format, size);
    return *large;
}

namespace {

Painted paintedOn(QPainter& painter, const QImage& image, const QList<QGlyphRun>& runs, QSize size,
                  QPointF at, QRgb pen, QRgb background, QPainter::RenderHints hints) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size), QColor::fromRgba(background));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHints(hints, true);
    painter.setRenderHints(~hints, false);
    painter.setPen(QColor::fromRgba(pen));
    painter.setClipRect(QRect(QPoint(0, 0), size));
    for (const QGlyphRun& run : runs) {
        painter.drawGlyphRun(at, run);
    }
    painter.setClipping(false);
    Painted out;
    out.bits = image.constBits();
    out.bytesPerLine = image.bytesPerLine();
    out.fill = pixelIn(image.format(), background); // what a pixel without ink holds
    out.ink = inkBox(image, QRect(QPoint(0, 0), size), out.fill);
    return out;
}

} // namespace

int CellTextPainter::Tiles::placementAt(int fractionX, int fractionY) const {
    const Placement& p = *blended;
    return static_cast<int>(p.classX[static_cast<std::size_t>(fractionX)] |
                            p.classY[static_cast<std::size_t>(fractionY)] << 6);
}

const CellTextPainter::Tiles::Coverage*
CellTextPainter::Tiles::coverageMadeAt(int fractionX, int fractionY) const {
    const int placement = placementAt(fractionX, fractionY);
    for (const Coverage& c : coverage) {
        if (c.placement == placement) {
            return &c;
        }
    }
    return nullptr;
}

CellTextPainter::Tiles::Coverage& CellTextPainter::Tiles::coverageAt(int fractionX, int fractionY,
                                                                     Canvas& coverageCanvas,
                                                                     QPoint* shift,
                                                                     std::size_t* bytes) {
    const Placement& p = *blended;
    *shift = QPoint(p.shiftX[static_cast<std::size_t>(fractionX)],
                    p.shiftY[static_cast<std::size_t>(fractionY)]);
    if (const Coverage* made = coverageMadeAt(fractionX, fractionY)) {
        return const_cast<Coverage&>(*made); // one of these tiles' own
    }
    // What the glyphs cover, even where that leaves the background as it was: a neighbour's
    // ink there would change. The same for every pen and background.
    const int placement = placementAt(fractionX, fractionY);
    const QPointF origin = originAt(fractionX, fractionY);
    std::unique_ptr<Canvas> large;
    Canvas& on = canvasFitting(coverageCanvas, QImage::Format_ARGB32_Premultiplied, size, large);
    const Painted painted = paintedOn(on.painter, on.image, runs, size, origin, qRgb(0, 0, 0),
                                      qRgba(0, 0, 0, 0), QPainter::TextAntialiasing);
    Coverage c{placement, painted.ink, {}, {}, {}};
    const int width = c.box.width();
    c.alpha.assign(static_cast<std::size_t>(width * c.box.height()), 0);
    for (int y = 0; y < c.box.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const auto a =
                static_cast<std::uint8_t>(qAlpha(painted.at(c.box.left() + x, c.box.top() + y)));
            c.alpha[static_cast<std::size_t>(y * width + x)] = a;
            c.alphas.set(a);
        }
    }
    *bytes += c.alpha.capacity();
    coverage.push_back(std::move(c));
    return coverage.back();
}

QImage CellTextPainter::Tiles::paintedTile(const Coverage& covered, QPointF origin, Ramp& ramp,
                                           Canvas& canvas, QPoint* offset) const {
    std::unique_ptr<Canvas> large; // a grapheme larger than the canvas
    Canvas& on = canvasFitting(canvas, ramp.format, size, large);
    const Painted painted =
        paintedOn(on.painter, on.image, runs, size, origin, ramp.pen, ramp.background, ramp.hints);
    const QRect& box = covered.box;
    const QRect ink = painted.ink | box;
    if (ink.isEmpty()) {
        return {};
    }
    QImage tile(ink.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tile.height(); ++y) {
        const QRgb* from = &painted.at(ink.left(), ink.top() + y);
        const int row = ink.top() + y - box.top();
        auto* to = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0, w = tile.width(); x < w; ++x) {
            const int column = ink.left() + x - box.left();
            const int a = row >= 0 && row < box.height() && column >= 0 && column < box.width()
                              ? covered.alpha[static_cast<std::size_t>(row * box.width() + column)]
                              : 0;
            const QRgb value = from[x] | 0xFF000000u;
            to[x] = from[x] == painted.fill && a == 0 ? 0 : value;
            if (ramp.broken) {
                continue;
            }
            auto& learnt = ramp.value[static_cast<std::size_t>(a)];
            const bool seen = ramp.known.test(static_cast<std::size_t>(a));
            if (a == 0 ? to[x] != 0 : (seen && learnt != value)) {
                ramp.broken = true; // ink without coverage, or two results for one
            } else if (a != 0) {
                learnt = value;
                ramp.known.set(static_cast<std::size_t>(a));
            }
        }
    }
    *offset = ink.topLeft() - QPoint(pad, pad);
    return tile;
}

QPointF CellTextPainter::Tiles::originAt(int fractionX, int fractionY) const {
    const Placement& p = *blended;
    return {pad + p.firstX[p.classX[static_cast<std::size_t>(fractionX)]] / 64.0,
            pad + p.firstY[p.classY[static_cast<std::size_t>(fractionY)]] / 64.0};
}

const CellTextPainter::Blended*
CellTextPainter::Tiles::blendedAt(int fractionX, int fractionY, Ramp& ramp, Canvas& canvas,
                                  Canvas& coverageCanvas, QPoint* shift, std::size_t* bytes) {
    const Coverage& covered = coverageAt(fractionX, fractionY, coverageCanvas, shift, bytes);
    const quint64 key = static_cast<quint64>(covered.placement) |
                        static_cast<quint64>(ramp.format) << 12 |
                        static_cast<quint64>(ramp.hints.toInt()) << 20;
    for (const Blended& b : byColours) {
        if (b.key == key && b.pen == ramp.pen && b.background == ramp.background) {
            return &b;
        }
    }
    const QRect& box = covered.box;
    const bool known = ramp.knows(covered.alphas);
    Blended b;
    b.key = key;
    b.pen = ramp.pen;
    b.background = ramp.background;
    // Where the glyphs leave the background, the tile is transparent, so a neighbour's ink
    // stays. On an opaque background every pixel is opaque, the same value in each of the
    // formats.
    if (known && !box.isEmpty()) {
        b.image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < b.image.height(); ++y) {
            finishedPixelsFromRamp(covered.alpha.data() + y * box.width(),
                                   static_cast<std::size_t>(box.width()), ramp.value.data(),
                                   reinterpret_cast<QRgb*>(b.image.scanLine(y)));
        }
        b.offset = box.topLeft() - QPoint(pad, pad);
    } else if (!known) {
        b.image = paintedTile(covered, originAt(fractionX, fractionY), ramp, canvas, &b.offset);
    }
    *bytes += static_cast<std::size_t>(b.image.sizeInBytes());
    // A few pens, backgrounds and fractions per grapheme: beyond them, the oldest goes.
    constexpr std::size_t kBlendedKept = 48;
    if (byColours.size() < kBlendedKept) {
        byColours.push_back(std::move(b));
        return &byColours.back();
    }
    Blended& slot = byColours[nextEvicted];
    nextEvicted = (nextEvicted + 1) % kBlendedKept;
    slot = std::move(b);
    return &slot;
}

struct CellTextPainter::Measures {
    QFont font;
    int slot = 0;
    bool fixedPitch = false;
    int charWidth = 0;
    qreal pitch = 0; // the exact advance of the fixed-pitch path
    int ellipsisWidth = 0;
    int ascent = 0;
    int height = 0;
    QRawFont rawFont;
    // Glyph of each UTF-16 unit below kPitchTableEnd that the font has one pitch wide; 0 = none.
    std::vector<quint32> pitchGlyphs;
    // The same without the combining marks: characters that are each a grapheme of their own.
    std::vector<quint32> countedGlyphs;
    quint32 ellipsisGlyph = 0;
    // Lines composed of words checked against the toolkit's layout so far; refused for good
    // once one differs.
    mutable int wordLinesChecked = 0;
    mutable bool wordLinesRefused = false;
    // Where the glyphs of a line at the pitch go: i pitches across, on the baseline.
    mutable std::vector<QPointF> pitchPositions;
    // Draws such lines into the window's pixels, made when first used.
    mutable std::unique_ptr<PitchGlyphBlitter> blitter;
    PitchGlyphBlitter& blitterFor() const {
        if (!blitter) {
            blitter = std::make_unique<PitchGlyphBlitter>();
            blitter->setFont(rawFont, pitch, ascent);
        }
        return *blitter;
    }
};

CellTextPainter::CellTextPainter() = default;
CellTextPainter::~CellTextPainter() = default;

void CellTextPainter::clear() {
    current_.clear();
    previous_.clear();
    walked_.clear();
}

bool CellTextPainter::WalkedCells::contains(std::uint64_t hash) const {
    hash = std::max<std::uint64_t>(hash, 1);
    for (const auto* table : {&current_, &previous_}) {
        if (table->empty()) {
            continue;
        }
        for (std::size_t i = hash % kSlots;; i = (i + 1) % kSlots) {
            if ((*table)[i] == hash) {
                return true;
            }
            if ((*table)[i] == 0) {
                break;
            }
        }
    }
    return false;
}

void CellTextPainter::WalkedCells::add(std::uint64_t hash) {
    hash = std::max<std::uint64_t>(hash, 1);
    if (count_ == kGeneration || current_.empty()) {
        std::swap(previous_, current_);
        current_.assign(kSlots, 0);
        count_ = 0;
    }
    std::size_t i = hash % kSlots;
    while (current_[i] != 0 && current_[i] != hash) {
        i = (i + 1) % kSlots;
    }
    count_ += current_[i] == 0 ? 1 : 0;
    current_[i] = hash;
}

void CellTextPainter::WalkedCells::clear() {
    current_.clear();
    previous_.clear();
    count_ = 0;
}

std::size_t CellTextPainter::colourTileCount() const {
    const auto tiled = [](const auto& p) { return p.second.tiles && !p.second.tiles->blended; };
    return static_cast<std::size_t>(std::count_if(pieces_.begin(), pieces_.end(), tiled) +
                                    std::count_if(oldPieces_.begin(), oldPieces_.end(), tiled));
}

std::size_t CellTextPainter::blendedTileCount() const {
    std::size_t count = 0;
    for (const auto* pieces : {&pieces_, &oldPieces_}) {
        for (const auto& p : *pieces) {
            if (p.second.tiles && p.second.tiles->blended) {
                count += p.second.tiles->byColours.size();
            }
        }
    }
    return count;
}

CellTextPainter::FontKind CellTextPainter::fontKind(const QRawFont& font,
                                                    const QList<QGlyphRun>& runs) const {
    for (const FontKind& kind : fontKinds_) {
        if (kind.font == font) {
            return kind;
        }
    }
    const auto has = [&](const char* table) { return !font.fontTable(table).isEmpty(); };
    // Colour glyphs come from layered outlines, bitmaps (indexed by CBLC) or pictures.
    const bool layers = has("COLR"), bitmaps = has("CBLC"), svg = has("SVG ");
    const bool colour = layers || bitmaps || svg || has("sbix");
    const bool bitmapsOnly =
        bitmaps && !layers && !svg && !has("glyf") && !has("CFF ") && !has("CFF2");
    // The toolkit darkens the stems of the CFF kind of outline, and then blends with gamma;
    // such fonts say so by a maximum profile of version 0.5, without the TrueType fields.
    const QByteArray maxp = font.fontTable("maxp");
    const bool gamma = maxp.size() >= 4 && static_cast<unsigned char>(maxp[0]) == 0 &&
                       static_cast<unsigned char>(maxp[1]) == 0 &&
                       static_cast<unsigned char>(maxp[2]) == 0x50 &&
                       static_cast<unsigned char>(maxp[3]) == 0;
    // Probed with a glyph of slanted and curved strokes, which moves with any fraction the
    // toolkit tells apart, or with those of runs: each fraction is drawn once and compared with
    // the classes found.
    const auto placed = [&](QList<QGlyphRun> probe, bool strokes) {
        const QList<quint32> glyph =
            strokes ? font.glyphIndexesForString(QString(QChar(0x6C38))) : QList<quint32>();
        if (glyph.size() == 1 && glyph[0] != 0) {
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes(glyph);
            run.setPositions({QPointF(0, font.ascent())});
            probe = {run};
        }
        const int em = static_cast<int>(std::ceil(font.pixelSize()));
        const int pad = std::max(4, em / 2);
        return std::make_shared<const Placement>(
            probeGlyphPlacement(probe, QSize(2 * em + 2 * pad, 2 * em + 2 * pad), pad));
    };
    std::shared_ptr<const Placement> placement = gamma ? placed(runs, true) : nullptr;
    // Colour glyphs the toolkit may draw alike at many fractions (bitmaps at whole pixels):
    // probed with the runs' own glyphs of this font.
    std::shared_ptr<const Placement> colourPlacement;
    if (colour) {
        QList<QGlyphRun> own;
        std::copy_if(runs.begin(), runs.end(), std::back_inserter(own),
                     [&](const QGlyphRun& run) { return run.rawFont() == font; });
        if (!own.isEmpty()) {
            colourPlacement = placed(own, false);
        }
    }
    if (fontKinds_.size() >= 16) {
        fontKinds_.erase(fontKinds_.begin());
    }
    return fontKinds_.emplace_back(
        FontKind{font, std::move(placement), colour, bitmapsOnly, std::move(colourPlacement)});
}

CellTextPainter::Canvas& CellTextPainter::canvasFor(QImage::Format format) {
    for (const auto& canvas : canvases_) {
        if (canvas->image.format() == format) {
            return *canvas;
        }
    }
    return *canvases_.emplace_back(std::make_unique<Canvas>(format));
}

CellTextPainter::Ramp& CellTextPainter::rampFor(QRgb pen, QRgb background, QImage::Format format,
                                                QPainter::RenderHints hints) {
    for (auto it = ramps_.rbegin(); it != ramps_.rend(); ++it) {
        const Ramp& r = **it;
        if (r.pen == pen && r.background == background && r.format == format && r.hints == hints) {
            return **it;
        }
    }
    constexpr std::size_t kRampsKept = 64; // pens and backgrounds: levels, selection, themes
    if (ramps_.size() >= kRampsKept) {
        overLearnt_ -= ramps_.front()->over.size();
        ramps_.erase(ramps_.begin());
    }
    auto ramp = std::make_unique<Ramp>();
    ramp->pen = pen;
    ramp->background = background;
    ramp->format = format;
    ramp->hints = hints;
    ramp->fill = pixelIn(format, background);
    ramp->serial = nextRampSerial_++;
    return *ramps_.emplace_back(std::move(ramp));
}

void CellTextPainter::dropBlendedTiles() {
    for (auto* pieces : {&pieces_, &oldPieces_}) {
        for (auto& p : *pieces) {
            if (p.second.tiles && p.second.tiles->blended) {
                p.second.tiles->byColours.clear();
                p.second.tiles->coverage.clear();
                p.second.tiles->nextEvicted = 0;
            }
        }
    }
    blendedBytes_ = 0;
    finishedBytes_ = 0;
}

PitchGlyphBlitter& CellTextPainter::blitterOf(const Measures& m, const QRawFont& font) {
    // The log font's own blitter, for every glyph of it (those beyond its pitch too).
    return m.rawFont.isValid() && font == m.rawFont ? m.blitterFor() : placedBlitterFor(font);
}

PitchGlyphBlitter& CellTextPainter::placedBlitterFor(const QRawFont& font) {
    for (auto it = placedBlitters_.rbegin(); it != placedBlitters_.rend(); ++it) {
        if ((*it)->font() == font) {
            return **it;
        }
    }
    // The fonts of a few scripts besides the log font's: fallbacks, or a font of no pitch.
    constexpr std::size_t kPlacedFontsKept = 6;
    if (placedBlitters_.size() >= kPlacedFontsKept) {
        placedBlitters_.erase(placedBlitters_.begin());
    }
    auto blitter = std::make_unique<PitchGlyphBlitter>();
    blitter->setFont(font, 0, static_cast<int>(std::ceil(font.ascent())));
    return *placedBlitters_.emplace_back(std::move(blitter));
}

void CellTextPainter::dropFinishedTiles() {
    for (auto* pieces : {&pieces_, &oldPieces_}) {
        for (auto& p : *pieces) {
            if (p.second.tiles && p.second.tiles->blended) {
                for (Tiles::Coverage& c : p.second.tiles->coverage) {
                    c.finished = {};
                }
            }
        }
    }
    finishedBytes_ = 0;
}

CellTextPainter::RowScope::RowScope(CellTextPainter& cells, QPainter* painter) : cells_(cells) {
    cells_.rowPainter_ = nullptr;
    cells_.rowRaster_ = cells_.rasterOf(painter);
    cells_.rowPainter_ = painter;
}

CellTextPainter::RowScope::~RowScope() {
    cells_.rowPainter_ = nullptr;
}

CellTextPainter::Raster CellTextPainter::rasterOf(QPainter* painter) {
    if (painter == rowPainter_) {
        return rowRaster_;
    }
    Raster raster;
    QImage::Format format = QImage::Format_Invalid;
    raster.blends = blendsAsTiles(painter, &format);
    if (raster.blends) {
        raster.pixels = directTarget(painter, format);
    }
    return raster;
}

void CellTextPainter::setWords(bool on) {
    composeWords_ = on;
    clear();
}

void CellTextPainter::setUnkeptLines(bool on) {
    unkeptLines_ = on;
}

void CellTextPainter::setPixelsFromCoverage(bool on) {
    finishedPixels_ = on ? finishedPixelsOfThisProcessor() : nullptr;
}

void CellTextPainter::setTiles(bool on) {
    tiles_ = on;
    clear();
    pieces_.clear();
    oldPieces_.clear();
    recentPieces_.clear();
}

int CellTextPainter::fontSlot(const QFont& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->font == font) {
            return static_cast<int>(i);
        }
    }
    if (fonts_.size() >= kFontsKept) {
        fonts_.erase(fonts_.begin());
    }
    recentPieces_.clear(); // a slot's number comes back after many fonts
    auto m = std::make_unique<Measures>();
    const QFontMetrics metrics(font);
    m->font = font;
    m->slot = nextFontSlot_++;
    m->fixedPitch = QFontInfo(font).fixedPitch();
    m->charWidth = metrics.horizontalAdvance(QLatin1Char('M'));
    m->ellipsisWidth = metrics.horizontalAdvance(kEllipsis);
    m->ascent = metrics.ascent();
    m->height = metrics.height();
    if (m->fixedPitch && m->charWidth > 0) {
        m->rawFont = QRawFont::fromFont(font);
    }
    if (m->rawFont.isValid()) {
        const QList<QPointF> mAdvance = m->rawFont.advancesForGlyphIndexes(
            m->rawFont.glyphIndexesForString(QStringLiteral("M")));
        m->pitch = mAdvance.size() == 1 ? mAdvance[0].x() : 0;
    }
    if (m->rawFont.isValid() && m->pitch > 0) {
        QString characters;
        for (const auto& range : kPitchRanges) {
            for (char16_t c = range[0]; c <= range[1]; ++c) {
                characters.append(QChar(c));
            }
        }
        characters.append(kEllipsis);
        const QList<quint32> indexes = m->rawFont.glyphIndexesForString(characters);
        const QList<QPointF> advances = m->rawFont.advancesForGlyphIndexes(indexes);
        if (indexes.size() == characters.size() && advances.size() == indexes.size()) {
            m->pitchGlyphs.assign(kPitchTableEnd, 0);
            for (qsizetype i = 0; i < indexes.size(); ++i) {
                // Indices past 16 bits (no font has them) are none the blitter keeps.
                if (indexes[i] == 0 || indexes[i] > 0xFFFF ||
                    std::abs(advances[i].x() - m->pitch) > 0.01) {
                    continue;
                }
                const char16_t c = characters[i].unicode();
                if (c == kEllipsis.unicode()) {
                    m->ellipsisGlyph = indexes[i];
                } else {
                    m->pitchGlyphs[c] = indexes[i];
                }
            }
            m->countedGlyphs = m->pitchGlyphs;
            for (char16_t c = 0; c < kPitchTableEnd; ++c) {
                if (QChar(c).isMark()) {
                    m->countedGlyphs[c] = 0;
                }
            }
        }
    }
    fonts_.push_back(std::move(m));
    return static_cast<int>(fonts_.size() - 1);
}

const std::shared_ptr<const CellTextPainter::Shaped>* CellTextPainter::find(const Key& key) {
    if (const auto it = current_.find(key); it != current_.end()) {
        return &it->second;
    }
    if (const auto it = previous_.find(key); it != previous_.end()) {
        const std::shared_ptr<const Shaped> kept = it->second; // still on screen: keep it
        remember(key, kept);
        return &current_.find(key)->second;
    }
    return nullptr;
}

void CellTextPainter::remember(const Key& key, std::shared_ptr<const Shaped> shaped) {
    if (current_.size() >= kGenerationSize) {
        previous_ = std::move(current_);
        current_.clear();
    }
    if (current_.bucket_count() < kGenerationSize) {
        current_.reserve(kGenerationSize); // not grown step by step as a generation fills
    }
    current_.insert_or_assign(key, std::move(shaped));
}

void CellTextPainter::draw(QPainter* painter, const QRect& textRect, const Cell& cell,
                           const Text& text, const QFont& font, const QColor& color,
                           const QColor& background) {
    const int width = textRect.width();
    const qsizetype length =
        text.isUtf8 ? static_cast<qsizetype>(text.utf8.size()) : text.string.size();
    if (width <= 0 || length == 0) {
        return;
    }
    const Measures& m = *fonts_[static_cast<std::size_t>(fontSlot(font))];
    if (text.isUtf8 && drawCounted(painter, textRect, m, text.utf8, color, background)) {
        ++counters_.counted;
        return;
    }
    // Bidirectional text runs in the painter's direction, as drawText lays it out.
    if (painter->layoutDirection() != direction_) {
        direction_ = painter->layoutDirection();
        clear();
    }
    const Key key{cell.record, cell.row, cell.column, width, m.slot, color.rgba()};
    // The units of the text the shaped glyphs came from, which must still be the same.
    auto hashOf = [&](qsizetype units) {
        return text.isUtf8
                   ? qHashBits(text.utf8.data(), static_cast<size_t>(units))
                   : qHashBits(text.string.constData(), static_cast<size_t>(units) * sizeof(QChar));
    };

    std::shared_ptr<const Shaped> shaped;
    if (const auto* found = find(key);
        found && (*found)->length == length && (*found)->hash == hashOf((*found)->hashedUnits)) {
        shaped = *found;
        ++counters_.hits;
    } else {
        // A cell not drawn lately (a new row, mostly) is walked or composed into the window's
        // pixels and not kept; drawn again soon after, it is shaped and kept.
        const std::uint64_t walkedKey = KeyHash{}(key);
        Raster raster;
        const bool placeOnly = text.isUtf8 && unkeptLines_ && !walked_.contains(walkedKey) &&
                               unkeptTarget(painter, background, &raster);
        if (placeOnly && drawUnkept(painter, textRect, m, raster, text.utf8, color, background)) {
            walked_.add(walkedKey);
            ++counters_.unkept;
            return;
        }
        // Most graphemes are at least a pitch wide, East Asian wide ones and emoji two: shape
        // the columns that fit and a margin, and more only when they turn out to fit (narrow
        // or zero-width characters).
        qsizetype budget = graphemesTakenIn(width, m.charWidth);
        qsizetype units = std::min(length, budget * 8);
        for (;;) {
            QString prefix;
            if (text.isUtf8) {
                while (units < length &&
                       isContinuation(text.utf8[static_cast<std::size_t>(units)])) {
                    ++units; // to the end of the character
                }
                prefix = QString::fromUtf8(text.utf8.data(), units);
            } else {
                prefix = text.string.left(units);
            }
            qsizetype end = prefix.size();
            bool clipped = false;
            GraphemeWalk graphemes(prefix);
            std::vector<qsizetype>& boundaries = boundaries_; // for composing, not walked again
            boundaries.clear();
            // Columns of the pitch each grapheme takes, about: two for wide ones.
            qsizetype count = 0;
            for (qsizetype at = 0, start = 0; count < budget; start = at) {
                at = graphemes.toNextBoundary();
                if (at < 0 || at >= prefix.size()) {
                    break;
                }
                count += isWide(prefix, start) ? 2 : 1;
                end = at;
                boundaries.push_back(at);
            }
            if (count >= budget) {
                clipped = true;
            } else if (units < length) {
                units = std::min(length, units * 2); // long graphemes: take more text
                continue;
            } else {
                end = prefix.size();
            }
            bool fitsWhole = false;
            bool placedOnly = false;
            auto result = shapeText(m, prefix.left(end), width, clipped, &fitsWhole,
                                    placeOnly ? &placedOnly : nullptr, &boundaries);
            if (clipped && fitsWhole) {
                budget *= 2; // narrow or zero-width characters: what was cut might fit too
                units = std::min(length, std::max(units, budget * 8));
                continue;
            }
            if (placedOnly) {
                if (drawPlacedLine(painter, textRect, m, raster, color, background)) {
                    walked_.add(walkedKey);
                    ++counters_.unkept;
                    return;
                }
                result = shapedFromPlaced(m);
            }
            ++counters_.misses;
            counters_.wordLines += result->byWords ? 1 : 0;
            result->length = length;
            result->hashedUnits = clipped ? unitsThrough(text, prefix, end, units) : units;
            result->hash = hashOf(result->hashedUnits);
            shaped = std::move(result);
            break;
        }
        remember(key, shaped);
    }

    const QPointF origin = lineOrigin(textRect, shaped->lineHeight);
    painter->setPen(color);
    if (shaped->clip) {
        painter->save();
        painter->setClipRect(textRect, Qt::IntersectClip);
    }
    // Runs without decorations are written into the window's pixels by a blitter (the log
    // font's, or one for the run's font at the positions the run gives), when it draws them as
    // the toolkit does; the others the toolkit draws.
    const bool runsMayBlit = tiles_ && background.isValid() && background.alpha() == 255;
    std::optional<Raster> raster; // taken when first needed
    const auto rasterNow = [&]() -> const Raster& {
        if (!raster) {
            // Cut to the cell as its own clip cuts what the toolkit draws (a row scope's was
            // taken before that clip).
            raster = rasterOf(painter);
            if (shaped->clip) {
                raster->pixels.clip &= textRect.translated(raster->pixels.shift);
            }
        }
        return *raster;
    };
    const auto blitted = [&](const Run& run) {
        if (!runsMayBlit || !rasterNow().blends) {
            return false;
        }
        if (run.flags & (QGlyphRun::Overline | QGlyphRun::Underline | QGlyphRun::StrikeOut)) {
            return false;
        }
        const PitchGlyphBlitter::Target& pixels = rasterNow().pixels;
        if (!pixels.bits) {
            return false;
        }
        return blitterOf(m, run.font)
            .drawPlaced(pixels, origin.toPoint(), shaped->glyphs.data() + run.first,
                        shaped->positions.data() + run.first, run.count, color.rgba(),
                        background.rgba(), painter->renderHints());
    };
    std::size_t nextRun = 0;
    auto runsUpTo = [&](std::size_t end) {
        for (; nextRun < end; ++nextRun) {
            const Run& run = shaped->runs[nextRun];
            if (blitted(run)) {
                ++counters_.blittedRuns;
            } else {
                painter->drawGlyphRun(origin, shaped->glyphRun(run));
            }
        }
    };
    if (blendedBytes_ > kBlendedBytes) {
        dropBlendedTiles();
    }
    const bool blend = background.isValid() && background.alpha() == 255 &&
                       !shaped->tiled.empty() && rasterNow().blends;
    const QImage::Format format = blend ? rasterNow().pixels.format : QImage::Format_Invalid;
    // The blended glyphs drawn so far, whose ink a tile must not meet: the toolkit would blend
    // over it.
    std::vector<DrawnInk>& drawn = drawnInk_;
    Ramp* ramp = nullptr;
    Canvas* canvas = nullptr;
    Canvas* coverageCanvas = nullptr;
    drawn.clear();
    if (blend) {
        ramp = &rampFor(color.rgba(), background.rgba(), format, painter->renderHints());
        canvas = &canvasFor(format);
        coverageCanvas = &canvasFor(QImage::Format_ARGB32_Premultiplied);
        if (rasterNow().pixels.bits) {
            for (const Tiled& t : shaped->tiled) {
                if (t.tiles->blended) {
                    prefetchFinished(*t.tiles, origin + t.at, *ramp);
                }
            }
        }
    }
    // Each tile goes where its glyphs would: the same whole pixels and fraction.
    for (const Tiled& t : shaped->tiled) {
        runsUpTo(t.runsBefore);
        if (!t.tiles->blended) {
            QPoint to;
            const QImage& tile = t.tiles->colourTileFor(origin + t.at, &to);
            painter->drawImage(to, tile);
            continue;
        }
        const auto [x, fractionX] = inSixtyFourths(origin.x() + t.at.x());
        const auto [y, fractionY] = inSixtyFourths(origin.y() + t.at.y());
        if (blend) {
            // The pixels the glyphs are blended into straight from their coverage, when the clip
            // is a rectangle.
            if (const PitchGlyphBlitter::Target& pixels = rasterNow().pixels; pixels.bits) {
                if (blendInPlace(painter, pixels, *t.tiles, origin + t.at, *ramp, *canvas,
                                 *coverageCanvas)) {
                    continue;
                }
                // A look the ramp cannot tell: the toolkit blends it, over whatever is there.
                for (const QGlyphRun& run : t.tiles->runs) {
                    painter->drawGlyphRun(origin + t.at, run);
                }
                continue;
            }
            QPoint shift;
            const Blended* b = t.tiles->blendedAt(fractionX, fractionY, *ramp, *canvas,
                                                  *coverageCanvas, &shift, &blendedBytes_);
            const QImage& image = b->image;
            if (image.isNull()) {
                continue;
            }
            const QRect box(QPoint(x, y) + shift + b->offset, image.size());
            // Where its ink meets that of glyphs drawn before, the toolkit blends it over them,
            // clipped to those pixels; the tile gives the rest.
            QRegion shared;
            for (const auto& [left, right] : t.near) {
                const int from =
                    std::max(box.left(), static_cast<int>(std::floor(origin.x() + left)));
                const int to =
                    std::min(box.right(), static_cast<int>(std::ceil(origin.x() + right)));
                if (from <= to) {
                    shared += QRect(from, box.top(), to - from + 1, box.height());
                }
            }
            for (std::size_t i = drawn.size(); i-- > 0 && drawn[i].reach >= box.left();) {
                if (inkMeets(drawn[i].box, drawn[i].image, box, image)) {
                    shared += drawn[i].box & box;
                }
            }
            const int reach = std::max(box.right(), drawn.empty() ? INT_MIN : drawn.back().reach);
            drawn.push_back({box, image, reach});
            if (shared.isEmpty()) {
                painter->drawImage(box.topLeft(), image);
                continue;
            }
            QImage rest = image;
            for (const QRect& r : shared) {
                for (int row = r.top(); row <= r.bottom(); ++row) {
                    auto* line = reinterpret_cast<QRgb*>(rest.scanLine(row - box.top()));
                    std::fill(line + (r.left() - box.left()), line + (r.right() + 1 - box.left()),
                              0u);
                }
            }
            painter->drawImage(box.topLeft(), rest);
            painter->save();
            painter->setClipRegion(shared, Qt::IntersectClip);
            for (const QGlyphRun& run : t.tiles->runs) {
                painter->drawGlyphRun(origin + t.at, run);
            }
            painter->restore();
            continue;
        }
        // Over ink already drawn, or on an unknown background: the toolkit blends it.
        const QPointF at = origin + t.at;
        for (const QGlyphRun& run : t.tiles->runs) {
            painter->drawGlyphRun(at, run);
        }
    }
    runsUpTo(shaped->runs.size());
    if (shaped->clip) {
        painter->restore();
    }
}

void CellTextPainter::Shaped::addRun(const QRawFont& font, const QList<quint32>& runGlyphs,
                                     const QList<QPointF>& runPositions,
                                     QGlyphRun::GlyphRunFlags flags) {
    const auto count = static_cast<std::size_t>(std::min(runGlyphs.size(), runPositions.size()));
    runs.push_back({font, glyphs.size(), count, flags});
    glyphs.insert(glyphs.end(), runGlyphs.begin(), runGlyphs.begin() + count);
    positions.insert(positions.end(), runPositions.begin(), runPositions.begin() + count);
}

QGlyphRun CellTextPainter::Shaped::glyphRun(const Run& run) const {
    // Over the cell's own arrays, which outlive the drawing.
    QGlyphRun out =
        glyphRunOver(run.font, glyphs.data() + run.first, positions.data() + run.first, run.count);
    out.setFlags(run.flags);
    return out;
}

void CellTextPainter::prefetchFinished(const Tiles& tiles, QPointF at, const Ramp& ramp) const {
    const Tiles::Coverage* c =
        tiles.coverageMadeAt(inSixtyFourths(at.x()).second, inSixtyFourths(at.y()).second);
    if (!c) {
        return;
    }
    if (finishedPixels_) {
        const auto* bytes = reinterpret_cast<const char*>(c->alpha.data());
        for (std::size_t offset = 0; offset < c->alpha.size(); offset += 64) {
            __builtin_prefetch(bytes + offset);
        }
        return;
    }
    for (const Tiles::Coverage::Finished& f : c->finished) {
        if (f.ramp == ramp.serial) {
            const auto* bytes = reinterpret_cast<const char*>(f.pixels.data());
            const std::size_t size = f.pixels.size() * sizeof(QRgb);
            for (std::size_t offset = 0; offset < size; offset += 64) {
                __builtin_prefetch(bytes + offset);
            }
            return;
        }
    }
}

bool CellTextPainter::blendInPlace(QPainter* painter, const PitchGlyphBlitter::Target& pixels,
                                   Tiles& tiles, QPointF at, Ramp& ramp, Canvas& canvas,
                                   Canvas& coverageCanvas) {
    if (ramp.broken) {
        return false;
    }
    // Each covered pixel is made from its coverage and what it holds: the ramp's value on the
    // background, over other ink what the toolkit made of the same before. The first glyphs of
    // a look are painted once to teach the ramp.
    const auto [x, fractionX] = inSixtyFourths(at.x());
    const auto [y, fractionY] = inSixtyFourths(at.y());
    QPoint shift;
    Tiles::Coverage& c =
        tiles.coverageAt(fractionX, fractionY, coverageCanvas, &shift, &blendedBytes_);
    if (!ramp.knows(c.alphas)) {
        QPoint offset;
        tiles.paintedTile(c, tiles.originAt(fractionX, fractionY), ramp, canvas, &offset);
    }
    if (!ramp.knows(c.alphas)) {
        return false;
    }
    ++counters_.blendedInPlace;
    if (!c.box.isEmpty()) {
        const QPoint boxAt = QPoint(x, y) + shift + c.box.topLeft() - QPoint(tiles.pad, tiles.pad);
        blendCovered(painter, pixels, QRect(boxAt, c.box.size()), c, ramp, tiles.runs, at);
    }
    return true;
}

void CellTextPainter::blendCovered(QPainter* painter, const PitchGlyphBlitter::Target& target,
                                   const QRect& box, Tiles::Coverage& covered, Ramp& ramp,
                                   const QList<QGlyphRun>& runs, QPointF at) {
    uchar* const bits = target.bits;
    const qsizetype stride = target.stride;
    const QPoint shift = target.shift;
    // The box moved to the target and cut to its clip, as QRect's & does (inline: a call for
    // each glyph showed).
    const QRect& clip = target.clip;
    const QRect on(QPoint(std::max(box.left() + shift.x(), clip.left()),
                          std::max(box.top() + shift.y(), clip.top())),
                   QPoint(std::min(box.right() + shift.x(), clip.right()),
                          std::min(box.bottom() + shift.y(), clip.bottom())));
    if (on.isEmpty()) {
        return;
    }
    // The target's column and row of the box's first pixel.
    const int firstColumn = box.left() + shift.x();
    const int firstRow = box.top() + shift.y();
    const int width = box.width();
    const std::uint8_t* const coverage = covered.alpha.data();
    const auto coverageAt = [&](int column, int row) -> const std::uint8_t& {
        return coverage[static_cast<std::size_t>((row - firstRow) * width + column - firstColumn)];
    };
    // Where the processor can, the finished pixels are made from the coverage each time: as
    // kept tiles, those of a stream's ideographs in a few pens outgrow the cache. Elsewhere most
    // glyphs with most pens are drawn once: a tile of finished pixels pays from the second time
    // on.
    const QRgb* tile = nullptr;
    // Those of a few screens of ideographs in a few pens (with 2 MiB a stream of mixed scripts
    // drops them every few batches).
    constexpr std::size_t kFinishedBytes = 4u << 20;
    if (finishedBytes_ > kFinishedBytes) {
        dropFinishedTiles();
    }
    if (finishedPixels_) {
        if (ramp.inPlanes != ramp.known) {
            ramp.planes = rampPlanesOf(ramp.value.data());
            ramp.inPlanes = ramp.known;
        }
        if (finishedScratch_.size() < covered.alpha.size()) {
            finishedScratch_.resize(covered.alpha.size()); // grown only: no zeros written each time
        }
        finishedPixels_(coverage, covered.alpha.size(), ramp.planes, finishedScratch_.data());
        tile = finishedScratch_.data();
    } else if (const auto finished = std::find_if(
                   covered.finished.begin(), covered.finished.end(),
                   [&](const Tiles::Coverage::Finished& f) { return f.ramp == ramp.serial; });
               finished == covered.finished.end()) {
        covered.finished.push_back({ramp.serial, {}});
        finishedBytes_ += sizeof(Tiles::Coverage::Finished);
    } else {
        if (finished->pixels.empty()) {
            finished->pixels.resize(covered.alpha.size());
            finishedPixelsFromRamp(coverage, covered.alpha.size(), ramp.value.data(),
                                   finished->pixels.data());
            finishedBytes_ += finished->pixels.capacity() * sizeof(QRgb);
        }
        tile = finished->pixels.data();
    }
    std::vector<std::pair<int, int>>& inked = inkedPixels_;
    inked.clear();
    QRgb* const first = reinterpret_cast<QRgb*>(bits + on.top() * stride) + on.left();
    const qsizetype pixelStride = stride / static_cast<qsizetype>(sizeof(QRgb));
    const std::size_t from = static_cast<std::size_t>(&coverageAt(on.left(), on.top()) - coverage);
    if (tile) {
        tiledRows_(first, pixelStride, tile + from, width, on.width(), on.height(), ramp.fill,
                   on.left(), on.top(), inked);
    } else {
        rampedRows(first, pixelStride, coverage + from, width, on.width(), on.height(),
                   ramp.value.data(), ramp.fill, on.left(), on.top(), inked);
    }
    if (inked.empty()) {
        return;
    }
    const auto pixel = [&](int column, int row) -> QRgb& {
        return reinterpret_cast<QRgb*>(bits + row * stride)[column];
    };
    std::vector<OverPixel>& unknown = overPixels_;
    unknown.clear();
    for (const auto& [column, row] : inked) {
        QRgb& to = pixel(column, row);
        const std::uint8_t a = coverageAt(column, row);
        if (const auto it = ramp.over.find(static_cast<quint64>(to) << 8 | a);
            it != ramp.over.end()) {
            to = it->second;
            ++counters_.blendedOverInk;
        } else {
            unknown.push_back({column, row, to, a});
        }
    }
    if (unknown.empty()) {
        return;
    }
    // The toolkit blends those pixels, clipped to them, and what it made of each is learnt.
    QRegion pixels;
    for (std::size_t i = 0; i < unknown.size();) {
        std::size_t end = i + 1;
        while (end < unknown.size() && unknown[end].row == unknown[i].row &&
               unknown[end].column == unknown[end - 1].column + 1) {
            ++end;
        }
        pixels += QRect(unknown[i].column - shift.x(), unknown[i].row - shift.y(),
                        static_cast<int>(end - i), 1);
        i = end;
    }
    painter->save();
    painter->setClipRegion(pixels, Qt::IntersectClip);
    for (const QGlyphRun& run : runs) {
        painter->drawGlyphRun(at, run);
    }
    painter->restore();
    // Bounded: past it, what was learnt goes and is learnt again.
    constexpr std::size_t kOverKept = 4096; // a screen of CJK learns about a hundred
    counters_.overInkLearnt += unknown.size();
    for (const OverPixel& p : unknown) {
        const QRgb made = pixel(p.column, p.row);
        if (overLearnt_ >= kOverKept) {
            for (const auto& r : ramps_) {
                r->over.clear();
            }
            overLearnt_ = 0;
        }
        const auto [it, added] =
            ramp.over.try_emplace(static_cast<quint64>(p.kept) << 8 | p.coverage, made);
        if (added) {
            ++overLearnt_;
        } else if (it->second != made) {
            ramp.broken = true; // two results for one: it is not the pixel's alone
        }
    }
}

bool CellTextPainter::unkeptTarget(QPainter* painter, const QColor& background, Raster* raster) {
    if (!tiles_ || !background.isValid() || background.alpha() != 255) {
        return false;
    }
    *raster = rasterOf(painter);
    return raster->blends && raster->pixels.bits;
}

bool CellTextPainter::drawUnkept(QPainter* painter, const QRect& textRect, const Measures& m,
                                 const Raster& raster, std::string_view utf8, const QColor& color,
                                 const QColor& background) {
    // A character that is not a grapheme of its own, of a script drawn side by side, leaves the
    // line to the shaped path before anything is drawn, told first by the characters alone: one
    // among the columns the shaped path takes in (see draw) and the one after them (it could
    // join the last), or past them where the line goes on fitting; so do lines all at the font's
    // pitch.
    const int width = textRect.width();
    const qsizetype budget = graphemesTakenIn(width, m.charWidth);
    qsizetype columns = 0;
    bool atPitch = true;
    const std::array<std::uint8_t, 0x10000>& classes = unitClasses();
    const auto composableAt = [&](std::size_t& at) {
        const int c = bmpCharacterAt(utf8, at);
        const std::uint8_t kind = c < 0 ? 0 : classes[static_cast<std::size_t>(c)];
        if (!(kind & kWalkable)) {
            return -1;
        }
        columns += kind & kWideUnit ? 2 : 1;
        atPitch = atPitch && c < kPitchTableEnd && !m.pitchGlyphs.empty() &&
                  m.pitchGlyphs[static_cast<std::size_t>(c)] != 0;
        return c;
    };
    for (std::size_t next = 0, last = 0; next < utf8.size() && last < 2;) {
        last += columns >= budget ? 1 : 0;
        if (composableAt(next) < 0) {
            return false;
        }
    }
    if (atPitch) {
        return false;
    }
    std::vector<Placed>& placed = placed_;
    placed.clear();
    qreal x = 0;
    std::size_t at = 0;
    while (at < utf8.size() && x <= width) {
        const int c = composableAt(at);
        if (c < 0) {
            return false;
        }
        // Blanks go with the grapheme before them, as in composePlaced().
        int blanks = 0;
        for (; at < utf8.size() && utf8[at] == ' '; ++at) {
            ++blanks;
        }
        const Piece& piece = pieceFor(m, static_cast<char16_t>(c), blanks);
        placed.push_back({&piece, x, 0});
        x += piece.advance;
    }
    // The character after the last one walked could join it.
    if (std::size_t next = at; next < utf8.size() && composableAt(next) < 0) {
        return false;
    }
    if (x > width || at < utf8.size()) {
        elide(m, placed, width);
    }
    return drawPlacedLine(painter, textRect, m, raster, color, background);
}

bool CellTextPainter::drawPlacedLine(QPainter* painter, const QRect& textRect, const Measures& m,
                                     const Raster& raster, const QColor& color,
                                     const QColor& background) {
    const std::vector<Placed>& placed = placed_;
    const auto [ascent, descent] = extentOf(m, placed);
    PitchGlyphBlitter::Target pixels = raster.pixels;
    pixels.clip &= textRect.translated(pixels.shift); // as the shaped path clips to the cell
    const QRgb pen = color.rgba();
    Ramp& ramp = rampFor(pen, background.rgba(), pixels.format, painter->renderHints());
    if (ramp.broken) {
        return false;
    }
    if (blendedBytes_ > kBlendedBytes) {
        dropBlendedTiles();
    }
    Canvas& canvas = canvasFor(pixels.format);
    Canvas& coverageCanvas = canvasFor(QImage::Format_ARGB32_Premultiplied);
    const QPointF origin = lineOrigin(textRect, ascent + descent);
    const auto lineTopOf = [&](const Placed& p) {
        return origin + QPointF(p.x, ascent - p.piece->ascent);
    };
    painter->setPen(color);
    // What the toolkit draws goes no further than the cell, as for a shaped line.
    const auto drawnByToolkit = [&](const auto& draw) {
        painter->save();
        painter->setClipRect(textRect, Qt::IntersectClip);
        draw();
        painter->restore();
    };
    // Left to right, as the toolkit draws a line: the glyphs of one font between blended
    // graphemes in one run.
    QRawFont font;
    std::vector<quint32>& glyphs = runGlyphs_;
    std::vector<QPointF>& positions = runPositions_;
    glyphs.clear();
    positions.clear();
    const auto drawRun = [&] {
        if (glyphs.empty()) {
            return;
        }
        if (blitterOf(m, font).drawPlaced(pixels, origin.toPoint(), glyphs.data(), positions.data(),
                                          glyphs.size(), pen, background.rgba(),
                                          painter->renderHints())) {
            ++counters_.blittedRuns;
        } else {
            const QGlyphRun run =
                glyphRunOver(font, glyphs.data(), positions.data(), glyphs.size());
            drawnByToolkit([&] { painter->drawGlyphRun(origin, run); });
        }
        glyphs.clear();
        positions.clear();
    };
    for (const Placed& p : placed) {
        const Piece& piece = *p.piece;
        if (piece.tiles && !piece.tiles->blended) {
            // Colour glyphs: their tile where a shaped line puts it, clipped to the cell only
            // where it reaches past it.
            drawRun();
            QPoint to;
            const QImage& tile = piece.tiles->colourTileFor(lineTopOf(p), &to);
            if (textRect.contains(QRect(to, tile.size()))) {
                painter->drawImage(to, tile);
            } else {
                drawnByToolkit([&] { painter->drawImage(to, tile); });
            }
            continue;
        }
        if (piece.tiles) {
            drawRun();
            const QPointF lineTop = lineTopOf(p);
            if (!blendInPlace(painter, pixels, *piece.tiles, lineTop, ramp, canvas,
                              coverageCanvas)) {
                drawnByToolkit([&] {
                    for (const QGlyphRun& run : piece.tiles->runs) {
                        painter->drawGlyphRun(lineTop, run);
                    }
                });
            }
            continue;
        }
        for (const Piece::Glyphs& run : piece.glyphs) {
            if (!(run.font == font)) {
                drawRun();
                font = run.font;
            }
            appendPlaced(piece, run, p.x, ascent, glyphs, positions);
        }
    }
    drawRun();
    return true;
}

bool CellTextPainter::drawCounted(QPainter* painter, const QRect& textRect, const Measures& m,
                                  std::string_view utf8, const QColor& color,
                                  const QColor& background) {
    if (m.countedGlyphs.empty()) {
        return false;
    }
    // The graphemes the shaped path takes (see draw): all that fit and a margin.
    const qsizetype budget = graphemesTakenIn(textRect.width(), m.charWidth);
    const quint32 blank = m.countedGlyphs[u' '];
    std::vector<quint32>& glyphs = countedGlyphs_;
    glyphs.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    qsizetype graphemes = 0;
    bool clipped = false;
    for (std::size_t i = 0; i < size;) {
        if (graphemes == budget) {
            clipped = true;
            break;
        }
        char32_t c = bytes[i];
        if (c < 0x80) {
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
            c = ((c & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            i += 2;
        } else {
            return false; // three bytes or more: beyond the table
        }
        ++graphemes;
        // Blanks as withBlanks makes them: a tab to the next stop of four, a line break as one.
        if (c == U'\t') {
            do {
                glyphs.push_back(blank);
            } while (glyphs.size() % 4 != 0);
        } else if (c == U'\r' || c == U'\n') {
            glyphs.push_back(blank);
            if (c == U'\r' && i < size && bytes[i] == '\n') {
                glyphs.push_back(blank); // CR LF is one grapheme
                ++i;
            }
        } else if (c >= kPitchTableEnd || m.countedGlyphs[c] == 0) {
            return false;
        } else {
            glyphs.push_back(m.countedGlyphs[c]);
        }
    }
    // As fixedPitchRun places them.
    const auto columns = static_cast<qsizetype>(glyphs.size());
    const int width = textRect.width();
    const auto fits = static_cast<qsizetype>(width / m.pitch);
    const bool ellipsis = clipped || columns > fits;
    if (ellipsis && m.ellipsisGlyph == 0) {
        return false;
    }
    if (ellipsis) {
        glyphs.resize(static_cast<std::size_t>(
            std::max<qsizetype>(0, static_cast<qsizetype>((width - m.pitch) / m.pitch))));
        glyphs.push_back(m.ellipsisGlyph);
    }
    while (m.pitchPositions.size() < glyphs.size()) {
        m.pitchPositions.emplace_back(static_cast<double>(m.pitchPositions.size()) * m.pitch,
                                      m.ascent);
    }
    const QPoint origin = lineOrigin(textRect, m.height).toPoint();
    // On a window's pixels, filled with the background: written there by the blitter.
    if (tiles_ && background.isValid() && background.alpha() == 255) {
        if (const Raster r = rasterOf(painter); r.pixels.bits) {
            if (m.blitterFor().draw(r.pixels, origin, glyphs.data(), glyphs.size(), color.rgba(),
                                    background.rgba(), painter->renderHints())) {
                ++counters_.blitted;
                return true;
            }
        }
    }
    const QGlyphRun run =
        glyphRunOver(m.rawFont, glyphs.data(), m.pitchPositions.data(), glyphs.size());
    if (painter->pen().style() != Qt::SolidLine || painter->pen().color() != color ||
        painter->pen().brush().style() != Qt::SolidPattern) {
        painter->setPen(color);
    }
    painter->drawGlyphRun(origin, run);
    return true;
}

std::shared_ptr<CellTextPainter::Shaped>
CellTextPainter::shapeText(const Measures& m, const QString& original, int width, bool moreFollows,
                           bool* fitsWhole, bool* placedOnly, const Boundaries* found) const {
    const QString text = withBlanks(original);
    if (auto run = fixedPitchRun(m, text, width, moreFollows)) {
        *fitsWhole = false; // never with a clip: the budget exceeds what fits at the pitch
        return run;
    }
    if (isComposable(text)) {
        // The boundaries found in the text before blanks were made of its tabs and breaks are
        // not its own.
        composePlaced(m, text, width, moreFollows, fitsWhole,
                      text.isSharedWith(original) ? found : nullptr);
        if (placedOnly) {
            *placedOnly = true;
            return nullptr;
        }
        return shapedFromPlaced(m);
    }
    if (auto words = composedByWords(m, text, width, moreFollows)) {
        *fitsWhole = true;
        return words;
    }
    return laidOut(m, text, width, fitsWhole);
}

const CellTextPainter::Piece& CellTextPainter::pieceFor(const Measures& m,
                                                        QStringView grapheme) const {
    // A short grapheme (a character and the blanks after it, mostly) is found by a number of
    // its font slot and units, in a table of the latest such.
    if (grapheme.size() > 3 || grapheme.isEmpty()) {
        return shapedPiece(m, grapheme);
    }
    std::uint64_t key = recentKey(m, static_cast<std::size_t>(grapheme.size()));
    for (qsizetype i = 0; i < grapheme.size(); ++i) {
        key |= static_cast<std::uint64_t>(grapheme[i].unicode()) << (16 * i);
    }
    return recentPiece(m, key, grapheme);
}

const CellTextPainter::Piece& CellTextPainter::pieceFor(const Measures& m, char16_t c,
                                                        int blanks) const {
    if (blanks > 2) {
        graphemeUnits_.resize(0);
        graphemeUnits_.append(QChar(c));
        graphemeUnits_.resize(1 + blanks, QLatin1Char(' '));
        return shapedPiece(m, graphemeUnits_);
    }
    std::uint64_t key = recentKey(m, static_cast<std::size_t>(1 + blanks)) | c;
    for (int i = 1; i <= blanks; ++i) {
        key |= std::uint64_t{u' '} << (16 * i);
    }
    const char16_t units[3] = {c, u' ', u' '};
    return recentPiece(m, key, QStringView(units, 1 + blanks));
}

std::uint64_t CellTextPainter::recentKey(const Measures& m, std::size_t size) {
    return static_cast<std::uint64_t>(m.slot & 0x3FFF) << 50 | std::uint64_t{size} << 48;
}

const CellTextPainter::Piece& CellTextPainter::recentPiece(const Measures& m, std::uint64_t key,
                                                           QStringView grapheme) const {
    if (recentPieces_.empty()) {
        recentPieces_.resize(kRecentPieces);
    }
    RecentPiece& recent = recentPieces_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentPiecesBits)];
    if (recent.key != key) {
        recent = {key, &shapedPiece(m, grapheme)};
    }
    return *recent.piece;
}

const CellTextPainter::Piece& CellTextPainter::shapedPiece(const Measures& m,
                                                           QStringView graphemeView) const {
    // Looked up in a kept string: no allocation for the graphemes already shaped.
    QString& key = pieceKey_;
    key.resize(0);
    key.append(QChar(static_cast<char16_t>(m.slot & 0xFFFF)));
    key.append(graphemeView);
    if (const auto it = pieces_.find(key); it != pieces_.end()) {
        return it->second;
    }
    // Two generations, as for the shaped cells: dropping them all at once would shape every
    // grapheme on screen again in one repaint.
    if (pieces_.size() >= kPiecesKept) {
        oldPieces_ = std::move(pieces_);
        pieces_.clear();
        recentPieces_.assign(recentPieces_.size(), RecentPiece{}); // some were in the old ones
    }
    if (const auto it = oldPieces_.find(key); it != oldPieces_.end()) {
        return pieces_.insert(oldPieces_.extract(it)).position->second;
    }
    const QString grapheme = graphemeView.toString();
    Piece piece;
    QTextLayout layout(grapheme, m.font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    const QTextLine line = layOutOnOneLine(layout, option);
    if (line.isValid()) {
        const QList<QGlyphRun> runs = line.glyphRuns();
        piece.advance = line.horizontalAdvance();
        qsizetype ink = grapheme.size();
        while (ink > 0 && grapheme[ink - 1] == QLatin1Char(' ')) {
            --ink;
        }
        piece.inkAdvance =
            ink == grapheme.size() ? piece.advance : line.cursorToX(static_cast<int>(ink));
        piece.ascent = line.ascent();
        piece.descent = line.descent();
        // Where the glyphs may have ink: their boxes and a pixel for the fraction and the
        // smoothing of the edges.
        piece.inkLeft = piece.advance;
        piece.inkRight = 0;
        // Blended from tiles when all its glyphs with ink come from one such font.
        std::shared_ptr<const Placement> placement;
        bool colour = false;
        bool inkedInBitmapsOnly = true; // every glyph with ink from a font of colour bitmaps
        bool inkFromTile = false;
        // Colour tiles share fractions when the glyphs with ink all come from one font.
        std::shared_ptr<const Placement> colourPlacement;
        QRawFont inkedFont;
        bool oneInkedFont = true;
        int inkedGlyphs = 0; // of those with outlines
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            const FontKind kind = fontKind(raw, runs);
            colour = colour || kind.colour;
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            const qsizetype count = std::min(indexes.size(), at.size());
            piece.glyphs.push_back({raw,
                                    std::vector<quint32>(indexes.begin(), indexes.begin() + count),
                                    std::vector<QPointF>(at.begin(), at.begin() + count)});
            // The boxes of colour bitmaps cost a decoding each: their ink is read off the tile.
            const bool fromTile = tiles_ && kind.bitmapsOnly;
            inkFromTile = inkFromTile || fromTile;
            bool inked = fromTile;
            for (qsizetype i = 0; !fromTile && i < indexes.size() && i < at.size(); ++i) {
                const QRectF box = raw.boundingRect(indexes[i]);
                if (!box.isEmpty()) {
                    inked = true;
                    ++inkedGlyphs;
                    piece.inkLeft = std::min(piece.inkLeft, at[i].x() + box.left() - 1);
                    piece.inkRight = std::max(piece.inkRight, at[i].x() + box.right() + 1);
                }
            }
            inkedInBitmapsOnly = inkedInBitmapsOnly && (!inked || kind.bitmapsOnly);
            if (inked && !inkedFont.isValid()) {
                inkedFont = raw;
                colourPlacement = kind.colourPlacement;
                placement = kind.placement;
            } else if (inked && !(raw == inkedFont)) {
                oneInkedFont = false;
            }
        }
        // Blanks of another font after the glyphs (a word's last ideograph and the blank of the
        // log font) draw nothing: the ink's font alone tells how the grapheme blends.
        if (!oneInkedFont) {
            placement = nullptr;
        }
        // Tiles are painted with room around the line for glyphs that overhang it.
        const int pad = std::max(4, m.height / 2);
        const QSize size(static_cast<int>(std::ceil(piece.advance)) + 2 * pad,
                         static_cast<int>(std::ceil(piece.ascent + piece.descent)) + 2 * pad);
        const auto tilesOf = [&] {
            auto tiles = std::make_shared<Tiles>();
            tiles->runs = runs;
            tiles->pad = pad;
            tiles->size = size;
            return tiles;
        };
        // Glyphs that come out the same whatever the pen keep their own colours.
        const QPointF origin(pad, pad);
        const QImage dark =
            tiles_ && colour ? paintedRuns(runs, size, origin, Qt::black) : QImage();
        const QRect darkInk = dark.isNull() ? QRect() : inkBox(dark, dark.rect(), 0);
        if (inkFromTile && !darkInk.isEmpty()) {
            piece.inkLeft = std::min<qreal>(piece.inkLeft, darkInk.left() - pad - 1);
            piece.inkRight = std::max<qreal>(piece.inkRight, darkInk.right() - pad + 2);
        }
        // Painted with another pen to tell, unless the fonts say so.
        if (!darkInk.isEmpty() &&
            (inkedInBitmapsOnly || dark == paintedRuns(runs, size, origin, Qt::white))) {
            auto tiles = tilesOf();
            tiles->byFraction.emplace(0, dark);
            if (oneInkedFont) {
                tiles->colourPlacement = std::move(colourPlacement);
            }
            piece.tiles = std::move(tiles);
        } else if (tiles_ && placement && inkedGlyphs == 1) {
            // One glyph with ink (blanks after it have none): glyphs over each other would
            // blend one over the other, not as their coverage together.
            auto tiles = tilesOf();
            tiles->blended = std::move(placement);
            tiles->inkLeft = piece.inkLeft;
            tiles->inkRight = piece.inkRight;
            piece.tiles = std::move(tiles);
        }
    }
    return pieces_.emplace(key, std::move(piece)).first->second;
}

void CellTextPainter::composePlaced(const Measures& m, const QString& text, int width,
                                    bool moreFollows, bool* fitsWhole,
                                    const Boundaries* found) const {
    // Each grapheme is shaped once per font and kept; a line is its graphemes side by side.
    std::vector<Placed>& placed = placed_;
    placed.clear();
    GraphemeWalk graphemes(text);
    std::size_t nextFound = 0;
    // The first boundary after start: of those found before, or walked to.
    const auto boundaryAfter = [&](qsizetype start) -> qsizetype {
        if (!found) {
            graphemes.setPosition(start);
            return graphemes.toNextBoundary();
        }
        while (nextFound < found->size() && (*found)[nextFound] <= start) {
            ++nextFound;
        }
        return nextFound < found->size() && (*found)[nextFound] <= text.size() ? (*found)[nextFound]
                                                                               : -1;
    };
    qreal x = 0;
    for (qsizetype start = 0, end = 0; start < text.size() && x <= width; start = end) {
        end = boundaryAfter(start);
        if (end < 0) {
            end = text.size();
        }
        // Blanks go with the grapheme before them: shaped together, they take its font, as
        // in a line shaped whole.
        while (end < text.size() && text[end] == QLatin1Char(' ')) {
            ++end;
        }
        const Piece& piece = pieceFor(m, QStringView(text).mid(start, end - start));
        placed.push_back({&piece, x, end});
        x += piece.advance;
    }
    *fitsWhole = x <= width && (placed.empty() ? text.isEmpty() : placed.back().end == text.size());
    if (!*fitsWhole || moreFollows) {
        elide(m, placed, width);
    }
}

std::shared_ptr<CellTextPainter::Shaped>
CellTextPainter::shapedFromPlaced(const Measures& m) const {
    const std::vector<Placed>& placed = placed_;
    const auto [ascent, descent] = extentOf(m, placed);
    auto shaped = std::make_shared<Shaped>();
    shaped->lineHeight = ascent + descent;
    shaped->clip = true;
    shaped->glyphs.reserve(placed.size());
    shaped->positions.reserve(placed.size());
    QRawFont font; // of the run being made
    // Glyphs are drawn left to right, as the toolkit draws a line; a blended tile knows where
    // the ink of the glyphs drawn before it may be (tiles of blended graphemes are checked
    // against each other as they are drawn). Glyphs drawn after it blend over its pixels, the
    // toolkit's own, as they would over the toolkit drawing it.
    const auto inked = [](const Piece& piece) { return piece.inkRight > piece.inkLeft; };
    qreal reachRight = 0; // the most any ink lies beyond a grapheme's start
    for (const Placed& p : placed) {
        if (inked(*p.piece)) {
            reachRight = std::max(reachRight, p.piece->inkRight);
        }
    }
    shaped->tiled.reserve(static_cast<std::size_t>(std::count_if(
        placed.begin(), placed.end(), [](const Placed& p) { return p.piece->tiles != nullptr; })));
    for (std::size_t n = 0; n < placed.size(); ++n) {
        const Placed& p = placed[n];
        if (p.piece->tiles) {
            endRun(*shaped, font);
            Tiled t{
                p.piece->tiles, QPointF(p.x, ascent - p.piece->ascent), shaped->runs.size(), {}};
            if (p.piece->tiles->blended) {
                const qreal left = p.x + p.piece->inkLeft;
                const qreal right = p.x + p.piece->inkRight;
                auto note = [&](const Placed& other) {
                    const Piece& o = *other.piece;
                    if (!(o.tiles && o.tiles->blended) && inked(o) && other.x + o.inkLeft < right &&
                        other.x + o.inkRight > left) {
                        t.near.emplace_back(other.x + o.inkLeft, other.x + o.inkRight);
                    }
                };
                for (std::size_t j = n; j-- > 0 && placed[j].x + reachRight > left;) {
                    note(placed[j]);
                }
            }
            shaped->tiled.push_back(std::move(t));
            continue;
        }
        addGlyphs(*shaped, *p.piece, p.x, ascent, font);
    }
    endRun(*shaped, font);
    return shaped;
}

void CellTextPainter::elide(const Measures& m, std::vector<Placed>& placed, int width) const {
    // The longest start that leaves room for the ellipsis, then the ellipsis.
    const Piece& ellipsis = pieceFor(m, QStringView(&kEllipsis, 1));
    const qreal room = width - ellipsis.advance;
    qreal at = 0;
    while (!placed.empty()) {
        const Placed& last = placed.back();
        if (last.x + last.piece->advance <= room) {
            at = last.x + last.piece->advance;
            break;
        }
        if (last.x + last.piece->inkAdvance <= room) {
            at = last.x + last.piece->inkAdvance; // its blanks give way to the ellipsis
            break;
        }
        placed.pop_back();
    }
    placed.push_back({&ellipsis, at, 0});
}

std::pair<qreal, qreal> CellTextPainter::extentOf(const Measures& m,
                                                  const std::vector<Placed>& placed) {
    qreal ascent = m.ascent;
    qreal descent = m.height - m.ascent;
    for (const Placed& p : placed) {
        ascent = std::max(ascent, p.piece->ascent);
        descent = std::max(descent, p.piece->descent);
    }
    return {ascent, descent};
}

void CellTextPainter::addGlyphs(Shaped& shaped, const Piece& piece, qreal x, qreal ascent,
                                QRawFont& font) {
    for (const Piece::Glyphs& run : piece.glyphs) {
        if (!(run.font == font)) {
            endRun(shaped, font);
            font = run.font;
        }
        appendPlaced(piece, run, x, ascent, shaped.glyphs, shaped.positions);
    }
}

void CellTextPainter::appendPlaced(const Piece& piece, const Piece::Glyphs& run, qreal x,
                                   qreal ascent, std::vector<quint32>& glyphs,
                                   std::vector<QPointF>& positions) {
    glyphs.insert(glyphs.end(), run.indexes.begin(), run.indexes.end());
    for (const QPointF& at : run.positions) {
        positions.emplace_back(x + at.x(), at.y() - piece.ascent + ascent);
    }
}

void CellTextPainter::endRun(Shaped& shaped, const QRawFont& font) {
    const std::size_t first =
        shaped.runs.empty() ? 0 : shaped.runs.back().first + shaped.runs.back().count;
    if (shaped.glyphs.size() > first) {
        shaped.runs.push_back({font, first, shaped.glyphs.size() - first, {}});
    }
}

std::shared_ptr<CellTextPainter::Shaped> CellTextPainter::fixedPitchRun(const Measures& m,
                                                                        const QString& text,
                                                                        int width,
                                                                        bool moreFollows) const {
    if (m.pitchGlyphs.empty()) {
        return nullptr;
    }
    for (const QChar c : text) {
        if (c.unicode() >= kPitchTableEnd || m.pitchGlyphs[c.unicode()] == 0) {
            return nullptr;
        }
    }
    const auto fits = static_cast<qsizetype>(width / m.pitch);
    const bool ellipsis = moreFollows || text.size() > fits;
    if (ellipsis && m.ellipsisGlyph == 0) {
        return nullptr;
    }
    const qsizetype kept =
        ellipsis ? std::max<qsizetype>(0, static_cast<qsizetype>((width - m.pitch) / m.pitch))
                 : text.size();
    auto shaped = std::make_shared<Shaped>();
    const auto count = static_cast<std::size_t>(kept + (ellipsis ? 1 : 0));
    shaped->glyphs.resize(count);
    shaped->positions.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        shaped->glyphs[i] = static_cast<qsizetype>(i) < kept
                                ? m.pitchGlyphs[text[static_cast<qsizetype>(i)].unicode()]
                                : m.ellipsisGlyph;
        shaped->positions[i] = QPointF(static_cast<double>(i) * m.pitch, m.ascent);
    }
    shaped->runs.push_back({m.rawFont, 0, count, {}});
    shaped->lineHeight = m.height;
    return shaped;
}

namespace {

enum class WordDirection { None, LeftToRight, RightToLeft };

// The direction a word takes in a left-to-right line, told only where the bidirectional rules
// settle it from the word alone and the strong direction before it: letters of one direction,
// marks on them, and (in left-to-right words) digits and punctuation after a letter, or digits
// after left-to-right text. None for any other word.
WordDirection directionOf(QStringView word, bool leftToRightBefore) {
    bool rightToLeft = false;
    bool seenLetter = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() &&
            QChar::isLowSurrogate(word[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(word[i].unicode(), word[i + 1].unicode());
            ++i;
        }
        const QChar::Direction d = QChar::direction(c);
        if (i == 0) {
            rightToLeft = d == QChar::DirR || d == QChar::DirAL;
        }
        if (rightToLeft) {
            if (d != QChar::DirR && d != QChar::DirAL && d != QChar::DirNSM) {
                return WordDirection::None;
            }
            continue;
        }
        if (d == QChar::DirL) {
            seenLetter = true;
        } else if (d == QChar::DirEN) {
            if (!seenLetter && !leftToRightBefore) {
                return WordDirection::None; // after right-to-left text: a run of their own
            }
        } else if (d == QChar::DirES || d == QChar::DirET || d == QChar::DirCS ||
                   d == QChar::DirON || d == QChar::DirNSM) {
            if (!seenLetter) {
                return WordDirection::None;
            }
        } else {
            return WordDirection::None;
        }
    }
    return rightToLeft  ? WordDirection::RightToLeft
           : seenLetter ? WordDirection::LeftToRight
                        : WordDirection::None;
}

} // namespace

std::vector<std::tuple<qreal, qreal, quint32, QString>>
CellTextPainter::inkedGlyphs(const Shaped& shaped) {
    std::vector<std::tuple<qreal, qreal, quint32, QString>> out;
    for (const Run& run : shaped.runs) {
        const QString font = run.font.familyName() + QLatin1Char(' ') + run.font.styleName() +
                             QLatin1Char(' ') + QString::number(run.font.pixelSize());
        for (std::size_t i = run.first; i < run.first + run.count; ++i) {
            if (!run.font.boundingRect(shaped.glyphs[i]).isEmpty()) {
                out.emplace_back(shaped.positions[i].x(), shaped.positions[i].y(), shaped.glyphs[i],
                                 font);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<CellTextPainter::Shaped> CellTextPainter::composedByWords(const Measures& m,
                                                                          const QString& text,
                                                                          int width,
                                                                          bool moreFollows) const {
    // Cut or too long lines elide as the toolkit lays them out whole.
    if (moreFollows || direction_ != Qt::LeftToRight || m.wordLinesRefused || !composeWords_) {
        return nullptr;
    }
    auto shaped = wordsInOrder(m, text, width);
    if (!shaped || m.wordLinesChecked >= kWordLinesChecked) {
        return shaped;
    }
    // The font's first lines are laid out whole too: a difference refuses the font's.
    bool fits = false;
    auto whole = laidOut(m, text, width, &fits);
    if (!fits || whole->lineHeight != shaped->lineHeight ||
        inkedGlyphs(*whole) != inkedGlyphs(*shaped)) {
        m.wordLinesRefused = true;
        return nullptr;
    }
    ++m.wordLinesChecked;
    return shaped;
}

std::shared_ptr<CellTextPainter::Shaped>
CellTextPainter::wordsInOrder(const Measures& m, const QString& text, int width) const {
    // Words and the blanks after each, in the text's order; a line that starts with blanks, or
    // has no right-to-left word, is laid out whole.
    std::vector<Word>& words = lineWords_;
    words.clear();
    bool leftToRightBefore = true;
    bool anyRightToLeft = false;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && text[end] != QLatin1Char(' ')) {
            ++end;
        }
        qsizetype after = end;
        while (after < text.size() && text[after] == QLatin1Char(' ')) {
            ++after;
        }
        const WordDirection d = directionOf(QStringView(text).mid(at, end - at), leftToRightBefore);
        if (d == WordDirection::None) {
            return nullptr;
        }
        words.push_back({at, end - at, after - end, d == WordDirection::RightToLeft});
        leftToRightBefore = d == WordDirection::LeftToRight;
        anyRightToLeft = anyRightToLeft || d == WordDirection::RightToLeft;
        at = after;
    }
    if (!anyRightToLeft) {
        return nullptr;
    }
    const QStringView view(text);
    // A left-to-right word is one piece with its blanks. A right-to-left one is shaped alone;
    // its blanks, shaped with it for their font, go before it when the next word is right to
    // left too (the run is drawn from its end), else after the run.
    std::vector<Placed>& placed = placed_;
    placed.clear();
    qreal x = 0;
    qreal ascent = 0, descent = 0;
    auto place = [&](const Piece& piece) {
        if (piece.tiles) {
            return false; // glyphs drawn from tiles: the graphemes' path
        }
        placed.push_back({&piece, x, 0});
        ascent = std::max(ascent, piece.ascent);
        descent = std::max(descent, piece.descent);
        return true;
    };
    for (std::size_t i = 0; i < words.size();) {
        const Word& w = words[i];
        if (!w.rightToLeft) {
            const Piece& piece = pieceFor(m, view.mid(w.start, w.length + w.blanks));
            if (!place(piece)) {
                return nullptr;
            }
            x += piece.advance;
            ++i;
            continue;
        }
        // A run of right-to-left words, each but the last with blanks after it: drawn from its
        // last word to its first.
        std::size_t end = i + 1;
        while (end < words.size() && words[end].rightToLeft && words[end - 1].blanks > 0) {
            ++end;
        }
        const auto blanksAfter = [&](const Word& v, const Piece& word) {
            return v.blanks == 0
                       ? 0
                       : pieceFor(m, view.mid(v.start, v.length + v.blanks)).advance - word.advance;
        };
        for (std::size_t k = end; k-- > i;) {
            const Word& v = words[k];
            const Piece& word = pieceFor(m, view.mid(v.start, v.length));
            if (k + 1 < end) {
                x += blanksAfter(v, word);
            }
            if (!place(word)) {
                return nullptr;
            }
            x += word.advance;
        }
        const Word& last = words[end - 1];
        x += blanksAfter(last, pieceFor(m, view.mid(last.start, last.length)));
        i = end;
    }
    if (x > width) {
        return nullptr;
    }
    auto shaped = std::make_shared<Shaped>();
    shaped->lineHeight = std::ceil(ascent + descent); // as the toolkit's line is high
    shaped->clip = true;
    shaped->byWords = true;
    QRawFont font; // of the run being made
    for (const Placed& p : placed) {
        addGlyphs(*shaped, *p.piece, p.x, ascent, font);
    }
    endRun(*shaped, font);
    return shaped;
}

std::shared_ptr<CellTextPainter::Shaped>
CellTextPainter::laidOut(const Measures& m, QString text, int width, bool* fitsWhole) const {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction_);
    // Lays shown out on one line; its glyphs go into shaped.
    auto layOut = [&](QTextLayout& layout, Shaped& shaped) {
        const QTextLine line = layOutOnOneLine(layout, option);
        if (line.isValid()) {
            for (const QGlyphRun& run : line.glyphRuns()) {
                shaped.addRun(run.rawFont(), run.glyphIndexes(), run.positions(), run.flags());
            }
            shaped.lineHeight = line.height();
        }
        shaped.clip = true;
        return line;
    };
    auto shaped = std::make_shared<Shaped>();
    QTextLayout layout(text, m.font);
    const QTextLine line = layOut(layout, *shaped);
    *fitsWhole = !line.isValid() || line.naturalTextWidth() <= width;
    if (*fitsWhole) {
        return shaped; // the whole text, or a cut the caller widens
    }
    bool rightToLeft = direction_ != Qt::LeftToRight;
    for (qsizetype i = 0; i < text.size() && !rightToLeft; ++i) {
        const QChar::Direction d = text[i].direction();
        rightToLeft = d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE ||
                      d == QChar::DirRLO || d == QChar::DirRLI;
    }
    QString shown;
    if (rightToLeft) {
        shown = QFontMetrics(m.font).elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
    } else {
        // Left to right: the cut is read off the line already shaped, at the last grapheme
        // boundary that leaves room for the ellipsis.
        const qreal room = width - m.ellipsisWidth;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        int cut = line.xToCursor(std::max<qreal>(room, 0), QTextLine::CursorOnCharacter);
        graphemes.setPosition(cut);
        if (!graphemes.isAtBoundary()) {
            cut = static_cast<int>(graphemes.toPreviousBoundary());
        }
        while (cut > 0 && line.cursorToX(cut) > room) {
            graphemes.setPosition(cut);
            cut = static_cast<int>(graphemes.toPreviousBoundary());
        }
        shown = text.left(std::max(cut, 0)) + kEllipsis;
    }
    auto elided = std::make_shared<Shaped>();
    QTextLayout elidedLayout(shown, m.font);
    layOut(elidedLayout, *elided);
    return elided;
}

} // namespace driftwell::ui
