#include "ui/pitch_glyph_blitter.h"

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRIFTWELL_HAS_AVX2_BLIT 1
#endif

namespace driftwell::ui {

namespace {

constexpr std::size_t kPage = 16; // glyphs a page of masks or tiles holds
// Larger fonts are left to the toolkit: their boxes outgrow the masks' byte sizes.
constexpr qreal kLargestPixelSize = 60;
// Pens and backgrounds kept (levels, selection, themes), and what their tiles may take.
constexpr std::size_t kLooksKept = 32;
// Beyond it, every tile goes and is made again as glyphs are drawn again (a stream of mixed
// scripts went past 1 MiB every few dozen batches, and making them again cost more).
constexpr std::size_t kTileBytesKept = 2u << 20;
// Beyond it (a font of many glyphs, drawn at length), the coverages go too.
constexpr std::size_t kCoverageBytesKept = 4u << 20;

// The toolkit's multiplication of each channel of x by a / 255, rounded.
inline QRgb byteMul(QRgb x, std::uint32_t a) {
    constexpr std::uint64_t kMask = 0x00ff00ff00ff00ffULL;
    std::uint64_t t = ((std::uint64_t{x} | (std::uint64_t{x} << 24)) & kMask) * a;
    t = (t + ((t >> 8) & kMask) + 0x0080008000800080ULL) >> 8;
    t &= kMask;
    return static_cast<QRgb>(t) | static_cast<QRgb>(t >> 24);
}

// What the toolkit makes of a pixel when a pen (premultiplied) covers it by coverage / 255.
inline QRgb blendOver(QRgb pixel, QRgb pen, std::uint32_t coverage) {
    const QRgb s = byteMul(pen, coverage);
    return s + byteMul(pixel, qAlpha(~s));
}

inline void blendPixel(QRgb& pixel, QRgb tile, std::uint8_t coverage, QRgb background, QRgb pen) {
    if (coverage != 0) {
        pixel = pixel == background ? tile : blendOver(pixel, pen, coverage);
    }
}

// Where the pixels of a row are still the background, the glyph's tile; elsewhere each covered
// pixel blended.
inline void blendPixels(QRgb* pixels, const QRgb* tile, const std::uint8_t* coverage, int from,
                        int to, QRgb background, QRgb pen) {
    for (int k = from; k < to; ++k) {
        blendPixel(pixels[k], tile[k], coverage[k], background, pen);
    }
}

// The rows of a glyph's box with no tile: each covered pixel from the ramp where it is still the
// background, blended elsewhere.
void coverageRows(QRgb* pixels, qsizetype stride, const std::uint8_t* coverage, int coverageWidth,
                  int count, int rows, const std::array<QRgb, 256>& ramp, QRgb background,
                  QRgb pen) {
    for (int y = 0; y < rows; ++y, pixels += stride, coverage += coverageWidth) {
        for (int k = 0; k < count; ++k) {
            blendPixel(pixels[k], ramp[coverage[k]], coverage[k], background, pen);
        }
    }
}

// The rows of one glyph's box: count pixels of each, stride pixels apart in the image and
// tileWidth in the tile.
using GlyphRows = void (*)(QRgb* pixels, qsizetype stride, const QRgb* tile,
                           const std::uint8_t* coverage, int tileWidth, int count, int rows,
                           QRgb background, QRgb pen);

void glyphRowsPortable(QRgb* pixels, qsizetype stride, const QRgb* tile,
                       const std::uint8_t* coverage, int tileWidth, int count, int rows,
                       QRgb background, QRgb pen) {
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth, coverage += tileWidth) {
        int k = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i fill = _mm_set1_epi32(static_cast<int>(background));
        for (; k + 4 <= count; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + k));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k));
            const __m128i none = _mm_cmpeq_epi32(t, zero);
            const __m128i clean = _mm_cmpeq_epi32(p, fill);
            if (_mm_movemask_epi8(_mm_or_si128(none, clean)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k),
                                 _mm_or_si128(_mm_and_si128(none, p), t));
            } else {
                blendPixels(pixels, tile, coverage, k, k + 4, background, pen);
            }
        }
