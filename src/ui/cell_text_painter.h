#pragma once
// Draws a log cell's text on one line, ending in an ellipsis when it is too long, at a cost that
// follows what is visible: the text is clipped to what can fit before it is shaped, each cell is
// shaped once and its glyphs kept in a small cache, and text the log font has at its pitch
// (Latin, Greek, Cyrillic) is placed by counting, without shaping. Other lines are composed of
// graphemes (or, with right-to-left words, of words) shaped once and kept; a new line of
// graphemes is written straight into the window's pixels as it is placed (walked from its bytes
// when its graphemes each stand alone: CJK among Latin, mostly), and kept only when drawn again
// soon after. Glyphs the toolkit blends slowly (outline fonts it blends with gamma correction,
// colour emoji) come from kept tiles or their coverage; on a window's pixels the rest are written
// by glyph blitters, with the toolkit's own pixels.

#include "ui/covered_rows.h"
#include "ui/glyph_placement.h"
#include "ui/pitch_glyph_blitter.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QStringView>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

class QRect;

namespace driftwell::ui {

class CellTextPainter {
public:
    // The text of one cell: its UTF-8 bytes (valid while painting) or, from a model that has
    // no such role, its string.
    struct Text {
        std::string_view utf8;
        QString string;
        bool isUtf8 = false;
    };
    // Which cell it is: the cache tells cells apart by this, the width, the font and the colour,
    // and checks the text itself too, so an edited note or a reused address never shows stale
    // glyphs.
    struct Cell {
        const void* record = nullptr; // null: the row tells cells apart
        int row = 0;
        int column = 0;
    };

    struct Counters {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t counted = 0;        // cells placed by counting, past the cache
        std::uint64_t blitted = 0;        // of those, drawn into the window's pixels directly
        std::uint64_t blittedRuns = 0;    // runs of shaped cells drawn so
        std::uint64_t blendedInPlace = 0; // blended graphemes drawn from coverage, with no tile
        std::uint64_t blendedOverInk = 0; // pixels of those blended over other ink from what
                                          // the toolkit made of it before
        std::uint64_t overInkLearnt = 0;  // pixels the toolkit blended over other ink, to learn
        std::uint64_t wordLines = 0;      // lines of both directions composed of their words
        std::uint64_t unkept = 0;         // lines written into the window's pixels as they
                                          // were placed, past the cache
    };

    // While alive, the cells drawn with painter take what they need of its device once, as a
    // row of cells is drawn: the painter's transform, clip and composition stay as they are
    // meanwhile.
    class RowScope {
    public:
        RowScope(CellTextPainter& cells, QPainter* painter);
        ~RowScope();
        RowScope(const RowScope&) = delete;
        RowScope& operator=(const RowScope&) = delete;

    private:
        CellTextPainter& cells_;
    };

    CellTextPainter();
    ~CellTextPainter();
    CellTextPainter(const CellTextPainter&) = delete;
    CellTextPainter& operator=(const CellTextPainter&) = delete;

    // background: the solid colour the cell was filled with, or invalid when unknown (glyphs
    // blended with gamma are then drawn by the toolkit).
    void draw(QPainter* painter, const QRect& textRect, const Cell& cell, const Text& text,
              const QFont& font, const QColor& color, const QColor& background = QColor());

