#include "ui/cell_text_painter.h"

#include "model/filter_chain.h"
#include "presentation/record_store.h"
#include "support/records.h"
#include "ui/log_row_delegate.h"
#include "ui/log_table_model.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

using driftwell::model::FilterChain;
using driftwell::model::LogEntryPtr;
using driftwell::presentation::RecordStore;
using driftwell::support::makeRecord;
using driftwell::ui::CellTextPainter;
using driftwell::ui::LogCellStyle;
using driftwell::ui::LogRowDelegate;
using driftwell::ui::LogTableModel;

namespace {

const QColor kBackground(255, 255, 255);

int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

QFont monospaced(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

QImage paintCell(const LogRowDelegate& delegate, const QModelIndex& index, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kBackground);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

// A cell painted as a table inside its window paints it: into an image of format, the painter
// moved by at and held to part of the image (the system clip a widget paints with; empty: all of
// it), on grey around the cell; in the layout direction of a window's painter when given.
QImage paintInWindow(const LogRowDelegate& delegate, const QModelIndex& index, QSize size,
                     QImage::Format format, QPoint at, const QRegion& part, bool selected,
                     Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) {
    QImage image(size + QSize(at.x(), at.y()), format);
    image.fill(QColor(128, 128, 128));
    if (!part.isEmpty()) {
        image.paintEngine()->setSystemClip(part);
    }
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    QPainter painter(&image);
    painter.setLayoutDirection(direction);
    painter.translate(at);
    delegate.paint(&painter, option, index);
    return image;
}

// Where the ink of an image lies and how much of it there is.
struct Ink {
    QRect box;
    double amount = 0;
    QColor darkest = kBackground;
};
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = distance(c, kBackground);
            if (d > 0) {
                ink.box |= QRect(x, y, 1, 1);
                ink.amount += d;
                if (d > distance(ink.darkest, kBackground)) {
                    ink.darkest = c;
                }
            }
        }
    }
    return ink;
}

// A record store and the log table's model over it, with a colour and a font that a test can
// change, as the Appearance window does.
struct Table {
    Table() : store(1000), model(store) {
        // Not all at the log font's pitch, so shaped and cached.
        store.appendBatch({makeRecord("I", "Tag", "中文 a message that stays the same")}, chain);
        model.resetFromStore();
        model.setCellStyle(LogCellStyle{
            [this](std::string_view, const QPalette&) { return color; },
            [](std::string_view, const QPalette&) { return kBackground; },
            [this](std::string_view) -> const QFont& { return font; },
        });
    }
    FilterChain chain;
    RecordStore store;
    LogTableModel model;
    QColor color{0, 0, 0};
    QFont font = monospaced(14);
};

