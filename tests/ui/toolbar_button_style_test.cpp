/*
 * Checks how toolbar buttons get their pictures and texts. A symbol name leads both to an icon
 * drawn by the program and to a named icon of the installed theme, with the program's own
 * preferred, and configureToolbarButton then shows either that icon or the title. The icon theme
 * name and the application palette are shared by the whole process, so the fixture sets up the
 * theme before each test and the test that changes the palette puts it back. Icons are judged by
 * their rendered pixels, as that is where palette colours show.
 */
#include "ui/toolbar_button_style.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

class ToolbarButtonStyleTest : public testing::Test {
protected:
    void SetUp() override { ensureIconTheme(); }
};

TEST_F(ToolbarButtonStyleTest, PicksAnInstalledIconTheme) {
    const QString theme = QIcon::themeName();
    EXPECT_TRUE(theme == "Adwaita" || theme == "breeze" || theme == "hicolor")
        << theme.toStdString();
    // Which theme is chosen depends on the machine, so the exact name is demanded only where
    // Adwaita's index file exists.
    if (QFileInfo::exists("/usr/share/icons/Adwaita/index.theme")) {
        EXPECT_EQ(theme, "Adwaita");
    }
    // "hicolor", which a session without a desktop names, has none of the toolbar's symbols and
    // is replaced; a theme that has them is kept.
    QIcon::setThemeName("hicolor");
    ensureIconTheme();
    EXPECT_EQ(QIcon::themeName(), theme);
    EXPECT_FALSE(toolbarIcon("arrow.clockwise").isNull());
    // A repeated call must not change the choice, since the fixture makes this call before every
    // test in the same process.
    ensureIconTheme();
    EXPECT_EQ(QIcon::themeName(), theme);
}

TEST_F(ToolbarButtonStyleTest, MapsEveryToolbarSymbolToAnIcon) {
    struct Case {
        const char* symbol;
        const char* name;
    };
    const Case cases[] = {
        {"arrow.clockwise", "view-refresh"},  {"play.fill", "media-playback-start"},
        {"stop.fill", "media-playback-stop"}, {"trash", "user-trash"},
        {"gearshape", "preferences-system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(freedesktopIconName(c.symbol), QString(c.name));
        EXPECT_FALSE(toolbarIcon(c.symbol).isNull());
        // Asked for separately, because toolbarIcon prefers our own symbol and would hide a theme
        // that lacks this one.
        EXPECT_FALSE(themeIcon(c.symbol).isNull());
    }
    // The lookup is exact: neither a longer name that begins with a known one nor a different case
    // may match.
    for (const char* unknown : {"", "no.such.symbol", "trash.fill", "Trash"}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(freedesktopIconName(unknown).isEmpty());
        EXPECT_TRUE(toolbarIcon(unknown).isNull());
        EXPECT_TRUE(symbolIcon(unknown).isNull());
    }
}

// What a symbol looks like at 16 x 16: how many pixels it covers fully, and their colours.
struct Ink {
    int solidPixels = 0;
    // Distinct colours without their alpha, in the order the scan meets them.
    QList<QRgb> colours;
};

Ink inkOf(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    // ARGB32 does not premultiply the colours by alpha, so a pixel's channels can be compared
    // directly with a palette colour.
    const QImage image =
        icon.pixmap(QSize(16, 16), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Smoothed edges are partly transparent, so only fully opaque pixels count as ink.
            if (qAlpha(pixel) == 255) {
                ++ink.solidPixels;
                // The mask drops the alpha byte: 0xFF141414 becomes 0x141414, which is the light
                // palette's label colour (20, 20, 20).
                if (!ink.colours.contains(pixel & 0xFFFFFF)) {
                    ink.colours.append(pixel & 0xFFFFFF);
                }
            }
        }
    }
    return ink;
}