    const Counters& counters() const { return counters_; }
    // Forgets every shaped cell, and which cells were walked lately (a new font or palette
    // makes no stale entries, since both are in the key; this is for tests and memory).
    void clear();
    // Off: glyphs are drawn by the toolkit every time, not from kept tiles (to compare the two).
    void setTiles(bool on);
    // Off: lines of both directions are laid out whole every time, not composed of their words.
    void setWords(bool on);
    // Off: lines of graphemes are kept as shaped cells and drawn from them, even where they
    // could be written into the window's pixels as they are placed.
    void setUnkeptLines(bool on);
    // Off: the finished pixels of blended glyphs are kept as tiles for each pen, even on a
    // processor that makes them from the coverage as they are drawn.
    void setPixelsFromCoverage(bool on);
    // The graphemes drawn from colour tiles, of those kept.
    std::size_t colourTileCount() const;
    // The tiles of blended glyphs kept, over all graphemes, colours and fractions.
    std::size_t blendedTileCount() const;

private:
    struct Measures;
    struct Canvas;
    // A grapheme whose glyphs keep their own colours whatever the pen (colour emoji): painted
    // once for each fraction of a pixel it is placed at and kept, since the toolkit decodes such
    // glyphs anew every time it draws them.
    //
    // A grapheme of one glyph of an outline font the toolkit blends with gamma correction,
    // pixel by pixel through tables: its result depends only on the pen, the pixel it covers
    // and the coverage. On a window's pixels each covered pixel is made from the glyph's
    // coverage, kept for each fraction, and a ramp per pen and background (over other ink,
    // from what the toolkit made of the same pixel and coverage before). Elsewhere the
    // toolkit's own pixels, painted once on a cell's background, are kept for each pen,
    // background and fraction and copied where the glyphs have ink.
    struct Blended {
        QImage image;  // the ink's box, premultiplied: the toolkit's pixels, none elsewhere
        QPoint offset; // of the box from the whole pixel the grapheme's line starts at
        quint64 key = 0;
        QRgb pen = 0, background = 0;
    };
    using Placement = GlyphPlacement;
    // What the toolkit makes of each coverage of a pixel with one pen on one background, in
    // one format, learnt from the tiles it painted: glyphs whose coverages are all known are
    // made from their coverage without painting. A coverage seen with two results (it never
    // should) stops the learning.
    struct Ramp {
        QRgb pen = 0, background = 0;
        QImage::Format format = QImage::Format_Invalid;
        QPainter::RenderHints hints;
        std::array<QRgb, 256> value{};
        std::bitset<256> known;
        bool broken = false;
        QRgb fill = 0;            // the background's pixel in the format
        std::uint32_t serial = 0; // tells ramps apart, as long as the painter lives
        // Whether every coverage but none of alphas is learnt, and nothing has stopped the
        // learning.
        bool knows(const std::bitset<256>& alphas) const {
            std::bitset<256> unknown = alphas & ~known;
            unknown.reset(0);
            return !broken && unknown.none();
        }
        // What the toolkit makes of a coverage over a pixel that holds other ink (a
        // neighbour's), by the pixel's value and the coverage: learnt where it blended so.
        std::unordered_map<quint64, QRgb> over;
        // Its values by byte, made of the coverages known then.
        RampPlanes planes{};
        std::bitset<256> inPlanes;
    };
    struct Tiles {
        QList<QGlyphRun> runs; // placed from the grapheme's own line top left
        QSize size;
        int pad = 0; // room around the line for glyphs that overhang it
        std::unordered_map<int, QImage> byFraction;
        // Set for colour glyphs of one font: how it places them, so fractions drawn alike
        // share a tile, moved by shift.
        std::shared_ptr<const Placement> colourPlacement;
        const QImage& at(int fractionX, int fractionY, QPoint* shift);
        // The tile of glyphs whose line's top left is at lineTop, and to: where it goes.
        const QImage& colourTileFor(QPointF lineTop, QPoint* to);
        // Set for blended glyphs, kept per pen and background, else whatever the pen.
        std::shared_ptr<const Placement> blended;
        qreal inkLeft = 0, inkRight = 0; // as the piece's
        std::vector<Blended> byColours;
        struct Coverage {
            int placement;                   // the class of fractions
            QRect box;                       // of the pixels covered, painted on nothing
            std::vector<std::uint8_t> alpha; // the toolkit's coverage of box, row by row
            std::bitset<256> alphas;         // the coverages it has
            // The finished pixels of the box for a ramp (by its serial) it was drawn with
            // before: the ramp's value where covered, 0 elsewhere; empty when drawn once.
            struct Finished {
                std::uint32_t ramp = 0;
                std::vector<QRgb> pixels;
            };
            std::vector<Finished> finished;
        };
        std::vector<Coverage> coverage;
        std::size_t nextEvicted = 0;
        // The placement class of a fraction, as Coverage::placement holds it.
        int placementAt(int fractionX, int fractionY) const;
        // The coverage at a fraction when it was painted before, else null.
        const Coverage* coverageMadeAt(int fractionX, int fractionY) const;
        // The coverage at a fraction and where it goes (shift, as for blendedAt): painted
        // on coverageCanvas the first time, and bytes grows by what it takes.
        Coverage& coverageAt(int fractionX, int fractionY, Canvas& coverageCanvas, QPoint* shift,
                             std::size_t* bytes);
        // The tile for ramp's pen and background and where it goes from the whole pixels of
        // the line's top left: made from the coverage when the ramp knows each of its
        // coverages, else painted on canvas (in the device's format), which teaches the ramp.
        // bytes grows by what it takes.
        const Blended* blendedAt(int fractionX, int fractionY, Ramp& ramp, Canvas& canvas,
                                 Canvas& coverageCanvas, QPoint* shift, std::size_t* bytes);
        // The glyphs painted with ramp's pen on its background at origin, in the tile's
        // form, and what the ramp learns from them; offset as for Blended.
        QImage paintedTile(const Coverage& covered, QPointF origin, Ramp& ramp, Canvas& canvas,
                           QPoint* offset) const;
        QPointF originAt(int fractionX, int fractionY) const; // of the fraction's class
        static Canvas& canvasFitting(Canvas& kept, QImage::Format format, QSize size,
                                     std::unique_ptr<Canvas>& large);
    };
    struct Tiled {
        std::shared_ptr<Tiles> tiles;
        QPointF at; // the grapheme's line top left, from the top left of the cell's line
        std::size_t runsBefore = 0; // the runs drawn before it: all is drawn left to right
        // Blended: where the ink of other glyphs may meet its own, across the cell's line.
        std::vector<std::pair<qreal, qreal>> near;
    };
    // Glyphs of one font in a shaped line, from first to first + count of its glyphs and
    // positions (a run's own lists cost allocations, and a copy each time they are read).
    struct Run {
        QRawFont font;
        std::size_t first = 0, count = 0;
        QGlyphRun::GlyphRunFlags flags; // decorations, for the toolkit's drawing
    };
    struct Shaped {
        std::vector<Run> runs;          // in the order they are drawn
        std::vector<quint32> glyphs;    // of every run, one after the other
        std::vector<QPointF> positions; // of the glyphs, from the top left of the line
        // Adds a run of font's glyphs at their positions (as many as both lists have).
        void addRun(const QRawFont& font, const QList<quint32>& runGlyphs,
                    const QList<QPointF>& runPositions, QGlyphRun::GlyphRunFlags flags);
        // For the toolkit to draw, over the arrays: valid while the shaped cell is.
        QGlyphRun glyphRun(const Run& run) const;
        std::vector<Tiled> tiled;
        qreal lineHeight = 0;
        bool clip = false;    // shaped text may overhang: drawn clipped to the cell
        bool byWords = false; // composed of its words
        // What the glyphs came from: the text's length and a hash of its first units.
        qsizetype length = 0;
        qsizetype hashedUnits = 0;
        size_t hash = 0;
    };
    struct Key {
        const void* record;
        int row, column, width, fontSlot;
        QRgb color;
        friend bool operator==(const Key& a, const Key& b) {
            return a.record == b.record && a.row == b.row && a.column == b.column &&
                   a.width == b.width && a.fontSlot == b.fontSlot && a.color == b.color;
        }
    };
    // A grapheme (or a word) shaped in one font: its glyphs placed from its own line's top left.
    struct Piece {
        qreal advance = 0, ascent = 0, descent = 0;
        qreal inkAdvance = 0;            // without the blanks at its end
        qreal inkLeft = 0, inkRight = 0; // where its glyphs may have ink, from its start
        std::shared_ptr<Tiles> tiles;    // set when its glyphs keep their own colours or blend
        // Its glyphs, in runs of one font each.
        struct Glyphs {
            QRawFont font;
            std::vector<quint32> indexes;
            std::vector<QPointF> positions;
        };
        std::vector<Glyphs> glyphs;
    };
    struct StringHash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return qHashMulti(0, k.record, k.row, k.column, k.width, k.fontSlot, k.color);
        }
    };

    // The index in fonts_ of font's measures, made when it is new.
    int fontSlot(const QFont& font);
    // Glyphs for text (cut from a longer one when moreFollows), elided to width. fitsWhole:
    // text itself fits, so a cut may have dropped visible characters. With placedOnly, a line
    // that is its graphemes side by side is left placed in placed_ (see composePlaced), with
    // no shaped line: null, and placedOnly set.
    // found: the text's grapheme boundaries, when they were found before (each one after the
    // last, through the end of text or past it).
    using Boundaries = std::vector<qsizetype>;
    std::shared_ptr<Shaped> shapeText(const Measures& m, const QString& text, int width,
                                      bool moreFollows, bool* fitsWhole, bool* placedOnly = nullptr,
                                      const Boundaries* found = nullptr) const;
    // Draws UTF-8 text the font has at its pitch straight from its bytes: no string, no
    // shaping, no cache. False, having drawn nothing, for any other text.
    bool drawCounted(QPainter* painter, const QRect& textRect, const Measures& m,
                     std::string_view utf8, const QColor& color, const QColor& background);
    struct Raster;
    // Draws UTF-8 text of characters that are graphemes of their own (and the blanks after
    // them), of scripts drawn side by side, straight into raster's pixels (see unkeptTarget)
    // from the kept graphemes: no string, no cell kept. False, having drawn nothing, for any
    // other text, or a pen whose blending is not known.
    bool drawUnkept(QPainter* painter, const QRect& textRect, const Measures& m,
                    const Raster& raster, std::string_view utf8, const QColor& color,
                    const QColor& background);
    // Whether the painter's target is a window's pixels that lines are written into as they
    // are placed, on a background they can be blended over; raster: those pixels.
    bool unkeptTarget(QPainter* painter, const QColor& background, Raster* raster);
    // Draws the line placed in placed_ into raster's pixels in textRect as the shaped line made
    // of it would be drawn. False, having drawn nothing, when the pen's blending is not known.
    bool drawPlacedLine(QPainter* painter, const QRect& textRect, const Measures& m,
                        const Raster& raster, const QColor& color, const QColor& background);
    // Null unless the font has every character of text at its pitch.
    std::shared_ptr<Shaped> fixedPitchRun(const Measures& m, const QString& text, int width,
                                          bool moreFollows) const;
    const Piece& pieceFor(const Measures& m, QStringView grapheme) const;
    // The same for a character of the BMP and the blanks after it (a text of up to three units).
    const Piece& pieceFor(const Measures& m, char16_t c, int blanks) const;
    // The number a short grapheme's piece is found by, from its units in order.
    static std::uint64_t recentKey(const Measures& m, std::size_t size);
    const Piece& recentPiece(const Measures& m, std::uint64_t key, QStringView grapheme) const;
    const Piece& shapedPiece(const Measures& m, QStringView grapheme) const; // by its text
    // A line of graphemes side by side: the graphemes of text placed in placed_, elided to
    // width (found: its boundaries, else they are walked), and the shaped line made of them.
    void composePlaced(const Measures& m, const QString& text, int width, bool moreFollows,
                       bool* fitsWhole, const Boundaries* found) const;
    std::shared_ptr<Shaped> shapedFromPlaced(const Measures& m) const;
    // A grapheme (or word) of a composed line, where it goes.
    struct Placed {
        const Piece* piece;
        qreal x;
        qsizetype end; // in the line's text (of graphemes)
    };
    // Cuts a line of graphemes that does not fit width where the ellipsis still fits after it,
    // and adds the ellipsis.
    void elide(const Measures& m, std::vector<Placed>& placed, int width) const;
    // The ascent and descent of a line of graphemes, at least the font's.
    static std::pair<qreal, qreal> extentOf(const Measures& m, const std::vector<Placed>& placed);
    // Adds piece's glyphs at x on a line of ascent to a line being composed, to its last run
    // while they are of font (that of the run being made); runs of one font side by side become
    // one run, so a cell draws in a few calls. endRun ends the run being made.
    static void addGlyphs(Shaped& shaped, const Piece& piece, qreal x, qreal ascent,
                          QRawFont& font);
    static void endRun(Shaped& shaped, const QRawFont& font);
    // Appends one of piece's runs, the piece at x on a line of ascent, to glyphs and positions.
    static void appendPlaced(const Piece& piece, const Piece::Glyphs& run, qreal x, qreal ascent,
                             std::vector<quint32>& glyphs, std::vector<QPointF>& positions);
    // A word of a line and the blanks after it, in the line's text.
    struct Word {
        qsizetype start = 0, length = 0, blanks = 0;
        bool rightToLeft = false;
    };
    // The inked glyphs of a shaped line by position, glyph and font, in one order.
    static std::vector<std::tuple<qreal, qreal, quint32, QString>>
    inkedGlyphs(const Shaped& shaped);
    // A line of words of one direction each, some right to left, that fits the cell whole:
    // its words shaped once and kept, placed as the toolkit lays the line out (the words of a
    // right-to-left run in reverse). Null for any other line, or when the font's first lines
    // composed so were not what the toolkit lays out.
    std::shared_ptr<Shaped> composedByWords(const Measures& m, const QString& text, int width,
                                            bool moreFollows) const;
    std::shared_ptr<Shaped> wordsInOrder(const Measures& m, const QString& text, int width) const;
    // The text laid out whole on one line, elided to width; a cut text wider than the cell
    // elides as the whole text would.
    std::shared_ptr<Shaped> laidOut(const Measures& m, QString text, int width,
                                    bool* fitsWhole) const;
    // What the tiles need to know of a font: for one whose glyphs blend with gamma correction
    // (outline fonts of the CFF kind), how it is placed (probed with its own glyphs or those of
    // runs), else null; and whether it may have glyphs in colour.
    struct FontKind {
        QRawFont font;
        std::shared_ptr<const Placement> placement;
        bool colour = false;
        // Colour bitmaps and no outlines: every glyph with ink is the same whatever the pen.
        bool bitmapsOnly = false;
        std::shared_ptr<const Placement> colourPlacement; // of a font with colour glyphs
    };
    FontKind fontKind(const QRawFont& font, const QList<QGlyphRun>& runs) const;
    void dropBlendedTiles();
    void dropFinishedTiles(); // of the coverages: made again as they are drawn again
    // Draws the runs of a font other than the log font's at their positions.
    PitchGlyphBlitter& placedBlitterFor(const QRawFont& font);
    // The blitter for runs of font on a line of m's font: the log font's own, or a placed one.
    PitchGlyphBlitter& blitterOf(const Measures& m, const QRawFont& font);
    std::vector<std::unique_ptr<PitchGlyphBlitter>> placedBlitters_; // the latest last
    Canvas& canvasFor(QImage::Format format);
    const std::shared_ptr<const Shaped>* find(const Key& key);
    void remember(const Key& key, std::shared_ptr<const Shaped> shaped);

    std::vector<std::unique_ptr<Measures>> fonts_; // a few fonts: the log font and its bold face
    int nextFontSlot_ = 0;
    // Two generations: a full current one becomes the previous, and hits there come back.
    std::unordered_map<Key, std::shared_ptr<const Shaped>, KeyHash> current_, previous_;
    Counters counters_;
    // Shaped graphemes by font slot and text, for composed lines.
    mutable std::unordered_map<QString, Piece, StringHash> pieces_, oldPieces_;
    mutable QString pieceKey_;
    // Pieces of graphemes of up to three units by a number of their units and font slot, each
    // in the place its number hashes to; emptied when pieces are dropped.
    struct RecentPiece {
        std::uint64_t key = 0; // never 0 for a grapheme
        const Piece* piece = nullptr;
    };
    mutable std::vector<RecentPiece> recentPieces_;
    Boundaries boundaries_;               // of the text draw takes in
    mutable std::vector<Placed> placed_;  // of the line being composed of graphemes
    mutable std::vector<Word> lineWords_; // of the line being composed of words
    bool composeWords_ = true;
    bool unkeptLines_ = true;
    mutable QString graphemeUnits_;  // of a grapheme found by its character and blanks
    std::vector<quint32> runGlyphs_; // of the run drawPlacedLine is making
    std::vector<QPointF> runPositions_;
    // The cells walked lately, by a hash of their key, in two generations: one drawn again
    // while remembered (a repaint of what is on screen) is shaped and kept from then on.
    class WalkedCells {
    public:
        bool contains(std::uint64_t hash) const;
        void add(std::uint64_t hash);
        void clear();

    private:
        static constexpr std::size_t kGeneration = 256; // a few screens of such cells
        static constexpr std::size_t kSlots = 2 * kGeneration;
        std::vector<std::uint64_t> current_, previous_; // open addressing, 0 where empty
        std::size_t count_ = 0;
    };
    WalkedCells walked_;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
    // The raster image a painter draws into, when glyphs may be written there directly: its
    // format, pixels and where they may be written (in device pixels, shift from the painter's).
    struct Raster {
        bool blends = false;              // the toolkit's pixels can be made without it
        PitchGlyphBlitter::Target pixels; // bits null: the clip is not one rectangle
    };
    // The row scope's, taken before any cell's own clip, for its painter.
    Raster rasterOf(QPainter* painter);
    QPainter* rowPainter_ = nullptr;
    Raster rowRaster_;
    std::vector<quint32> countedGlyphs_; // the glyphs of the cell drawn by counting
    bool tiles_ = true;
    mutable std::vector<FontKind> fontKinds_;
    std::size_t blendedBytes_ = 0;
    std::size_t finishedBytes_ = 0; // of the coverages' finished pixels
    struct DrawnInk {
        QRect box;
        QImage image;
        int reach; // the rightmost pixel column of this and the tiles before it
    };
    std::vector<DrawnInk> drawnInk_;
    std::vector<std::unique_ptr<Canvas>> canvases_; // one for each format painted on
    std::vector<std::unique_ptr<Ramp>> ramps_;      // the latest last
    std::uint32_t nextRampSerial_ = 1;
    Ramp& rampFor(QRgb pen, QRgb background, QImage::Format format, QPainter::RenderHints hints);
    std::size_t overLearnt_ = 0; // entries of the ramps' over, all told
    struct OverPixel {
        int column, row; // in the target
        QRgb kept;
        std::uint8_t coverage;
    };
    std::vector<OverPixel> overPixels_; // of the grapheme being drawn, not yet learnt
    // Blends one glyph's coverage (placed at box, in the painter's pixels) into the target's
    // pixels as the toolkit would over what they hold, from the coverage's finished pixels for
    // the ramp from its second time on; the toolkit draws runs at at, clipped to the pixels
    // whose result is not known yet, and what it makes of them is learnt.
    void blendCovered(QPainter* painter, const PitchGlyphBlitter::Target& target, const QRect& box,
                      Tiles::Coverage& coverage, Ramp& ramp, const QList<QGlyphRun>& runs,
                      QPointF at);
    // Starts the loads of what a blended grapheme whose line's top left is at is drawn from
    // with ramp (its finished pixels, or its coverage where they are made from it): those of a
    // new row are mostly out of the cache.
    void prefetchFinished(const Tiles& tiles, QPointF at, const Ramp& ramp) const;
    // Draws a blended grapheme whose line's top left is at straight into the pixels, from its
    // coverage (learnt the first time); false, having drawn nothing, when the ramp cannot tell
    // its pixels (the toolkit must draw it).
    bool blendInPlace(QPainter* painter, const PitchGlyphBlitter::Target& pixels, Tiles& tiles,
                      QPointF at, Ramp& ramp, Canvas& canvas, Canvas& coverageCanvas);
    std::vector<std::pair<int, int>> inkedPixels_; // covered pixels that hold other ink
    // Makes the finished pixels of a coverage when drawn (those of a stream's ideographs in a
    // few pens outgrow the cache as tiles); null: kept as tiles.
    FinishedPixels finishedPixels_ = finishedPixelsOfThisProcessor();
    std::vector<QRgb> finishedScratch_;
    TiledRows tiledRows_ = tiledRowsFor(PitchGlyphBlitter::rowsThisProcessorHas().front());
};

} // namespace driftwell::ui