TEST(CellTextPainterTest, ShapedCellsAreKeptUntilTheirNoteFontWidthOrColourChanges) {
    Table table;
    LogRowDelegate delegate;
    // Kept as shaped cells, not composed and drawn as walked.
    delegate.textPainter().setUnkeptLines(false);
    const CellTextPainter::Counters& counters = delegate.textPainter().counters();
    const QModelIndex note = table.model.index(0, LogTableModel::NoteColumn);
    const QModelIndex message = table.model.index(0, LogTableModel::MessageColumn);
    table.store.displayedEntries()[0]->setNote("中文 first note");
    QSize size(300, 24);

    paintCell(delegate, note, size);
    paintCell(delegate, message, size);
    ASSERT_EQ(counters.misses, 2u);

    std::string longNote = "中文 long " + std::string(3000, 'y');
    struct Step {
        const char* change;
        std::function<void()> apply;
        bool noteShapedAgain, messageShapedAgain;
    };
    const Step steps[] = {
        {"nothing", [] {}, false, false},
        {"note edit",
         [&] { table.store.displayedEntries()[0]->setNote("中文 second note, longer"); }, true,
         false},
        {"note edit of the same length",
         [&] { table.store.displayedEntries()[0]->setNote("中文 second note, LONGER"); }, true,
         false},
        // Far longer than the cell: what shows depends on its start alone.
        {"long note", [&] { table.store.displayedEntries()[0]->setNote(longNote); }, true, false},
        {"long note edited far past what shows",
         [&] {
             longNote[200] = 'z';
             table.store.displayedEntries()[0]->setNote(longNote);
         },
         false, false},
        {"long note edited where it shows",
         [&] {
             longNote[9] = 'Z';
             table.store.displayedEntries()[0]->setNote(longNote);
         },
         true, false},
        {"font", [&] { table.font = monospaced(18); }, true, true},
        {"column resize", [&] { size.setWidth(220); }, true, true},
        {"palette", [&] { table.color = QColor(200, 30, 30); }, true, true},
        {"nothing again", [] {}, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        const std::uint64_t missesBefore = counters.misses;
        const std::uint64_t hitsBefore = counters.hits;
        const QImage noteImage = paintCell(delegate, note, size);
        EXPECT_EQ(counters.misses - missesBefore, step.noteShapedAgain ? 1u : 0u);
        paintCell(delegate, message, size);
        EXPECT_EQ(counters.misses - missesBefore,
                  (step.noteShapedAgain ? 1u : 0u) + (step.messageShapedAgain ? 1u : 0u));
        EXPECT_EQ(counters.hits - hitsBefore,
                  (step.noteShapedAgain ? 0u : 1u) + (step.messageShapedAgain ? 0u : 1u));
        // What is drawn is the cell as it is now: as a delegate without a cache draws it.
        const LogRowDelegate fresh;
        EXPECT_EQ(noteImage, paintCell(fresh, note, size));
        EXPECT_LE(distance(inkOf(noteImage).darkest, table.color), 40);
    }
}

// Text the log font has at its pitch is drawn from the record's bytes by counting, past the
// cache: pixel for pixel as the same text shaped (a model that gives strings), whether it fits,
// fits exactly or is elided, with tabs and line breaks, in the regular and the bold face.
TEST(CellTextPainterTest, CountedCellsLookExactlyAsShapedOnes) {
    const struct {
        const char* name;
        std::string text;
        bool counted;
    } cases[] = {
        {"ascii", "seq=42 Start proc 1220:com.example/u0a33 for activity", true},
        {"ascii 4 KB", std::string(4096, 'x'), true},
        {"tabs", "\tat com.example.Foo.bar(Foo.java:42)\tx\t\ty", true},
        {"line breaks", "first\nsecond\r\nthird\rfourth", true},
        {"latin-1 and extended", "Grüße état Łódź žluťoučký ÿ ñ", true},
        {"greek and cyrillic", "ΟΔΟΣ Σφάλμα Ошибка сети ёжик", true},
        {"combining mark", "e\xCC\x81t\xC3\xA9", false},
        {"cjk", "用户登录成功", false},
        {"control character", std::string("bell\a"), false},
    };
    const QFont regular = monospaced(14);
    QFont bold = regular;
    bold.setBold(true);
    for (const QFont& font : {regular, bold}) {
        const int pitch = QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
        // Widths around where the text fits exactly, and far too narrow or wide.
        for (const int columns : {1, 5, 29, 30, 31, 200}) {
            const QSize size(columns * pitch + 2 * LogRowDelegate::kHorizontalPadding, 22);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(columns) + " columns" +
                             (font.bold() ? ", bold" : ""));
                Table table;
                table.font = font;
                table.store.displayedEntries()[0]->setNote(c.text);
                LogRowDelegate counted;
                const QImage drawn =
                    paintCell(counted, table.model.index(0, LogTableModel::NoteColumn), size);
                EXPECT_EQ(counted.textPainter().counters().counted, c.counted ? 1u : 0u);

                QStandardItemModel model(1, 1);
                auto* item = new QStandardItem(QString::fromStdString(c.text));
                item->setData(kBackground, Qt::BackgroundRole);
                item->setData(table.color, Qt::ForegroundRole);
                item->setData(font, Qt::FontRole);
                model.setItem(0, 0, item);
                LogRowDelegate shaped;
                EXPECT_EQ(drawn, paintCell(shaped, model.index(0, 0), size));
                EXPECT_EQ(shaped.textPainter().counters().counted, 0u);
            }
        }
    }
}

