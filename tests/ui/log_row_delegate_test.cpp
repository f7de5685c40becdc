/*
 * Paints single table cells through LogRowDelegate into off-screen images and judges the result by
 * its pixels, with no view involved. A test builds a one-cell model that carries text, colours and
 * font as item roles, paintCell renders it, and the helpers then look at chosen columns, corners
 * or the strongest ink. This pins down the padding of three pixels, the level colours, the
 * selected look and the drawing of fixed-pitch text. The complement rule for selected text is also
 * checked directly, without painting.
 */
#include "ui/log_row_delegate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using driftwell::ui::LogRowDelegate;

namespace {

// Paints one cell of the given size into an image and returns it.
QImage paintCell(const QStandardItemModel& model, QSize size, bool selected,
                 const QPalette& palette = QApplication::palette()) {
    QImage image(size, QImage::Format_ARGB32);
    // QColor::rgb() leaves out the alpha, so a pixel the delegate does not paint reads as black.
    // The backgrounds used here are not black, so such a gap fails the background checks.
    image.fill(Qt::transparent);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = palette;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) {
        option.state |= QStyle::State_Selected;
    }
    LogRowDelegate delegate;
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    return image;
}

// Sums the differences of the three colour channels and ignores alpha: 0 for equal colours, at
// most 765 for black against white.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The pixel least like the background: inside a thick glyph, the text colour itself.
QColor farthestFrom(const QImage& image, QColor background) {
    // Starting from the background, at distance 0, means an image without ink gives the background
    // back.
    QColor farthest = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > distance(farthest, background)) {
                farthest = c;
            }
        }
    }
    return farthest;
}

// True when the columns from x0 to x1 hold only the background.
bool columnsAreBackground(const QImage& image, int x0, int x1, QColor background) {
    for (int x = x0; x <= x1; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y).rgb() != background.rgb()) {
                return false;
            }
        }
    }
    return true;
}

// The caller owns the model, and the model owns its item through setItem. The font is large and
// bold so that strokes are wide enough to hold pixels of the pure text colour, which farthestFrom
// depends on.
QStandardItemModel* cellModel(const QString& text, QColor background, QColor foreground) {
    auto* model = new QStandardItemModel(1, 1);
    QStandardItem* item = model->item(0, 0) ? model->item(0, 0) : new QStandardItem;
    item->setText(text);
    item->setData(background, Qt::BackgroundRole);
    item->setData(foreground, Qt::ForegroundRole);
    QFont font;
    font.setPixelSize(30);
    font.setBold(true);
    item->setData(font, Qt::FontRole);
    model->setItem(0, 0, item);
    return model;
}

} // namespace

TEST(LogRowDelegate, SelectionTextIsTheComplementOfTheHighlight) {
    struct Case {
        QColor highlight;
        QColor expected;
    };
    // Red, green and blue become one minus their value and alpha stays: 0.2, 0.4, 0.8 gives 0.8,
    // 0.6, 0.2. The HSV green and the CMYK red have to be taken as RGB for that, giving magenta
    // and cyan, and an invalid colour counts as opaque black, so white comes out.
    const Case cases[] = {
        {QColor::fromRgbF(0.2f, 0.4f, 0.8f), QColor::fromRgbF(0.8f, 0.6f, 0.2f)},
        {QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.5f), QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f)},
        {QColor::fromHsv(120, 255, 255), QColor::fromRgb(255, 0, 255)},
        {QColor::fromCmyk(0, 255, 255, 0), QColor::fromRgb(0, 255, 255)},
        {QColor(), QColor(Qt::white)},
    };
    for (const Case& c : cases) {
        const QColor result = LogRowDelegate::selectionTextColor(c.highlight);
        EXPECT_NEAR(result.redF(), c.expected.redF(), 1e-3) << c.highlight.name().toStdString();
        EXPECT_NEAR(result.greenF(), c.expected.greenF(), 1e-3);
        EXPECT_NEAR(result.blueF(), c.expected.blueF(), 1e-3);
        EXPECT_NEAR(result.alphaF(), c.expected.alphaF(), 1e-3);
    }
}

TEST(LogRowDelegate, UnselectedCellHasLevelColoursAcrossTheWholeCell) {
    const QColor background(240, 200, 40);
    const QColor foreground(20, 20, 160);
    std::unique_ptr<QStandardItemModel> model(cellModel("MW", background, foreground));
    const QImage image = paintCell(*model, QSize(120, 40), false);

    // The last column is 119 and the last row 39, so the four corners show that the fill reaches
    // the edges of the cell and not just the text.
    for (QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 39), QPoint(119, 39)}) {
        EXPECT_EQ(image.pixelColor(corner).rgb(), background.rgb());
    }
    EXPECT_LE(distance(farthestFrom(image, background), foreground), 6);
    // The text starts after the padding.
    EXPECT_TRUE(columnsAreBackground(image, 0, 2, background));
    EXPECT_FALSE(columnsAreBackground(image, 3, 40, background));
}