#endif
        blendPixels(pixels, tile, coverage, k, count, background, pen);
    }
}

#if defined(DRIFTWELL_HAS_AVX2_BLIT)
__attribute__((target("avx2"))) void glyphRowsAvx2(QRgb* pixels, qsizetype stride, const QRgb* tile,
                                                   const std::uint8_t* coverage, int tileWidth,
                                                   int count, int rows, QRgb background, QRgb pen) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(background));
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth, coverage += tileWidth) {
        int k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tile + k));
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + k));
            const __m256i none = _mm256_cmpeq_epi32(t, zero);
            const __m256i clean = _mm256_cmpeq_epi32(p, fill);
            if (_mm256_movemask_epi8(_mm256_or_si256(none, clean)) == -1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + k),
                                    _mm256_or_si256(_mm256_and_si256(none, p), t));
            } else {
                blendPixels(pixels, tile, coverage, k, k + 8, background, pen);
            }
        }
        if (k + 4 <= count) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + k));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k));
            const __m128i none = _mm_cmpeq_epi32(t, _mm256_castsi256_si128(zero));
            const __m128i clean = _mm_cmpeq_epi32(p, _mm256_castsi256_si128(fill));
            if (_mm_movemask_epi8(_mm_or_si128(none, clean)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k),
                                 _mm_or_si128(_mm_and_si128(none, p), t));
            } else {
                blendPixels(pixels, tile, coverage, k, k + 4, background, pen);
            }
            k += 4;
        }
        blendPixels(pixels, tile, coverage, k, count, background, pen);
    }
}
#endif

#if defined(DRIFTWELL_HAS_AVX2_BLIT)
// Sixteen pixels at a time, the lanes past the row's end masked off (nothing is read or
// written there).
__attribute__((target("avx512f"))) void
glyphRowsAvx512(QRgb* pixels, qsizetype stride, const QRgb* tile, const std::uint8_t* coverage,
                int tileWidth, int count, int rows, QRgb background, QRgb pen) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i fill = _mm512_set1_epi32(static_cast<int>(background));
    for (int y = 0; y < rows; ++y, pixels += stride, tile += tileWidth, coverage += tileWidth) {
        for (int k = 0; k < count; k += 16) {
            const int n = std::min(16, count - k);
            const auto lanes = static_cast<__mmask16>((1u << n) - 1u);
            const __m512i t = _mm512_maskz_loadu_epi32(lanes, tile + k);
            const __m512i p = _mm512_maskz_loadu_epi32(lanes, pixels + k);
            const __mmask16 inked = _mm512_mask_cmpneq_epi32_mask(lanes, t, zero);
            const __mmask16 clean = _mm512_cmpeq_epi32_mask(p, fill);
            if ((inked & ~clean & 0xFFFFu) == 0) {
                _mm512_mask_storeu_epi32(pixels + k, inked, t);
            } else {
                blendPixels(pixels, tile, coverage, k, k + n, background, pen);
            }
        }
    }
}
#endif

GlyphRows glyphRowsOf(PitchGlyphBlitter::Rows rows) {
    switch (rows) {
#if defined(DRIFTWELL_HAS_AVX2_BLIT)
    case PitchGlyphBlitter::Rows::Avx512:
        return glyphRowsAvx512;
    case PitchGlyphBlitter::Rows::Avx2:
        return glyphRowsAvx2;
#endif
    default:
        return glyphRowsPortable;
    }
}

// A position in the toolkit's fixed point: 64ths, cut toward zero.
inline qint64 sixtyFourths(qreal position) {
    return static_cast<qint64>(position * 64);
}

QGlyphRun runAt(const QRawFont& font, const QList<quint32>& glyphs,
                const QList<QPointF>& positions) {
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return run;
}