// Counted cells on a window's pixels are written there directly: the same pixels as the toolkit
// drawing them, for each font and width, selected or not, with the table moved inside its
// window and cut by the widget's own part of it, in the device formats a window paints into.
TEST(CellTextPainterTest, CountedCellsWrittenIntoTheWindowLookAsDrawn) {
    const std::string text = "__WW seq=42 \tat com.example.Foo.bar(Foo.java:42) Grüße ΟΔΟΣ ёжик";
    QFont bold = monospaced(15);
    bold.setBold(true);
    LogRowDelegate blitted;
    LogRowDelegate direct;
    direct.textPainter().setTiles(false);
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const QFont& font : {monospaced(14), monospaced(15), bold}) {
            for (const bool selected : {false, true}) {
                for (const int width : {97, 260, 900}) {
                    for (const QPoint at : {QPoint(0, 0), QPoint(181, 7)}) {
                        SCOPED_TRACE(std::to_string(font.pixelSize()) + " px" +
                                     (font.bold() ? " bold" : "") + (selected ? " selected" : "") +
                                     ", " + std::to_string(width) + " px at " +
                                     std::to_string(at.x()));
                        Table table;
                        table.font = font;
                        table.color = QColor(200, 0, 0);
                        table.store.displayedEntries()[0]->setNote(text);
                        const auto paint = [&](const LogRowDelegate& delegate) {
                            const QSize size(width, 24);
                            return paintInWindow(
                                delegate, table.model.index(0, LogTableModel::NoteColumn), size,
                                format, at,
                                at.isNull()
                                    ? QRegion()
                                    : QRegion(at.x(), at.y() + 3, width / 2, size.height() - 6),
                                selected);
                        };
                        EXPECT_EQ(paint(blitted), paint(direct));
                    }
                }
            }
        }
    }
    EXPECT_GT(blitted.textPainter().counters().blitted, 0u);
    EXPECT_EQ(direct.textPainter().counters().blitted, 0u);
}

// Cells drawn under a row scope, which takes the window's pixels once for the row, look as
// cells drawn one by one: a shaped cell's own clip still cuts what is written into the pixels
// (here a line taller than its cell, centred on it, so its glyphs reach past it above and below).
TEST(CellTextPainterTest, CellsOfARowScopeLookAsDrawnOneByOne) {
    const QFont font = monospaced(14);
    const std::string cjk = "用户登录成功 接続に失敗しました seq=42 네트워크 연결 실패";
    const std::string latin = "Grüße seq=43 ΟΔΟΣ ёжик";
    const QRect first(4, 11, 150, 8);
    const QRect second(170, 11, 200, 8);
    const auto paint = [&](bool scoped, QImage::Format format) {
        QImage image(400, 30, format);
        image.fill(kBackground);
        CellTextPainter cells;
        QPainter painter(&image);
        std::optional<CellTextPainter::RowScope> scope;
        if (scoped) {
            scope.emplace(cells, &painter);
        }
        // Twice: the second time from the kept tiles.
        for (int time = 0; time < 2; ++time) {
            for (const auto& [rect, text, column] :
                 {std::tuple(first, cjk, 0), std::tuple(second, latin, 1)}) {
                CellTextPainter::Text cellText;
                cellText.utf8 = text;
                cellText.isUtf8 = true;
                cells.draw(&painter, rect, {&image, 0, column}, cellText, font, QColor(0, 0, 0),
                           kBackground);
            }
        }
        return image;
    };
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        const QImage scoped = paint(true, format);
        const QImage alone = paint(false, format);
        EXPECT_EQ(scoped, alone);
        // The shaped cell's (the second, placed by counting, is not clipped).
        const Ink ink = inkOf(scoped.copy(0, 0, second.left() - 4, scoped.height()));
        ASSERT_GT(ink.amount, 0);
        EXPECT_GE(ink.box.top(), first.top());
        EXPECT_LE(ink.box.bottom(), first.bottom());
    }
}

// Colour emoji are drawn from tiles painted once for each fraction of a pixel they are placed
// at: the same pixels as the toolkit drawing them every time, among other scripts, at any
// width, selected or not.
TEST(CellTextPainterTest, ColourGlyphsFromTilesLookAsDrawnEachTime) {
    const QString text =
        QString::fromUtf8("Emoji 🚀✨ 👨‍👩‍👧 🇯🇵 count 用户 ✅ 😀😃 x")
            .repeated(3);
    for (const QColor& foreground : {QColor(200, 0, 0), QColor(255, 255, 255)}) {
        QStandardItemModel model(1, 1);
        auto* item = new QStandardItem(text);
        item->setData(QColor(250, 230, 230), Qt::BackgroundRole);
        item->setData(foreground, Qt::ForegroundRole);
        item->setData(monospaced(11), Qt::FontRole);
        model.setItem(0, 0, item);
        LogRowDelegate tiled;
        LogRowDelegate direct;
        direct.textPainter().setTiles(false);
        for (const int width : {300, 513, 777}) {
            SCOPED_TRACE(std::to_string(width) + " px");
            const QSize size(width, 20);
            const QImage fromTiles = paintCell(tiled, model.index(0, 0), size);
            tiled.textPainter().clear(); // the cell again, its tiles kept
            EXPECT_EQ(paintCell(tiled, model.index(0, 0), size), fromTiles);
            EXPECT_EQ(paintCell(direct, model.index(0, 0), size), fromTiles);
        }
        EXPECT_GE(tiled.textPainter().colourTileCount(), 4u); // the colour emoji
        EXPECT_EQ(direct.textPainter().colourTileCount(), 0u);
    }
}

