/*
 * Builds the long-lived objects of the program, connects them and takes them down in a fixed
 * order. The constructor makes what needs no main window: executor, settings, About controller and
 * update check. The launch sequence then adds the menu bar and the main window controller, so
 * their accessors return null until it has run. Menu actions come back to the delegate, which
 * passes them on to the About controller or the update checker.
 */
#include "app/app_delegate.h"

#include "app/menu_bar.h"
#include "app/network_manifest_fetcher.h"
#include "base/build_info.h"
#include "presentation/update_checker.h"
#include "presentation/update_manifest.h"
#include "store/product_settings.h"
#include "ui/about_window.h"
#include "ui/about_window_controller.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "ui/main_window_controller.h"
#include "ui/qt_executor.h"
#include "ui/qt_settings_store.h"
#include "ui/toolbar_button_style.h"
#include "ui/update_alerts.h"
#include "usb/usb_client_factory.h"

#include <QApplication>

namespace driftwell::app {

AppDelegate::AppDelegate() : AppDelegate(std::make_unique<ui::QtSettingsStore>()) {}

AppDelegate::AppDelegate(std::unique_ptr<store::SettingsStore> settings)
    : executor_(std::make_unique<ui::QtExecutor>()), settings_(std::move(settings)) {
    // Reads through the member, as the settings parameter is null after the move.
    const store::ProductSettings product = store::readProductSettings(*settings_);
    aboutController_ = std::make_unique<ui::AboutWindowController>(ui::AboutWindowController::Info{
        ui::applicationIcon(), QString::fromUtf8(base::programVersion()),
        QString::fromUtf8(base::buildDate()), QString::fromStdString(product.homepageAddress),
        QString::fromStdString(product.copyrightLine)});
    manifestFetcher_ = std::make_unique<NetworkManifestFetcher>();
    updateAlerts_ = std::make_unique<ui::UpdateAlerts>();
    // Built after the settings, fetcher and alerts, because their pointers are dereferenced here.
    updateChecker_ =
        std::make_unique<presentation::UpdateChecker>(presentation::UpdateChecker::Environment{
            *settings_, *manifestFetcher_, *updateAlerts_, std::string(base::programVersion()),
            product.updateManifestAddress, product.homepageAddress, presentation::secondsSince1970,
            presentation::kUpdateRequestTimeout});
}

AppDelegate::~AppDelegate() {
    // Answers still under way find the checker gone and do nothing.
    updateChecker_.reset();
    // The controller's window owns the menu bar; the controller goes first. Hiding the window
    // moves the focus, which must not reach a controller half gone.
    if (menuBar_ != nullptr) {
        // The menu bar is null when the delegate was constructed but setupMenuBar() was not
        // called.
        menuBar_->detach();
    }
    // The executor and settings given to the controller are still alive here; as members they go
    // only after this body.
    mainWindowController_.reset();
    menuBar_.reset();
}

void AppDelegate::setupMenuBar() {
    // The actions capture this, which stays valid because the delegate owns the menu bar and can
    // be neither copied nor moved.
    menuBar_ = std::make_unique<MenuBar>(MenuBar::AppActions{
        [this] { showAboutPanel(); },
        [this] { checkForUpdatesMenu(); },
        [] { QApplication::quit(); },
    });
}

void AppDelegate::applicationDidFinishLaunching(const QString& logFile) {
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    QApplication::setWindowIcon(ui::applicationIcon());
    ui::ensureIconTheme();
    setupMenuBar();

    adb::ADBManager::Services services;
    services.usbClients = std::make_shared<usb::USBClientFactoryImpl>();
    mainWindowController_ =
        std::make_unique<ui::MainWindowController>(ui::MainWindowController::Environment{
            *executor_, *settings_, store::defaultApplicationSupportDirectory(),
            std::move(services)});
    // Needs both objects: setupMenuBar() above made the menu bar, and the controller has just been
    // created.
    menuBar_->attach(*mainWindowController_);

    ui::MainWindow* window = mainWindowController_->window();
    window->show();
    window->raise();
    window->activateWindow();
    // The default argument is an empty string, which means a start without a file.
    if (!logFile.isEmpty()) {
        mainWindowController_->openLogFileAtStart(logFile);
    }

    // Asynchronous: the window is up before any answer arrives.
    checkForUpdatesAuto(true);
}

void AppDelegate::showAboutPanel() {
    aboutController_->showAboutPanel();
}

void AppDelegate::checkForUpdatesMenu() {
    updateChecker_->checkForUpdatesMenu();
}

void AppDelegate::checkForUpdatesAuto(bool automatic) {
    updateChecker_->checkForUpdatesAuto(automatic);
}

// Works before launch too, since the constructor creates the About controller.
ui::AboutWindow* AppDelegate::aboutWindow() const {
    return aboutController_->aboutWindow();
}

} // namespace driftwell::app
