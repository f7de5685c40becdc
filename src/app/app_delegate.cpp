#include "app/app_delegate.h"

#include "app/menu_bar.h"
#include "ui/main_window.h"
#include "ui/main_window_controller.h"
#include "ui/qt_executor.h"
#include "ui/qt_settings_store.h"
#include "ui/toolbar_button_style.h"
#include "usb/usb_client_factory.h"

#include <QApplication>

namespace driftwell::app {

AppDelegate::AppDelegate()
    : executor_(std::make_unique<ui::QtExecutor>()),
      settings_(std::make_unique<ui::QtSettingsStore>()) {}

AppDelegate::~AppDelegate() {
    // The controller's window owns the menu bar; the controller goes first.
    mainWindowController_.reset();
    menuBar_.reset();
}

void AppDelegate::setupMenuBar() {
    menuBar_ = std::make_unique<MenuBar>(MenuBar::AppActions{
        {}, // the about panel is not part of this program yet
        {}, // nor the update check
        [] { QApplication::quit(); },
    });
}

void AppDelegate::applicationDidFinishLaunching(const QString& logFile) {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    ui::ensureIconTheme();
    setupMenuBar();

    adb::ADBManager::Services services;
    services.usbClients = std::make_shared<usb::USBClientFactoryImpl>();
    mainWindowController_ =
        std::make_unique<ui::MainWindowController>(ui::MainWindowController::Environment{
            *executor_, *settings_, store::defaultApplicationSupportDirectory(),
            std::move(services)});
    menuBar_->attach(*mainWindowController_);

    ui::MainWindow* window = mainWindowController_->window();
    window->show();
    window->raise();
    window->activateWindow();
    if (!logFile.isEmpty()) {
        mainWindowController_->openLogFileAtStart(logFile);
    }
}

} // namespace driftwell::app
