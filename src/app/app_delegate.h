#pragma once
// The application delegate: builds the menu bar, creates the one main window controller, shows
// its window and keeps both for the whole run; it opens the About window and runs the update
// check, automatically at launch and from the menu.

#include <QString>

#include <memory>

namespace driftwell::presentation {
class UpdateChecker;
}
namespace driftwell::store {
class SettingsStore;
}
namespace driftwell::ui {
class AboutWindow;
class AboutWindowController;
class MainWindowController;
class QtExecutor;
class UpdateAlerts;
} // namespace driftwell::ui

namespace driftwell::app {

class MenuBar;
class NetworkManifestFetcher;

class AppDelegate {
public:
    AppDelegate();
    // Over the given preferences store (tests).
    explicit AppDelegate(std::unique_ptr<store::SettingsStore> settings);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence: the menu bar first, then the controller and its window in front;
    // then logFile, when given, is imported into the empty store.
    void applicationDidFinishLaunching(const QString& logFile = {});
    // Closing the main window ends the program.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void setupMenuBar();

    // The About window (one at a time) and the update check.
    void showAboutPanel();
    void checkForUpdatesMenu();
    void checkForUpdatesAuto(bool automatic);

    ui::MainWindowController* mainWindowController() const { return mainWindowController_.get(); }
    ui::AboutWindow* aboutWindow() const;
    MenuBar* menuBar() const { return menuBar_.get(); }
    ui::AboutWindowController& aboutWindowController() { return *aboutController_; }
    presentation::UpdateChecker& updateChecker() { return *updateChecker_; }
    ui::UpdateAlerts& updateAlerts() { return *updateAlerts_; }

private:
    std::unique_ptr<ui::QtExecutor> executor_;
    std::unique_ptr<store::SettingsStore> settings_;
    std::unique_ptr<MenuBar> menuBar_;
    std::unique_ptr<ui::MainWindowController> mainWindowController_;
    std::unique_ptr<ui::AboutWindowController> aboutController_;
    std::unique_ptr<NetworkManifestFetcher> manifestFetcher_;
    std::unique_ptr<ui::UpdateAlerts> updateAlerts_;
    std::unique_ptr<presentation::UpdateChecker> updateChecker_;
};

} // namespace driftwell::app
