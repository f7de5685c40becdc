#pragma once
// The application delegate: builds the menu bar, creates the one main window controller, shows
// its window and keeps both for the whole run.

#include <QString>

#include <memory>

namespace driftwell::store {
class SettingsStore;
}
namespace driftwell::ui {
class MainWindowController;
class QtExecutor;
} // namespace driftwell::ui

namespace driftwell::app {

class MenuBar;

class AppDelegate {
public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence: the menu bar first, then the controller and its window in front;
    // then logFile, when given, is imported into the empty store.
    void applicationDidFinishLaunching(const QString& logFile = {});
    // Closing the main window ends the program.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void setupMenuBar();

    ui::MainWindowController* mainWindowController() const { return mainWindowController_.get(); }
    MenuBar* menuBar() const { return menuBar_.get(); }

private:
    std::unique_ptr<ui::QtExecutor> executor_;
    std::unique_ptr<store::SettingsStore> settings_;
    std::unique_ptr<MenuBar> menuBar_;
    std::unique_ptr<ui::MainWindowController> mainWindowController_;
};

} // namespace driftwell::app