// Glyphs of the CJK outline font, which the toolkit blends with gamma correction pixel by pixel,
// come from tiles painted on the cell's background: the same pixels as the toolkit drawing
// them every time, whatever background, pen and font came before (a tile kept for one is not
// shown on another), among Latin letters whose ink meets theirs, at widths that elide at other
// places, selected or not, on the device formats a window paints into.
TEST(CellTextPainterTest, BlendedGlyphsFromTilesLookAsDrawnEachTime) {
    const QString text =
        QString::fromUtf8(
            "用户登录成功 W接続に失敗しました iW中x 네트워크 연결 실패 「完了」ffi 数据 "
            "あ\u309Aか\u309A")
            .repeated(3);
    const struct Look {
        QColor background, text;
        int pixels;
        bool selected;
    } looks[] = {
        {QColor(255, 255, 255), QColor(0, 0, 0), 14, false},
        {QColor(40, 40, 60), QColor(230, 230, 120), 14, false},
        {QColor(255, 255, 255), QColor(0, 0, 0), 14, true},
        {QColor(250, 230, 230), QColor(200, 0, 0), 17, false},
        {QColor(255, 255, 255), QColor(0, 0, 0), 17, false},
        {QColor(250, 230, 230), QColor(0, 0, 0), 14, false},
    };
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(text);
    model.setItem(0, 0, item);
    LogRowDelegate tiled;
    LogRowDelegate direct;
    direct.textPainter().setTiles(false);
    // Finished pixels kept as tiles for each pen, not made from the coverage as drawn.
    LogRowDelegate keptPixels;
    keptPixels.textPainter().setPixelsFromCoverage(false);
    // The painter moved by at, as for a table inside its window, and held to the part of the
    // image that is the table's (the system clip a widget paints with): one rectangle, or two
    // (the table partly covered), where the pixels are not written directly.
    QPoint at;
    enum class Cut { None, Rectangle, TwoRectangles } cut = Cut::None;
    const auto paint = [&](const LogRowDelegate& delegate, const Look& look, QSize size,
                           QImage::Format format) {
        QRegion part;
        if (cut != Cut::None) {
            part = QRegion(at.x(), at.y() + 3, size.width() / 2, size.height() - 6);
            if (cut == Cut::TwoRectangles) {
                part += QRegion(at.x() + size.width() / 2 + 17, at.y(), size.width() / 3,
                                size.height());
            }
        }
        return paintInWindow(delegate, model.index(0, 0), size, format, at, part, look.selected);
    };
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const Look& look : looks) {
            SCOPED_TRACE(look.background.name().toStdString() + " " +
                         look.text.name().toStdString() + " " + std::to_string(look.pixels) +
                         (look.selected ? " selected" : ""));
            item->setData(look.background, Qt::BackgroundRole);
            item->setData(look.text, Qt::ForegroundRole);
            item->setData(monospaced(look.pixels), Qt::FontRole);
            for (const int width : {233, 512, 1400}) {
                for (const auto& [moved, cutBy] :
                     {std::pair{QPoint(181, 7), Cut::Rectangle}, std::pair{QPoint(0, 0), Cut::None},
                      std::pair{QPoint(37, 3), Cut::TwoRectangles}}) {
                    SCOPED_TRACE(std::to_string(width) + " px at " + std::to_string(moved.x()));
                    at = moved;
                    cut = cutBy;
                    const QSize size(width, 24);
                    const QImage fromTiles = paint(tiled, look, size, format);
                    EXPECT_EQ(fromTiles, paint(direct, look, size, format));
                    EXPECT_EQ(fromTiles, paint(keptPixels, look, size, format));
                    EXPECT_EQ(fromTiles, paint(keptPixels, look, size, format)); // from its tiles
                    tiled.textPainter().clear(); // shaped again, its tiles kept
                    EXPECT_EQ(paint(tiled, look, size, format), fromTiles);
                }
            }
        }
    }
    // Each ideograph, the last of a word too (shaped with the blank after it, in another
    // font).
    item->setText(QString::fromUtf8("用户 登录 x"));
    LogRowDelegate words;
    at = QPoint(0, 0);
    cut = Cut::None;
    paint(words, looks[0], QSize(300, 24), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(words.textPainter().counters().blendedInPlace, 4u);
    EXPECT_GT(tiled.textPainter().blendedTileCount(), 0u); // where the clip is two rectangles
    EXPECT_GT(tiled.textPainter().counters().blendedInPlace, 0u); // once the ramps are learnt
    // Where glyphs meet, over the ink of those before them: learnt from the toolkit, then made.
    EXPECT_GT(tiled.textPainter().counters().overInkLearnt, 0u);
    EXPECT_GT(tiled.textPainter().counters().blendedOverInk, 0u);
    EXPECT_GT(tiled.textPainter().counters().blittedRuns, 0u); // the Latin letters among them
    EXPECT_EQ(direct.textPainter().blendedTileCount(), 0u);
    EXPECT_EQ(direct.textPainter().counters().blittedRuns, 0u);
}