QGlyphRun runOf(const QRawFont& font, const QList<quint32>& glyphs, qreal pitch, int ascent) {
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        positions.append(QPointF(static_cast<qreal>(i) * pitch, ascent));
    }
    return runAt(font, glyphs, positions);
}

} // namespace

struct PitchGlyphBlitter::Look {
    QRgb pen = 0, background = 0;
    QRgb premultiplied = 0; // the pen as the toolkit blends it
    QImage::Format format = QImage::Format_Invalid;
    QPainter::RenderHints hints;
    enum class State { Unchecked, Same, Differs } state = State::Unchecked;
    std::array<QRgb, 256> ramp{}; // the pixel each coverage makes of the background
    // By pages of glyph indices, as the masks: each glyph at each class of fractions.
    std::vector<std::unique_ptr<Placed[]>> placed;
    std::vector<QRgb> pool; // the tiles
};

std::vector<PitchGlyphBlitter::Rows> PitchGlyphBlitter::rowsThisProcessorHas() {
    std::vector<Rows> has;
#if defined(DRIFTWELL_HAS_AVX2_BLIT)
    if (__builtin_cpu_supports("avx512f")) {
        has.push_back(Rows::Avx512);
    }
    if (__builtin_cpu_supports("avx2")) {
        has.push_back(Rows::Avx2);
    }
#endif
    has.push_back(Rows::Portable);
    return has;
}

PitchGlyphBlitter::PitchGlyphBlitter() : rows_(rowsThisProcessorHas().front()) {}

void PitchGlyphBlitter::useRows(Rows rows) {
    const std::vector<Rows> has = rowsThisProcessorHas();
    if (std::find(has.begin(), has.end(), rows) != has.end()) {
        rows_ = rows;
    }
}
PitchGlyphBlitter::~PitchGlyphBlitter() = default;

void PitchGlyphBlitter::setFont(const QRawFont& font, qreal pitch, int ascent) {
    if (usable_ && font_ == font && pitch_ == pitch && ascent_ == ascent) {
        return;
    }
    font_ = font;
    pitch_ = pitch;
    pitch64_ = std::llround(pitch * 64);
    ascent_ = ascent;
    masks_.clear();
    alphas_.clear();
    forgetLooks();
    // Whole 64ths only: the toolkit places glyphs in them, and the tiles are kept by them.
    usable_ = font.isValid() && pitch >= 0 && font.pixelSize() <= kLargestPixelSize &&
              std::abs(pitch * 64 - std::round(pitch * 64)) < 1e-9;
    if (usable_) {
        const int em = static_cast<int>(std::ceil(font.pixelSize()));
        pad_ = std::max(4, em / 2);
        probeClasses();
    }
}

void PitchGlyphBlitter::forgetLooks() {
    looks_.clear();
    tileBytes_ = 0;
}

std::size_t PitchGlyphBlitter::bytes() const {
    std::size_t total = alphas_.capacity();
    for (const auto& page : masks_) {
        total += page ? kPage * static_cast<std::size_t>(classCount_) * sizeof(Mask) : 0;
    }
    for (const auto& look : looks_) {
        total += sizeof(Look) + look->pool.capacity() * sizeof(QRgb);
        for (const auto& page : look->placed) {
            total += page ? kPage * static_cast<std::size_t>(classCount_) * sizeof(Placed) : 0;
        }
    }
    return total;
}

