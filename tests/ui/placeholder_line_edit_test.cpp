/*
 * Checks how an empty field paints its two-colour hint by grabbing the widget as an image and
 * looking for pixels in each run's colour. The fixture shows a field with a red bold run and a
 * blue plain run; pixelsOf turns each colour into a bounding box, and the tests compare those
 * boxes with each other, with the field's edges and with separately drawn text. A missing box
 * means that the run left no ink.
 */
#include "ui/placeholder_line_edit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace driftwell::ui {
namespace {

// Pure colours that the field's own frame and background never use, so a pixel of one of them
// can only come from a placeholder run.
const QColor kBoldColor(255, 0, 0);
const QColor kPlainColor(0, 0, 255);

// The channel differences are summed: (255, 20, 20) is 40 from pure red and matches, while a
// half-blended edge pixel (255, 128, 128) is 256 away and does not. Faint antialiased edges
// therefore stay outside the boxes.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           60;
}

// The bounding box of the pixels of an image close to a colour, if there are any.
std::optional<QRect> pixelsOf(const QImage& image, QColor color) {
    std::optional<QRect> box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixelColor(x, y), color)) {
                box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The width of the ink of a text drawn in kBoldColor on white.
int inkWidth(const QFont& font, const QString& text) {
    QImage image(300, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(kBoldColor);
    painter.drawText(QPoint(10, 40), text);
    painter.end();
    const auto box = pixelsOf(image, kBoldColor);
    return box ? box->width() : 0;
}

class PlaceholderLineEditTest : public testing::Test {
protected:
    void SetUp() override {
        // The palette supplies the plain run's colour, since setPlaceholderRuns takes a colour for
        // the bold run alone. The space that ends "WWW " leaves no ink, so the width check
        // measures "WWW".
        QPalette palette = field.palette();
        palette.setColor(QPalette::PlaceholderText, kPlainColor);
        palette.setColor(QPalette::Base, Qt::white);
        field.setPalette(palette);
        field.setPlaceholderRuns(QStringLiteral("WWW "), kBoldColor,
                                 QStringLiteral("plain run text"));
        field.resize(420, 30);
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    }

    QImage render() { return field.grab().toImage(); }

    PlaceholderLineEdit field;
};

TEST_F(PlaceholderLineEditTest, KeepsRunsAndLeavesTheOwnPlaceholderEmpty) {
    const auto& runs = field.placeholderRuns();
    EXPECT_EQ(runs.boldText, QStringLiteral("WWW "));
    EXPECT_EQ(runs.boldColor, kBoldColor);
    EXPECT_EQ(runs.plainText, QStringLiteral("plain run text"));
    EXPECT_TRUE(field.placeholderText().isEmpty());
    EXPECT_TRUE(field.isClearButtonEnabled());
}

TEST_F(PlaceholderLineEditTest, PaintsBoldRunThenPlainRunCentredVertically) {
    const QImage image = render();
    const auto bold = pixelsOf(image, kBoldColor);
    const auto plain = pixelsOf(image, kPlainColor);
    ASSERT_TRUE(bold.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_LT(bold->right(), plain->left());
    EXPECT_LT(bold->left(), 12);

    // The bold run's ink is as wide as the same text drawn in the bold field font.
    QFont boldFont = field.font();
    boldFont.setBold(true);
    const int boldInk = inkWidth(boldFont, QStringLiteral("WWW"));
    const int plainInk = inkWidth(field.font(), QStringLiteral("WWW"));
    // With equal widths the next check would also pass for a run painted in the regular font.
    ASSERT_NE(boldInk, plainInk);
    EXPECT_LE(std::abs(bold->width() - boldInk), 1);

    // For a height of 30 the middle is 15, so each run's centre may lie between 12 and 18.
    const int middle = field.height() / 2;
    EXPECT_LE(std::abs(bold->center().y() - middle), 3);
    EXPECT_LE(std::abs(plain->center().y() - middle), 3);
}

TEST_F(PlaceholderLineEditTest, StaysWhileFocusedAndGoesWithText) {
    // Keyboard focus needs an active window, so activation is awaited before hasFocus is checked.
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    ASSERT_TRUE(field.hasFocus());
    EXPECT_TRUE(pixelsOf(render(), kBoldColor).has_value());
    EXPECT_TRUE(pixelsOf(render(), kPlainColor).has_value());

    QTest::keyClicks(&field, QStringLiteral("abc"));
    ASSERT_EQ(field.text(), QStringLiteral("abc"));
    EXPECT_FALSE(pixelsOf(render(), kBoldColor).has_value());
    EXPECT_FALSE(pixelsOf(render(), kPlainColor).has_value());

    field.clear();
    EXPECT_TRUE(pixelsOf(render(), kBoldColor).has_value());
}

TEST_F(PlaceholderLineEditTest, NarrowFieldShortensThePlainRunInsideTheField) {
    field.resize(90, 30);
    const QImage image = render();
    const auto bold = pixelsOf(image, kBoldColor);
    ASSERT_TRUE(bold.has_value());
    const auto plain = pixelsOf(image, kPlainColor);
    ASSERT_TRUE(plain.has_value());
    // At a width of 90 the last blue pixel must lie left of x = 88. The box must exist as well, so
    // dropping the whole plain run would fail.
    EXPECT_LT(plain->right(), field.width() - 2);

    field.setPlaceholderRuns(QString(), kBoldColor, QString());
    EXPECT_FALSE(pixelsOf(render(), kBoldColor).has_value());
    EXPECT_FALSE(pixelsOf(render(), kPlainColor).has_value());
}

} // namespace
} // namespace driftwell::ui