TEST(LogRowDelegate, SelectedCellShowsTheHighlightAndItsComplement) {
    QPalette palette = QApplication::palette();
    const QColor highlight(30, 90, 200);
    palette.setColor(QPalette::Highlight, highlight);
    std::unique_ptr<QStandardItemModel> model(
        cellModel("MW", QColor(240, 200, 40), QColor(20, 20, 160)));
    const QImage image = paintCell(*model, QSize(120, 40), true, palette);

    EXPECT_EQ(image.pixelColor(0, 0).rgb(), highlight.rgb());
    EXPECT_EQ(image.pixelColor(119, 39).rgb(), highlight.rgb());
    // The complement of 30, 90, 200 is 225, 165, 55. The model still carries its level colours, so
    // this also shows that selection overrides them.
    EXPECT_LE(distance(farthestFrom(image, highlight), QColor(225, 165, 55)), 6);
}

TEST(LogRowDelegate, LongTextStaysInsideThePadding) {
    const QColor background(255, 255, 255);
    // Two hundred bold letters are far wider than the 94 pixels between the paddings, so the text
    // has to be cut short; columns 97 to 99 are the right padding.
    std::unique_ptr<QStandardItemModel> model(
        cellModel(QString(200, QChar('M')), background, QColor(0, 0, 0)));
    const QImage image = paintCell(*model, QSize(100, 40), false);
    EXPECT_TRUE(columnsAreBackground(image, 0, 2, background));
    EXPECT_TRUE(columnsAreBackground(image, 97, 99, background));
    EXPECT_FALSE(columnsAreBackground(image, 3, 96, background));
}

// The log font's fast path: printable ASCII in a fixed-pitch font is fitted by its pitch and
// drawn as a glyph run. It must look like the same text laid out normally, and end in an ellipsis
// inside the padding when it is too long.
TEST(LogRowDelegate, AsciiInTheMonospacedFontLooksLikeLaidOutText) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    // The fast path needs a fixed pitch, and a requested font may resolve to another one, so the
    // test stops here if the resolved font does not have it.
    ASSERT_TRUE(QFontInfo(mono).fixedPitch());
    const QColor background(255, 255, 255);
    const QColor ink(0, 0, 0);
    auto modelWith = [&](const QString& text) {
        auto model = std::make_unique<QStandardItemModel>(1, 1);
        auto* item = new QStandardItem(text);
        item->setData(background, Qt::BackgroundRole);
        item->setData(ink, Qt::ForegroundRole);
        item->setData(mono, Qt::FontRole);
        model->setItem(0, 0, item);
        return model;
    };

    const QString fits = QStringLiteral("seq=42 Start proc 1220:com.example/u0a33");
    const QSize size(600, 20);
    const QImage drawn = paintCell(*modelWith(fits), size, false);
    QImage expected(size, QImage::Format_ARGB32);
    expected.fill(background);
    {
        QPainter painter(&expected);
        painter.setFont(mono);
        painter.setPen(ink);
        // Uses the same 3 pixels of padding as the delegate, so that both texts start at the same
        // column. The inner scope ends the painter before the image is read.
        painter.drawText(QRect(QPoint(0, 0), size).adjusted(3, 0, -3, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fits);
    }
    // Glyphs may land a fraction of a pixel apart, so compare where the ink lies and how much of
    // it there is, not pixel by pixel.
    struct Ink {
        QRect box;
        double amount = 0;
    };
    auto inkOf = [&](const QImage& image) {
        Ink found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int d = distance(image.pixelColor(x, y), background);
                if (d > 0) {
                    // The box starts out null, and uniting a null rectangle with a pixel gives
                    // just that pixel, so the first ink needs no special case.
                    found.box |= QRect(x, y, 1, 1);
                    found.amount += d;
                }
            }
        }
        return found;
    };
    const Ink got = inkOf(drawn);
    const Ink want = inkOf(expected);
    // Without ink the ratio below would divide by zero.
    ASSERT_GT(want.amount, 0);
    EXPECT_NEAR(got.box.left(), want.box.left(), 1);
    EXPECT_NEAR(got.box.right(), want.box.right(), 1);
    EXPECT_NEAR(got.box.top(), want.box.top(), 1);
    EXPECT_NEAR(got.box.bottom(), want.box.bottom(), 1);
    EXPECT_NEAR(got.amount / want.amount, 1.0, 0.05);

    const std::unique_ptr<QStandardItemModel> tooLong = modelWith(QString(300, QChar('x')));
    const QImage cut = paintCell(*tooLong, QSize(200, 20), false);
    EXPECT_TRUE(columnsAreBackground(cut, 0, 2, background));
    EXPECT_TRUE(columnsAreBackground(cut, 197, 199, background));
    // The ellipsis sits at the end: ink within the last pitch before the padding.
    const int pitch = QFontMetrics(mono).horizontalAdvance(QLatin1Char('M'));
    // Column 196 is the last one before the right padding; with a pitch of 9 the range runs from
    // 178 to 196.
    EXPECT_FALSE(columnsAreBackground(cut, 196 - 2 * pitch, 196, background));
}
