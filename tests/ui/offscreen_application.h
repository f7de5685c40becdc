#pragma once
// The QApplication of a Qt test or benchmark program: the offscreen platform with one
// 1920 x 1200 screen (larger than the window, so frames can be clamped onto it), the per-user
// settings, data and runtime places in a temporary directory, so a run never touches the user's
// own files, and the icon theme the program sets up at launch.

#include "support/temp_dir.h"
#include "ui/toolbar_button_style.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace driftwell::ui::testing {

class OffscreenApplication {
public:
    OffscreenApplication(int& argc, char** argv) {
        const std::string screens = home_.writeFile(
            "screens.json", R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1920,
                "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform == nullptr || std::string_view(platform) == "offscreen") {
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
        }
        setenv("XDG_CONFIG_HOME", home_.filePath("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home_.filePath("data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
        application_ = std::make_unique<QApplication>(argc, argv);
        ensureIconTheme();
    }
    ~OffscreenApplication() { application_.reset(); }
    OffscreenApplication(const OffscreenApplication&) = delete;
    OffscreenApplication& operator=(const OffscreenApplication&) = delete;

private:
    support::TempDir home_; // outlives the application
    std::unique_ptr<QApplication> application_;
};

} // namespace driftwell::ui::testing
