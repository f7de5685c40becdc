#include "ui/toolbar_button_style.h"

#include <QFileInfo>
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
    if (QFileInfo::exists("/usr/share/icons/Adwaita/index.theme")) {
        EXPECT_EQ(theme, "Adwaita");
    }
    // "hicolor", which a session without a desktop names, has none of the toolbar's symbols and
    // is replaced; a theme that has them is kept.
    QIcon::setThemeName("hicolor");
    ensureIconTheme();
    EXPECT_EQ(QIcon::themeName(), theme);
    EXPECT_FALSE(toolbarIcon("arrow.clockwise").isNull());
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
    }
    for (const char* unknown : {"", "no.such.symbol", "trash.fill", "Trash"}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(freedesktopIconName(unknown).isEmpty());
        EXPECT_TRUE(toolbarIcon(unknown).isNull());
    }
}

TEST_F(ToolbarButtonStyleTest, IconModeShowsTheIconAloneWhenThereIsOneAndSkipsNullButtons) {
    QPushButton button("old title");
    configureToolbarButton(&button, "Refresh", "arrow.clockwise", "Refresh device list", true);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(button.toolTip(), "Refresh device list");
    EXPECT_EQ(button.accessibleDescription(), "Refresh device list");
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
    configureToolbarButton(&button, "Connect", "play.fill", "Connect to device", true);
    ASSERT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);

    configureToolbarButton(&button, "Disconnect", "stop.fill", "Disconnect from device", false);
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_EQ(button.text(), "Disconnect");
    EXPECT_EQ(button.toolTip(), "Disconnect from device");
    EXPECT_TRUE(button.accessibleDescription().isEmpty());
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextOnly);

    configureToolbarButton(&button, "Disconnect", "stop.fill", "Disconnect from device", true);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_TRUE(button.text().isEmpty());
}

} // namespace
} // namespace driftwell::ui