// Each fraction drawn once with glyphs of slanted and round strokes, which move with any
// fraction the toolkit tells apart; across, those that look alike share a class; down, every
// fraction must draw as the nearest whole pixel, or the baselines of placed glyphs must be
// whole.
void PitchGlyphBlitter::probeClasses() {
    classCount_ = 0;
    const QList<quint32> glyphs = font_.glyphIndexesForString(QStringLiteral("AVWMgx/\\"));
    if (glyphs.contains(0u)) {
        usable_ = false;
        return;
    }
    // Whole pixels apart, so that every glyph is at the fraction probed.
    qreal widest = pitch_;
    for (const QPointF& advance : font_.advancesForGlyphIndexes(glyphs)) {
        widest = std::max(widest, advance.x());
    }
    const int apart = static_cast<int>(std::ceil(widest)) + 2;
    const int em = static_cast<int>(std::ceil(font_.pixelSize()));
    const GlyphPlacement placement =
        probeGlyphPlacement({runOf(font_, glyphs, apart, ascent_)},
                            QSize(apart * 9 + 2 * pad_, 2 * em + 2 * pad_), pad_);
    if (!placement.inked) {
        usable_ = false;
        return;
    }
    placement_ = placement;
    classCount_ = 1 + *std::max_element(placement.classX.begin(), placement.classX.end());
    wholeBaselines_ = true;
    for (std::size_t f = 0; f < 64; ++f) {
        wholeBaselines_ =
            wholeBaselines_ && placement.classY[f] == 0 && placement.shiftY[f] == (f >= 32 ? 1 : 0);
    }
}

template <typename Entry>
Entry& PitchGlyphBlitter::entryAt(std::vector<std::unique_ptr<Entry[]>>& pages, std::uint16_t glyph,
                                  int cls) {
    if (glyph / kPage >= pages.size()) {
        pages.resize(glyph / kPage + 1);
    }
    auto& page = pages[glyph / kPage];
    if (!page) {
        page = std::make_unique<Entry[]>(kPage * static_cast<std::size_t>(classCount_));
    }
    return page[glyph % kPage * static_cast<std::size_t>(classCount_) +
                static_cast<std::size_t>(cls)];
}

const PitchGlyphBlitter::Mask& PitchGlyphBlitter::maskFor(std::uint16_t glyph, int cls) {
    Mask& mask = entryAt(masks_, glyph, cls);
    if (mask.made) {
        return mask;
    }
    mask.made = true;
    // Painted black on nothing: the alpha is the toolkit's coverage. The canvas holds the
    // glyph's outline box and a margin, wherever its ink lies from its pen (a combining mark's
    // far to its left).
    const QRectF outline = font_.boundingRect(glyph);
    constexpr int kLargest = 252; // of a mask's width (whole fours) and height, in bytes
    if (outline.width() > kLargest || outline.height() > kLargest) {
        mask.unfit = true;
        return mask;
    }
    const int left = pad_ + std::max(0, static_cast<int>(std::ceil(-outline.left())));
    const int top = pad_ + std::max(0, static_cast<int>(std::ceil(-(ascent_ + outline.top()))));
    const QSize size(left + std::max(0, static_cast<int>(std::ceil(outline.right()))) + pad_ + 2,
                     top + ascent_ + std::max(0, static_cast<int>(std::ceil(outline.bottom()))) +
                         pad_ + 2);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::black);
        painter.drawGlyphRun(
            QPointF(left + placement_.firstX[static_cast<std::size_t>(cls)] / 64.0, top),
            runOf(font_, {glyph}, pitch_, ascent_));
    }
    const QRect ink = inkBox(canvas, canvas.rect(), 0);
    if (ink.isEmpty()) {
        return mask; // a blank
    }
    // Ink at the canvas's edge may go on past it: the toolkit draws such a glyph.
    if (ink.width() > kLargest || ink.height() > kLargest || ink.left() == 0 || ink.top() == 0 ||
        ink.right() == size.width() - 1 || ink.bottom() == size.height() - 1) {
        mask.unfit = true;
        return mask;
    }
    // Rows of whole groups of four, so that a row is blended four pixels at a time; the
    // columns added have no coverage.
    const int width = (ink.width() + 3) & ~3;
    mask.left = static_cast<std::int16_t>(ink.left() - left);
    mask.top = static_cast<std::int16_t>(ink.top() - top);
    mask.width = static_cast<std::uint8_t>(width);
    mask.height = static_cast<std::uint8_t>(ink.height());
    mask.offset = static_cast<std::uint32_t>(alphas_.size());
    alphas_.resize(alphas_.size() + static_cast<std::size_t>(width * ink.height()), 0);
    for (int y = 0; y < ink.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(ink.top() + y));
        std::uint8_t* to = alphas_.data() + mask.offset + static_cast<std::size_t>(y * width);
        for (int x = 0; x < ink.width(); ++x) {
            to[x] = static_cast<std::uint8_t>(qAlpha(line[ink.left() + x]));
        }
    }
    return mask;
}

