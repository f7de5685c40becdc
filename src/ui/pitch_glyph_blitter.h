#pragma once
// Draws a line of glyphs of one font at its fixed pitch (or, for a font of no pitch, where a
// glyph run places them) straight into the pixels of a raster image, with the very pixels the
// toolkit's drawing gives, at a fraction of its cost. Each glyph's coverage is learnt once for
// each fraction of a pixel the toolkit tells apart; for a pen and a background it becomes a
// tile of finished pixels, copied wherever the image still holds the background, and elsewhere
// (where the ink of a glyph before it lies) the pixel is blended with the toolkit's formula.
// Each pen and background is checked once against the toolkit drawing every glyph kind side by
// side, and refused when any pixel differs.

#include "ui/glyph_placement.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRawFont>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace driftwell::ui {

class PitchGlyphBlitter {
public:
    // The pixels a painter paints into, in the image's coordinates: clip is where it may
    // write, shift how far the painter's coordinates are moved.
    struct Target {
        uchar* bits = nullptr;
        qsizetype stride = 0;
        QImage::Format format = QImage::Format_Invalid;
        QRect clip;
        QPoint shift;
    };
    // How the rows of a glyph are written: the widest this processor has by default, the
    // others to compare them.
    enum class Rows { Portable, Avx2, Avx512 };
    static std::vector<Rows> rowsThisProcessorHas(); // the widest first
    void useRows(Rows rows);

    PitchGlyphBlitter();
    ~PitchGlyphBlitter();
    PitchGlyphBlitter(const PitchGlyphBlitter&) = delete;
    PitchGlyphBlitter& operator=(const PitchGlyphBlitter&) = delete;

    // The font and how its lines are placed: the i-th glyph at i pitches, on the baseline
    // ascent below the line's top. Pitch 0: a font drawn only where positions put its glyphs.
    // A different font forgets what was learnt.
    void setFont(const QRawFont& font, qreal pitch, int ascent);
    const QRawFont& font() const { return font_; }

    // Draws count glyphs (indices below 65536, as a font has) at the pitch on the line whose
    // top left is origin, in the painter's coordinates, with pen (translucent or not), on the
    // opaque background the cell was filled with (pixels that are not the background are
    // blended, as the toolkit would). False, having drawn nothing, when its pixels could differ
    // from the toolkit's for that pen, background, format and hints, or the font has no pitch.
    bool draw(const Target& target, QPoint origin, const quint32* glyphs, std::size_t count,
              QRgb pen, QRgb background, QPainter::RenderHints hints);
    // The same with each glyph where positions puts its pen on the baseline, from origin, as
    // a glyph run places it (null: at the pitch, as draw). False too when a baseline is a
    // fraction of a pixel down and the toolkit draws the font there so (it rounds the
    // baselines of most fonts), or when a glyph is too large for its masks.
    bool drawPlaced(const Target& target, QPoint origin, const quint32* glyphs,
                    const QPointF* positions, std::size_t count, QRgb pen, QRgb background,
                    QPainter::RenderHints hints);

    // What the coverages and tiles kept take.
    std::size_t bytes() const;

private:
    struct Mask {
        // Of the ink's box, from the pen's whole pixel and the line's top.
        std::int16_t left = 0, top = 0;
        std::uint8_t width = 0, height = 0;
        bool made = false;
        bool unfit = false;       // too large for a mask: the toolkit draws it
        std::uint32_t offset = 0; // in alphas_
    };
    // The page of a glyph's masks or tiles, made when first needed.
    template <typename Entry>
    Entry& entryAt(std::vector<std::unique_ptr<Entry[]>>& pages, std::uint16_t glyph, int cls);
    // A glyph at one class of fractions, for one pen and background: its box and where its
    // coverage and its tile are (the mask's box repeated, so that drawing a glyph takes one
    // look-up).
    struct Placed {
        std::int16_t left = 0, top = 0;
        std::uint8_t width = 0, height = 0;
        // Seen: drawn once, from its coverage; Inked: drawn again, and given a tile.
        enum class State : std::uint8_t { Unmade, Blank, Unfit, Seen, Inked } state = State::Unmade;
        std::uint32_t coverage = 0; // in alphas_
        std::uint32_t tile = 0;     // in the look's pool
    };
    struct Look;
    void probeClasses();
    const Mask& maskFor(std::uint16_t glyph, int cls);
    const Placed& placedFor(Look& look, std::uint16_t glyph, int cls);
    Look& lookFor(QRgb pen, QRgb background, QImage::Format format, QPainter::RenderHints hints);
    bool check(Look& look);
    // Null: the look this pen, background, format and hints draw with, if it draws as the
    // toolkit does.
    Look* usableLook(const Target& target, QRgb pen, QRgb background, QPainter::RenderHints hints);
    // positions null: at the pitch, on the line's baseline.
    void blit(const Target& target, QPoint origin, const quint32* glyphs, const QPointF* positions,
              std::size_t count, Look& look);
    void forgetLooks();
    // Its tiles, and where its glyphs were placed: made again as they are drawn.
    void forgetTiles(Look& look);

    Rows rows_;
    QRawFont font_;
    qreal pitch_ = 0;
    qint64 pitch64_ = 0; // in 64ths of a pixel
    int ascent_ = 0;
    int pad_ = 0;
    GlyphPlacement placement_; // across: the classes masks are kept by
    int classCount_ = 0;
    bool wholeBaselines_ = false; // glyphs a fraction down are drawn on the nearest whole pixel
    bool usable_ = false;
    // By pages of glyphs, made when first drawn: [glyph / kPage][glyph % kPage * classes + c].
    std::vector<std::unique_ptr<Mask[]>> masks_;
    std::vector<std::uint8_t> alphas_;
    std::vector<std::unique_ptr<Look>> looks_; // the latest last
    std::size_t tileBytes_ = 0;                // of all looks' tiles
};

} // namespace driftwell::ui