// Runs of fonts other than the log font's at its pitch (Arabic and Hebrew from a fallback font,
// glyphs of the log font beyond its pitch's table, a message font of no pitch) are written into
// the window's pixels at the positions shaping gave them: the same pixels as the toolkit
// drawing them, moved and clipped as a table inside its window is, selected or not, on the
// device formats a window paints into.
TEST(CellTextPainterTest, RunsOfOtherFontsWrittenIntoTheWindowLookAsDrawn) {
    const QString text = QString::fromUtf8("خطأ في الاتصال بالخادم 30 שגיאה בחיבור (ok) "
                                           "Grüße ΟΔΟΣ ёжик جاري التحميل… ");
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(15);
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(text.repeated(3));
    model.setItem(0, 0, item);
    LogRowDelegate tiled;
    LogRowDelegate direct;
    direct.textPainter().setTiles(false);
    // Held to two rectangles when cut: the table partly covered.
    const auto paint = [&](const LogRowDelegate& delegate, QSize size, QImage::Format format,
                           QPoint at, bool cut, bool selected) {
        const QRegion part =
            cut ? QRegion(at.x(), at.y() + 3, size.width() / 2, size.height() - 6) +
                      QRegion(at.x() + size.width() / 2 + 17, at.y(), size.width() / 3,
                              size.height())
                : QRegion();
        return paintInWindow(delegate, model.index(0, 0), size, format, at, part, selected);
    };
    for (const QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (const QFont& font : {monospaced(14), monospaced(17), proportional}) {
            for (const bool selected : {false, true}) {
                item->setData(QColor(250, 230, 230), Qt::BackgroundRole);
                item->setData(QColor(200, 0, 0), Qt::ForegroundRole);
                item->setData(font, Qt::FontRole);
                for (const int width : {233, 1400}) {
                    for (const auto& [at, cut] :
                         {std::pair{QPoint(0, 0), false}, std::pair{QPoint(181, 7), false},
                          std::pair{QPoint(37, 3), true}}) {
                        SCOPED_TRACE(font.family().toStdString() + " " +
                                     std::to_string(font.pixelSize()) + " px" +
                                     (selected ? " selected, " : ", ") + std::to_string(width) +
                                     " px at " + std::to_string(at.x()) + (cut ? ", cut" : ""));
                        const QSize size(width, 24);
                        const QImage blitted = paint(tiled, size, format, at, cut, selected);
                        EXPECT_EQ(blitted, paint(direct, size, format, at, cut, selected));
                    }
                }
            }
        }
    }
    EXPECT_GT(tiled.textPainter().counters().blittedRuns, 0u);
    EXPECT_EQ(direct.textPainter().counters().blittedRuns, 0u);
}