const PitchGlyphBlitter::Placed& PitchGlyphBlitter::placedFor(Look& look, std::uint16_t glyph,
                                                              int cls) {
    Placed& placed = entryAt(look.placed, glyph, cls);
    if (placed.state == Placed::State::Unmade) {
        const Mask& mask = maskFor(glyph, cls);
        placed.state = mask.unfit        ? Placed::State::Unfit
                       : mask.width == 0 ? Placed::State::Blank
                                         : Placed::State::Seen;
        placed.left = mask.left;
        placed.top = mask.top;
        placed.width = mask.width;
        placed.height = mask.height;
        placed.coverage = mask.offset;
        return placed; // drawn from its coverage: most glyphs with most looks are drawn once
    }
    if (placed.state != Placed::State::Seen) {
        return placed;
    }
    // Drawn again: its tile, the ramp's pixel for each coverage.
    placed.tile = static_cast<std::uint32_t>(look.pool.size());
    const std::size_t n = static_cast<std::size_t>(placed.width) * placed.height;
    const std::size_t held = look.pool.capacity();
    look.pool.resize(look.pool.size() + n);
    tileBytes_ += (look.pool.capacity() - held) * sizeof(QRgb);
    const std::uint8_t* from = alphas_.data() + placed.coverage;
    QRgb* to = look.pool.data() + placed.tile;
    for (std::size_t i = 0; i < n; ++i) {
        to[i] = from[i] == 0 ? 0 : look.ramp[from[i]];
    }
    placed.state = Placed::State::Inked;
    return placed;
}

void PitchGlyphBlitter::forgetTiles(Look& look) {
    tileBytes_ -= look.pool.capacity() * sizeof(QRgb);
    look.pool = std::vector<QRgb>(); // not = {}, which keeps the room
    for (auto& page : look.placed) {
        page.reset();
    }
}

PitchGlyphBlitter::Look& PitchGlyphBlitter::lookFor(QRgb pen, QRgb background,
                                                    QImage::Format format,
                                                    QPainter::RenderHints hints) {
    for (auto it = looks_.rbegin(); it != looks_.rend(); ++it) {
        const Look& l = **it;
        if (l.pen == pen && l.background == background && l.format == format && l.hints == hints) {
            return **it;
        }
    }
    if (looks_.size() >= kLooksKept) {
        forgetTiles(*looks_.front());
        looks_.erase(looks_.begin());
    }
    auto look = std::make_unique<Look>();
    look->pen = pen;
    // As the toolkit takes a pen's colour: premultiplied in 16 bits, then cut to 8.
    look->premultiplied = QColor::fromRgba(pen).rgba64().premultiplied().toArgb32();
    look->background = background;
    look->format = format;
    look->hints = hints;
    for (std::uint32_t c = 0; c < 256; ++c) {
        look->ramp[c] = blendOver(background, look->premultiplied, c);
    }
    return *looks_.emplace_back(std::move(look));
}