TEST_F(ToolbarButtonStyleTest, OwnSymbolsAreSolidInTheLabelColourOfTheCurrentPalette) {
    const QPalette original = QApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    // Has to follow the line above, because setting a role without naming a group sets it for all
    // groups and would overwrite the disabled colour.
    light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    QPalette dark = original;
    dark.setColor(QPalette::WindowText, QColor(236, 236, 236));
    dark.setColor(QPalette::Window, QColor(40, 40, 40));

    for (const char* symbol : {"arrow.clockwise", "play.fill", "stop.fill", "trash", "gearshape"}) {
        SCOPED_TRACE(symbol);
        const QIcon icon = symbolIcon(symbol);
        ASSERT_FALSE(icon.isNull());
        // toolbarIcon prefers our symbol to the theme's.
        EXPECT_EQ(toolbarIcon(symbol).pixmap(16, 16).toImage(), icon.pixmap(16, 16).toImage());

        // The same icon object follows the palette in use when it is drawn.
        for (const QPalette& palette : {light, dark}) {
            // Drawn first with the light and then with the dark palette, so an icon that kept its
            // first pixmap would still show 0x141414 where 0xECECEC is expected.
            QApplication::setPalette(palette);
            const Ink ink = inkOf(icon);
            EXPECT_GE(ink.solidPixels, 12) << "a pale or hollow symbol";
            EXPECT_EQ(ink.colours,
                      QList<QRgb>{palette.color(QPalette::WindowText).rgb() & 0xFFFFFF});
        }
        // Back to the light palette, the only one of the two given a disabled colour of its own.
        QApplication::setPalette(light);
        const Ink disabled = inkOf(icon, QIcon::Disabled);
        EXPECT_EQ(disabled.colours, QList<QRgb>{QColor(150, 150, 150).rgb() & 0xFFFFFF});
    }
    QApplication::setPalette(original);
}

TEST_F(ToolbarButtonStyleTest, IconModeShowsTheIconAloneWhenThereIsOneAndSkipsNullButtons) {
    // Starts with a title, to show that icon mode clears a text that was already there.
    QPushButton button("old title");
    configureToolbarButton(&button, "Refresh", "arrow.clockwise", "Refresh device list", true);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(button.toolTip(), "Refresh device list");
    EXPECT_EQ(button.accessibleDescription(), "Refresh device list");
    // With the visible text gone, the title lives on as the accessible name, so assistive tools
    // can still announce the button.
    EXPECT_EQ(button.accessibleName(), "Refresh");

    // An unknown symbol leaves the text title even in icon mode; no tooltip means the text.
    QPushButton unknown;
    configureToolbarButton(&unknown, "Refresh", "no.such.symbol", QString(), true);
    EXPECT_TRUE(unknown.icon().isNull());
    EXPECT_EQ(unknown.text(), "Refresh");
    EXPECT_EQ(unknown.toolTip(), "Refresh");

    // A missing button is left alone (no crash).
    configureToolbarButton(nullptr, "Clear", "trash", "Clear log view", true);
    configureToolbarButton(nullptr, "Clear", "trash", QString(), false);
}

TEST_F(ToolbarButtonStyleTest, TextModeShowsTheTextAndRestylesInPlace) {
    QToolButton button;
    // One button goes through icon, text and icon mode again, so whatever a mode leaves behind
    // would show in the next.
    configureToolbarButton(&button, "Connect", "play.fill", "Connect to device", true);
    ASSERT_FALSE(button.icon().isNull());
    // A QToolButton decides by its own style setting whether icon or text is drawn, so that has to
    // switch together with the contents.
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);

    configureToolbarButton(&button, "Disconnect", "stop.fill", "Disconnect from device", false);
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_EQ(button.text(), "Disconnect");
    EXPECT_EQ(button.toolTip(), "Disconnect from device");
    // The description set in icon mode is cleared again, whereas the tooltip stays in both modes.
    EXPECT_TRUE(button.accessibleDescription().isEmpty());
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextOnly);

    configureToolbarButton(&button, "Disconnect", "stop.fill", "Disconnect from device", true);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_TRUE(button.text().isEmpty());
}

} // namespace
} // namespace driftwell::ui