// Lines of right-to-left and left-to-right words are composed of their words, each shaped once:
// they draw the pixels of the line laid out whole, in a monospaced font at two sizes and in a
// proportional one, by the toolkit and written into the window. Lines the words alone cannot
// tell (digits after right-to-left text, a word that starts with punctuation, or holds both
// directions or digits of its own) are laid out whole.
TEST(CellTextPainterTest, LinesOfWordsOfBothDirectionsLookAsLaidOutWhole) {
    const char* const words[] = {
        "خطأ",     "في",     "الاتصال", "بالخادم", "إعادة",    "المحاولة", "تَحْمِيل",
        "שגיאה",   "בחיבור", "לשרת",    "נטענו",   "activity", "timeout",  "uid=10211",
        "failed:", "ms",     "Grüße",   "ΟΔΟΣ",    "0x7f3a9c"};
    // Words the line cannot be composed of, or only after left-to-right text.
    const char* const hard[] = {"0x7f3a9c", "(ok)", "42", "مرحبا123", "abcשלום", "…"};
    std::uint64_t h = 7;
    std::vector<QString> lines;
    for (int n = 0; n < 120; ++n) {
        QString line;
        for (int w = 0; w < 8; ++w) {
            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::uint64_t pick = h >> 33;
            line += QString::fromUtf8(pick % 16 == 0 ? hard[pick / 16 % std::size(hard)]
                                                     : words[pick % std::size(words)]);
            line += (h >> 20) % 7 == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        }
        lines.push_back(line.trimmed());
    }
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(15);
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem;
    item->setData(QColor(250, 250, 245), Qt::BackgroundRole);
    item->setData(QColor(20, 20, 90), Qt::ForegroundRole);
    model.setItem(0, 0, item);
    const QSize size(1500, 24);
    for (const QFont& font : {monospaced(14), monospaced(17), proportional}) {
        item->setData(font, Qt::FontRole);
        for (const bool tiles : {false, true}) {
            SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pixelSize()) +
                         (tiles ? " written into the window" : " drawn by the toolkit"));
            LogRowDelegate byWords;
            LogRowDelegate whole;
            byWords.textPainter().setTiles(tiles);
            whole.textPainter().setTiles(tiles);
            whole.textPainter().setWords(false);
            for (const QString& line : lines) {
                item->setText(line);
                const auto paint = [&](const LogRowDelegate& delegate) {
                    return paintInWindow(delegate, model.index(0, 0), size, QImage::Format_RGB32,
                                         QPoint(9, 3), QRegion(), false, Qt::LeftToRight);
                };
                ASSERT_EQ(paint(byWords), paint(whole)) << line.toStdString();
            }
            EXPECT_GT(byWords.textPainter().counters().wordLines, lines.size() / 4);
            EXPECT_LT(byWords.textPainter().counters().wordLines, lines.size());
            EXPECT_EQ(whole.textPainter().counters().wordLines, 0u);
        }
    }
}