// The toolkit and the blitter draw the same line, on the background in the format: every
// glyph of the ASCII range, neighbours whose ink meets and the ellipsis, at every fraction a
// line placed at whole pixels reaches (64 glyphs or more).
bool PitchGlyphBlitter::check(Look& look) {
    QString text;
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        text.append(QChar(c));
    }
    text += QStringLiteral("__WWMMmmww@@##%%//\\\\jj||yy;;");
    text += QChar(0x2026);
    QList<quint32> glyphs = font_.glyphIndexesForString(text);
    const QList<QPointF> advances = font_.advancesForGlyphIndexes(glyphs);
    QList<quint32> kept;
    QList<QPointF> positions; // at the pitch, or side by side at their advances
    qreal x = 0;
    for (qsizetype i = 0; i < text.size() && i < glyphs.size() && i < advances.size(); ++i) {
        if (glyphs[i] == 0 || glyphs[i] > 0xFFFF ||
            (pitch_ > 0 && std::abs(advances[i].x() - pitch_) > 0.01)) {
            continue;
        }
        kept.append(glyphs[i]);
        positions.append(QPointF(x, ascent_));
        x += pitch_ > 0 ? pitch_ : advances[i].x();
    }
    if (kept.size() < 64) {
        return false;
    }
    const int em = static_cast<int>(std::ceil(font_.pixelSize()));
    const QSize size(static_cast<int>(std::ceil(x)) + 2 * em + 2 * pad_, 2 * em + 2 * pad_);
    QImage toolkit(size, look.format);
    toolkit.fill(QColor::fromRgba(look.background));
    QImage own = toolkit.copy();
    {
        QPainter painter(&toolkit);
        painter.setRenderHints(look.hints, true);
        painter.setRenderHints(~look.hints, false);
        painter.setPen(QColor::fromRgba(look.pen));
        painter.drawGlyphRun(QPointF(pad_, pad_), runAt(font_, kept, positions));
    }
    Target target;
    target.bits = own.bits();
    target.stride = own.bytesPerLine();
    target.format = own.format();
    target.clip = own.rect();
    blit(target, QPoint(pad_, pad_), kept.constData(), pitch_ > 0 ? nullptr : positions.constData(),
         static_cast<std::size_t>(kept.size()), look);
    forgetTiles(look); // what the check made: most glyphs are never drawn with most looks
    return own == toolkit;
}

PitchGlyphBlitter::Look* PitchGlyphBlitter::usableLook(const Target& target, QRgb pen,
                                                       QRgb background,
                                                       QPainter::RenderHints hints) {
    if (!usable_ || qAlpha(background) != 255 || !hints.testFlag(QPainter::TextAntialiasing) ||
        (target.format != QImage::Format_RGB32 &&
         target.format != QImage::Format_ARGB32_Premultiplied)) {
        return nullptr;
    }
    if (tileBytes_ > kTileBytesKept || alphas_.size() > kCoverageBytesKept) {
        for (const auto& l : looks_) {
            forgetTiles(*l); // where their glyphs were placed, which points into the coverages
        }
    }
    if (alphas_.size() > kCoverageBytesKept) {
        masks_.clear();
        alphas_ = std::vector<std::uint8_t>();
    }
    Look& look = lookFor(pen, background, target.format, hints);
    if (look.state == Look::State::Unchecked) {
        look.state = check(look) ? Look::State::Same : Look::State::Differs;
    }
    return look.state == Look::State::Same ? &look : nullptr;
}

bool PitchGlyphBlitter::draw(const Target& target, QPoint origin, const quint32* glyphs,
                             std::size_t count, QRgb pen, QRgb background,
                             QPainter::RenderHints hints) {
    return drawPlaced(target, origin, glyphs, nullptr, count, pen, background, hints);
}

