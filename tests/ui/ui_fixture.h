#pragma once
// A main window controller for one test: a real window on the offscreen platform, the Qt
// executor, a settings file and a filter library in a temporary directory. Tests find the
// window's controls by their object names, as a user finds them by their place.

#include "named_child.h"
#include "store/settings_store.h"
#include "support/records.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/main_window_controller.h"
#include "ui/qt_executor.h"
#include "ui/qt_settings_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace driftwell::ui::testing {

// Runs the event loop until done() holds or the time is up; says whether it held.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Lets queued next-turn work run.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// A control of the controller's main window by its object name.
template <typename T> T& control(const MainWindowController& controller, const char* name) {
    return namedChild<T>(*controller.window(), name);
}

class ControllerHarness {
public:
    explicit ControllerHarness(adb::ADBManager::Services services = disconnectedServices())
        : settings(std::make_unique<QtSettingsStore>(settingsPath())) {
        start(std::move(services));
    }
    ~ControllerHarness() { controller.reset(); }

    // Services that list no device and never reach a real adb, for tests that feed batches.
    static adb::ADBManager::Services disconnectedServices() {
        adb::ADBManager::Services services;
        services.startServer = [] { return true; };
        services.listDevices = [](std::string*) {
            return std::optional<std::vector<std::string>>(std::vector<std::string>{});
        };
        services.locateTool = [] { return std::optional<std::string>(); };
        return services;
    }

    std::string settingsPath() const { return directory.filePath("settings.conf"); }

    void start(adb::ADBManager::Services services) {
        controller = std::make_unique<MainWindowController>(MainWindowController::Environment{
            executor, *settings, directory.filePath("support"), std::move(services)});
        controller->window()->show();
        settle();
    }
    // Ends the controller and starts another one over the same settings file and library.
    void restart(adb::ADBManager::Services services = disconnectedServices()) {
        controller.reset();
        settings->flush();
        settings = std::make_unique<QtSettingsStore>(settingsPath());
        start(std::move(services));
    }

    // Delivers records as the connection manager does.
    void deliver(const std::vector<model::LogEntryPtr>& batch) {
        adb::ADBManagerDelegate& delegate = *controller;
        delegate.didReceiveLogEntries(controller->adbManager(), batch);
        settle();
    }

    support::TempDir directory;
    QtExecutor executor;
    std::unique_ptr<QtSettingsStore> settings;
    std::unique_ptr<MainWindowController> controller;
};

// count records "message <first + i>" with levels cycling through I, D, W, E, V.
inline std::vector<model::LogEntryPtr> numberedRecords(int first, int count) {
    static const char* const levels[] = {"I", "D", "W", "E", "V"};
    std::vector<model::LogEntryPtr> records;
    for (int i = first; i < first + count; ++i) {
        records.push_back(support::makeRecord(levels[i % 5], "Tag" + std::to_string(i % 7),
                                              "message " + std::to_string(i)));
    }
    return records;
}

} // namespace driftwell::ui::testing