// Lines of graphemes that each stand alone (ideographs, kana, Hangul and Latin among them) are
// walked and written into the window's pixels as they are, not kept: the pixels of the same line
// kept as a shaped cell and of the toolkit drawing it each time, fitting, elided or cut to two
// columns, moved and clipped as a table inside its window, selected or not, in both device
// formats. Any other line (a combining mark, even among the columns past the cell, a tab, bytes
// that are not UTF-8) is left to the shaped path.
TEST(CellTextPainterTest, LinesWalkedIntoTheWindowLookAsKeptAndAsDrawn) {
    const struct {
        const char* name;
        std::string text;
        bool walked;
    } cases[] = {
        {"ideographs, kana, Hangul and Latin",
         "用户登录成功 W接続に失敗しました iW中x 네트워크 연결 실패 「完了」 数据 ok seq=42", true},
        {"runs of blanks", "用户    登录  x     中 Grüße", true},
        // Colour glyphs of the BMP among them, drawn from their tiles.
        {"symbols in colour", "完了 \u2705 ok \u2728\u2728 done \u26A0 用户", true},
        // Composed of the graphemes the toolkit finds: emoji, sequences and flags.
        {"emoji between words",
         "Emoji \U0001F680\u2728 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EF"
         "\U0001F1F5 count \u2764\uFE0F ok \U0001F44B\U0001F3FD \U0001F389\U0001F389 done",
         true},
        {"a tab", "用户\t登录", true},
        // Past the cell at two columns, among those the shaped path takes.
        {"a combining mark", "用户登录 e\xCC\x81 完了", false},
        {"not UTF-8", "用户\xFF登录", false},
    };
    const QFont font = monospaced(14);
    const int pitch = QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
    LogRowDelegate walked;
    LogRowDelegate kept;
    kept.textPainter().setUnkeptLines(false);
    LogRowDelegate toolkit;
    toolkit.textPainter().setTiles(false);
    for (const auto& c : cases) {
        Table table;
        table.store.displayedEntries()[0]->setNote(c.text);
        const QModelIndex note = table.model.index(0, LogTableModel::NoteColumn);
        // Fits; elided within the first line of blanks, after the eighth character, in the
        // first two columns; fits with a column to spare.
        for (const int columns : {90, 5, 8, 2, 61}) {
            const QSize size(columns * pitch + 2 * LogRowDelegate::kHorizontalPadding, 24);
            for (const QImage::Format format :
                 {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
                for (const bool selected : {false, true}) {
                    for (const auto& [at, cut] :
                         {std::pair{QPoint(0, 0), false}, std::pair{QPoint(181, 7), false},
                          std::pair{QPoint(37, 3), true}}) {
                        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(columns) +
                                     " columns at " + std::to_string(at.x()) +
                                     (cut ? ", cut" : "") + (selected ? ", selected" : ""));
                        // Cut to two rectangles, the pixels are not written directly.
                        const QRegion part =
                            cut ? QRegion(at.x(), at.y() + 3, size.width() / 2, size.height() - 6) +
                                      QRegion(at.x() + size.width() / 2 + 17, at.y(),
                                              size.width() / 3, size.height())
                                : QRegion();
                        const auto paint = [&](const LogRowDelegate& delegate) {
                            return paintInWindow(delegate, note, size, format, at, part, selected);
                        };
                        walked.textPainter().clear(); // a cell not drawn lately
                        const std::uint64_t before = walked.textPainter().counters().unkept;
                        const QImage image = paint(walked);
                        EXPECT_EQ(walked.textPainter().counters().unkept - before,
                                  c.walked && !cut ? 1u : 0u);
                        EXPECT_EQ(image, paint(kept));
                        EXPECT_EQ(image, paint(toolkit));
                    }
                }
            }
        }
    }
    EXPECT_EQ(kept.textPainter().counters().unkept, 0u);
    EXPECT_EQ(toolkit.textPainter().counters().unkept, 0u);
    // A cell drawn again soon after (a repaint) is shaped and kept, then found.
    Table table;
    const QModelIndex message = table.model.index(0, LogTableModel::MessageColumn);
    const CellTextPainter::Counters& counters = walked.textPainter().counters();
    walked.textPainter().clear();
    const auto [unkept, misses, hits] = std::tuple{counters.unkept, counters.misses, counters.hits};
    const QImage first = paintCell(walked, message, QSize(300, 24));
    EXPECT_EQ(paintCell(walked, message, QSize(300, 24)), first);
    EXPECT_EQ(paintCell(walked, message, QSize(300, 24)), first);
    EXPECT_EQ(counters.unkept - unkept, 1u);
    EXPECT_EQ(counters.misses - misses, 1u);
    EXPECT_EQ(counters.hits - hits, 1u);
    // The ideographs of walked lines come from their coverage, the Latin runs from a blitter.
    EXPECT_GT(walked.textPainter().counters().blendedInPlace, 0u);
    EXPECT_GT(walked.textPainter().counters().blittedRuns, 0u);
}

// Graphemes shaped before are dropped and shaped again when a great many others have been
// drawn since: a line drawn again then, whether its cell was kept or not, looks as it did.
TEST(CellTextPainterTest, LinesDrawnAfterTheirGraphemesWereDroppedLookAsBefore) {
    const QString line = QString::fromUtf8("用户登录成功 a b 中文 Grüße ok");
    QStandardItemModel model(2, 1);
    for (int row = 0; row < 2; ++row) {
        auto* item = new QStandardItem(line);
        item->setData(kBackground, Qt::BackgroundRole);
        item->setData(QColor(0, 0, 0), Qt::ForegroundRole);
        item->setData(monospaced(14), Qt::FontRole);
        model.setItem(row, 0, item);
    }
    LogRowDelegate delegate;
    const QSize size(900, 22);
    const QImage before = paintCell(delegate, model.index(0, 0), size);
    // Ten thousand ideographs in the second cell, each with blanks after it (graphemes found
    // by their text alone, so that nothing else shapes the first line's again).
    for (char32_t first = 0x4E00; first < 0x4E00 + 10000; first += 20) {
        QString many;
        for (char32_t c = first; c < first + 20; ++c) {
            many += QString::fromUcs4(&c, 1) + QStringLiteral("   ");
        }
        model.item(1, 0)->setText(many);
        paintCell(delegate, model.index(1, 0), size);
    }
    EXPECT_EQ(paintCell(delegate, model.index(0, 0), size), before);
    delegate.textPainter().clear();
    EXPECT_EQ(paintCell(delegate, model.index(0, 0), size), before);
}