bool PitchGlyphBlitter::drawPlaced(const Target& target, QPoint origin, const quint32* glyphs,
                                   const QPointF* positions, std::size_t count, QRgb pen,
                                   QRgb background, QPainter::RenderHints hints) {
    if (!usable_ || (pitch_ == 0 && !positions)) {
        return false;
    }
    Look* look = usableLook(target, pen, background, hints);
    if (!look) {
        return false;
    }
    // Glyphs where runs place them (not the lines at the pitch, whose glyphs come from a
    // table): each a font's, masks on a whole pixel's baseline unless the toolkit rounds
    // baselines, none too large for its masks.
    for (std::size_t i = 0; positions && i < count; ++i) {
        if (glyphs[i] > 0xFFFF ||
            (!wholeBaselines_ && (sixtyFourths(origin.y() + positions[i].y()) & 63) != 0)) {
            return false;
        }
        const auto fraction = static_cast<std::size_t>(
            (sixtyFourths(origin.x() + positions[i].x()) + qint64{target.shift.x()} * 64) & 63);
        if (maskFor(static_cast<std::uint16_t>(glyphs[i]), placement_.classX[fraction]).unfit) {
            return false;
        }
    }
    blit(target, origin, glyphs, positions, count, *look);
    return true;
}

void PitchGlyphBlitter::blit(const Target& target, QPoint origin, const quint32* glyphs,
                             const QPointF* positions, std::size_t count, Look& look) {
    const QPoint at = origin + target.shift;
    const QRect& clip = target.clip;
    const auto classes = static_cast<std::size_t>(classCount_);
    const qsizetype stride = target.stride / static_cast<qsizetype>(sizeof(QRgb));
    const GlyphRows glyphRows = glyphRowsOf(rows_);
    // Where the toolkit puts each glyph: in 64ths (exact, as the pitch is), its whole pixel
    // and fraction.
    qint64 fixed = qint64{at.x()} * 64;
    int lineTop = at.y(); // the top of the line whose baseline the glyph is on
    for (std::size_t i = 0; i < count; ++i, fixed += pitch64_) {
        if (positions) {
            // As the toolkit takes a glyph run's positions: cut to 64ths of the painter's
            // pixels, then moved to the device's; a baseline rounded to the nearest whole
            // pixel, halves up.
            fixed = sixtyFourths(origin.x() + positions[i].x()) + qint64{target.shift.x()} * 64;
            lineTop = static_cast<int>((sixtyFourths(origin.y() + positions[i].y()) + 32) >> 6) +
                      target.shift.y() - ascent_;
        }
        const qint64 whole = fixed >> 6; // toward minus infinity
        const auto fraction = static_cast<std::size_t>(fixed & 63);
        const int cls = placement_.classX[fraction];
        const auto glyph = static_cast<std::uint16_t>(glyphs[i]);
        const Placed* placed = nullptr;
        if (glyph / kPage < look.placed.size()) {
            if (const auto& page = look.placed[glyph / kPage]; page) {
                placed = &page[glyph % kPage * classes + static_cast<std::size_t>(cls)];
            }
        }
        if (!placed || placed->state != Placed::State::Inked) {
            placed = &placedFor(look, glyph, cls);
        }
        // Unfit: none at the pitch of a font this small; those placed by runs are refused
        // before.
        if (placed->state == Placed::State::Blank || placed->state == Placed::State::Unfit) {
            continue;
        }
        const int left = static_cast<int>(whole) + placement_.shiftX[fraction] + placed->left;
        const int top = lineTop + placed->top;
        const int x0 = std::max(left, clip.left());
        const int x1 = std::min(left + placed->width, clip.right() + 1);
        const int y0 = std::max(top, clip.top());
        const int y1 = std::min(top + placed->height, clip.bottom() + 1);
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        const auto from = static_cast<std::size_t>((y0 - top) * placed->width + (x0 - left));
        if (placed->state == Placed::State::Seen) {
            coverageRows(reinterpret_cast<QRgb*>(target.bits) + y0 * stride + x0, stride,
                         alphas_.data() + placed->coverage + from, placed->width, x1 - x0, y1 - y0,
                         look.ramp, look.background, look.premultiplied);
            continue;
        }
        glyphRows(reinterpret_cast<QRgb*>(target.bits) + y0 * stride + x0, stride,
                  look.pool.data() + placed->tile + from, alphas_.data() + placed->coverage + from,
                  placed->width, x1 - x0, y1 - y0, look.background, look.premultiplied);
    }
}

} // namespace driftwell::ui
