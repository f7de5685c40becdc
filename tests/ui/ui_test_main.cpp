// The main() of the Qt tests: one QApplication on the offscreen platform for every test, with
// the per-user settings and data places pointed at a temporary directory, so no test reads or
// writes the user's own files.

#include "support/temp_dir.h"
#include "ui/toolbar_button_style.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    driftwell::support::TempDir home;
    // One 1920 x 1200 screen, larger than the window, so frames can be clamped onto it.
    const std::string screens = home.writeFile(
        "screens.json", R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1920,
            "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string_view(platform) == "offscreen") {
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", home.filePath("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.filePath("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    QApplication application(argc, argv);
    // As the program does at launch: the toolbar symbols need an icon theme.
    driftwell::ui::ensureIconTheme();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