// The text as the cell showed it before clipping and caching: elided whole, then drawn (a tab
// as the blanks to the next stop of four).
QImage referenceCell(QString text, const QFont& font, QSize size) {
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0));
    const QRect rect = QRect(QPoint(0, 0), size)
                           .adjusted(LogRowDelegate::kHorizontalPadding, 0,
                                     -LogRowDelegate::kHorizontalPadding, 0);
    const QString shown =
        QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width(), Qt::TextSingleLine);
    painter.setClipRect(rect);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return image;
}

// Every kind of content, short and far too long for its cell: the clipped, cached drawing stays
// inside the padding and looks like the whole text elided.
TEST(CellTextPainterTest, ClippedTextLooksLikeTheWholeTextElided) {
    const QString cjk = QString::fromUtf8("用户登录成功 接続に失敗しました 네트워크 연결 실패 ");
    const QString arabic = QString::fromUtf8("خطأ في الاتصال بالخادم 30 ");
    const QString emoji = QString::fromUtf8("Emoji 🚀✨ 👨‍👩‍👧 🇯🇵 count ");
    const QString accented =
        QString::fromUtf8("Grüße état Łódź žluťoučký Ошибка сети ΟΔΟΣ Σφάλμα ");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"ascii", QStringLiteral("seq=42 Start proc 1220:com.example/u0a33 for activity")},
        {"ascii 4 KB", QString(4096, QLatin1Char('x'))},
        {"cjk", cjk},
        {"cjk 4 KB", cjk.repeated(4096 / cjk.size())},
        {"arabic", arabic},
        {"arabic long", arabic.repeated(40)},
        {"emoji", emoji},
        {"emoji long", emoji.repeated(30)},
        {"accented and cyrillic", accented},
        {"accented long", accented.repeated(40)},
        // Far more characters than fit, nearly all of no width: nothing is cut.
        {"zero width",
         QStringLiteral("abc") + QString(3000, QChar(0x200B)) + QStringLiteral("xyz")},
        {"stack frame",
         QStringLiteral("\tat com.example.app.net.HttpClient.execute(HttpClient.java:42)")},
    };
    const QFont font = monospaced(14);
    for (const QSize size : {QSize(700, 22), QSize(180, 22)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(size.width()) + " px");
            QStandardItemModel model(1, 1);
            auto* item = new QStandardItem(c.text);
            item->setData(kBackground, Qt::BackgroundRole);
            item->setData(QColor(0, 0, 0), Qt::ForegroundRole);
            item->setData(font, Qt::FontRole);
            model.setItem(0, 0, item);
            LogRowDelegate delegate;
            const QImage drawn = paintCell(delegate, model.index(0, 0), size);
            const QImage again = paintCell(delegate, model.index(0, 0), size);
            EXPECT_EQ(delegate.textPainter().counters().hits, 1u);
            EXPECT_EQ(again, drawn) << "drawn from the cache as when shaped";

            const Ink got = inkOf(drawn);
            const Ink want = inkOf(referenceCell(c.text, font, size));
            ASSERT_GT(want.amount, 0);
            EXPECT_GE(got.box.left(), LogRowDelegate::kHorizontalPadding);
            EXPECT_LT(got.box.right(), size.width() - LogRowDelegate::kHorizontalPadding);
            EXPECT_NEAR(got.box.left(), want.box.left(), 2);
            // Graphemes shaped one by one may land a fraction of a pixel apart from a line
            // shaped whole: up to 1% over the width of the text.
            EXPECT_NEAR(got.box.right(), want.box.right(), std::max(2.0, want.box.width() / 100.0));
            EXPECT_NEAR(got.box.top(), want.box.top(), 2);
            EXPECT_NEAR(got.box.bottom(), want.box.bottom(), 2);
            EXPECT_NEAR(got.amount / want.amount, 1.0, 0.06);
        }
    }
}

} // namespace
