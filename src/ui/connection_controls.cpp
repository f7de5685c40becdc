/*
 * Runs the connect and disconnect flow between the toolbar, the device manager and the stored
 * settings. Connecting takes two steps: the button notes the wanted device and asks for a fresh
 * list, and the arrival of that list picks a target and connects or explains why not. Two flags
 * and the pending name carry this state from one event to the next, and each is used up by the
 * list that follows. Connection events and new lists share one routine that brings button, title,
 * menus and status into line.
 */
#include "ui/connection_controls.h"

#include "adb/adb_manager.h"
#include "store/settings_keys.h"
#include "ui/main_toolbar.h"

#include <QMessageBox>

#include <algorithm>
#include <utility>

namespace driftwell::ui {

namespace {

// connectAction treats a selected name with this text as no selection.
constexpr const char* kNoDevice = "No device";

} // namespace

ConnectionControls::ConnectionControls(adb::ADBManager& manager, store::SettingsStore& settings,
                                       ToolbarRow1& toolbar, QWidget& window, Hooks hooks)
    : manager_(manager), settings_(settings), toolbar_(toolbar), window_(window),
      hooks_(std::move(hooks)) {}

void ConnectionControls::refreshDevicesAction() {
    manager_.refreshDevices();
}

// Disconnects at once when connected. Otherwise it only records the wish; didUpdateDevices makes
// the connection.
void ConnectionControls::connectAction() {
    if (manager_.isConnected()) {
        manager_.disconnect();
        updateConnectButtonState(false);
        if (hooks_.updateStatus) {
            hooks_.updateStatus();
        }
        return;
    }
    const std::string selected = toolbar_.selectedDeviceName();
    pendingConnectDevice_.reset();
    if (!selected.empty() && selected != kNoDevice) {
        pendingConnectDevice_ = selected;
    }
    // Set before the refresh, so the wish is in place however soon the list arrives.
    connectAfterRefresh_ = true;
    manager_.refreshDevices();
}

void ConnectionControls::didUpdateDevices(const std::vector<std::string>& devices) {
    // Read and cleared together, so a failed listing affects one list only.
    const bool listFailed = std::exchange(listFailed_, false);
    const auto listed = [&devices](const std::string& name) {
        return std::find(devices.begin(), devices.end(), name) != devices.end();
    };
    if (manager_.isConnected() && manager_.currentDevice() && !manager_.currentDevice()->empty() &&
        !listed(*manager_.currentDevice())) {
        manager_.disconnect(); // the device has gone
    }

    toolbar_.setDeviceNames(devices);
    // Asks the manager again, because the disconnect above may have changed the answer.
    applyConnectionAppearance(manager_.isConnected());

    if (!connectAfterRefresh_) {
        return;
    }
    // Cleared before any return below, so a later plain refresh does not connect by itself.
    connectAfterRefresh_ = false;
    const std::optional<std::string> pending = std::exchange(pendingConnectDevice_, std::nullopt);
    std::optional<std::string> target;
    // The wanted device wins if it is listed; otherwise a sole device is taken. With A wanted, the
    // list A, B gives A, the list B gives B, and the list B, C gives no target and an alert naming
    // A.
    if (pending && !pending->empty() && listed(*pending)) {
        target = pending;
    } else if (devices.size() == 1) {
        target = devices.front();
    }
    if (manager_.isConnected()) {
        return;
    }
    if (target) {
        toolbar_.selectDeviceName(*target);
        // Set before connecting, so the new connection starts with the stored number of lines.
        manager_.setTailLines(store::readStreamTailLines(settings_));
        manager_.connectToDevice(*target);
    } else if (!listFailed) {
        // After a failed listing its alert stays: "no devices" would hide why.
        notifyConnectNotEstablished(pending, devices.size());
    }
}

QString ConnectionControls::notConnectedText(const std::optional<std::string>& pendingDevice,
                                             std::size_t deviceCount) {
    // An empty list is tested first, as a lost device matters less than having none. The later
    // texts speak of several devices, which holds for didUpdateDevices: it takes a single device
    // as target and never gets here with one.
    if (deviceCount == 0) {
        return QStringLiteral("No devices are currently available.\nMake sure USB debugging is "
                              "enabled and the device is authorized.");
    }
    if (pendingDevice && !pendingDevice->empty()) {
        return QStringLiteral("\"%1\" is no longer available, and multiple devices are "
                              "connected. Select one from the Device menu and click Connect.")
            .arg(QString::fromStdString(*pendingDevice));
    }
    return QStringLiteral(
        "Multiple devices are connected. Select one from the Device menu and click Connect.");
}

void ConnectionControls::notifyConnectNotEstablished(
    const std::optional<std::string>& pendingDevice, std::size_t deviceCount) {
    showAlert(QStringLiteral("Not connected"), notConnectedText(pendingDevice, deviceCount), true);
}

void ConnectionControls::didFailWithError(const std::string& message) {
    showAlert(QStringLiteral("Connect failed"),
              message.empty() ? QStringLiteral("Unknown error") : QString::fromStdString(message),
              false);
}

void ConnectionControls::didFailToListDevices(const std::string& message) {
    listFailed_ = true; // the empty list that follows is no answer
    showAlert(QStringLiteral("Refresh failed"), QString::fromStdString(message), true);
}

void ConnectionControls::didFailToClearLog(const std::string& message) {
    showAlert(QStringLiteral("Clear failed"), QString::fromStdString(message), true);
}

void ConnectionControls::showAlert(const QString& title, const QString& text, bool sheet) {
    // One alert at a time: a newer message replaces the older.
    if (openAlert_) {
        openAlert_->close();
    }
    auto* alert = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, &window_);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet belongs to the main window; the failure alert is modal for the whole program.
    alert->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
    if (!sheet) {
        alert->setIcon(QMessageBox::Warning);
    }
    openAlert_ = alert;
    QObject::connect(alert, &QMessageBox::finished, alert, [this, alert] {
        // An older alert may finish after a newer one has taken its place; the test keeps it from
        // clearing the newer pointer.
        if (openAlert_ == alert) {
            openAlert_ = nullptr;
        }
    });
    alert->open();
}

void ConnectionControls::adbManagerDidConnect() {
    applyConnectionAppearance(true);
}

void ConnectionControls::adbManagerDidDisconnect() {
    applyConnectionAppearance(false);
}

// Safe to repeat with an unchanged state, as each device list does. Hooks left empty are skipped.
void ConnectionControls::applyConnectionAppearance(bool connected) {
    updateConnectButtonState(connected);
    toolbar_.setConnectedLook(connected);
    if (hooks_.resetWindowTitle) {
        hooks_.resetWindowTitle();
    }
    if (hooks_.revalidateMenus) {
        hooks_.revalidateMenus();
    }
    if (hooks_.updateStatus) {
        hooks_.updateStatus();
    }
}

void ConnectionControls::updateConnectButtonState(bool connected) {
    toolbar_.showConnectButtonState(connected, store::readToolbarIconMode(settings_));
}

void ConnectionControls::bufferModeAction() {
    setLogBufferAll(manager_.logMode() != adb::LogMode::All);
}

void ConnectionControls::logModeChanged(int selectedIndex) {
    setLogBufferAll(selectedIndex == 1);
}

// The mode goes to the manager first, because refreshBufferModeButton reads it back from there.
void ConnectionControls::setLogBufferAll(bool all) {
    manager_.setLogMode(all ? adb::LogMode::All : adb::LogMode::Tail);
    store::writeLogModeAll(settings_, all);
    refreshBufferModeButton();
}

void ConnectionControls::refreshBufferModeButton() {
    toolbar_.showBufferMode(manager_.logMode() == adb::LogMode::All,
                            store::readToolbarIconMode(settings_));
}

void ConnectionControls::adbModeChanged(int selectedIndex) {
    // The transport follows the value the store returns, not the raw index. The refresh then lists
    // devices over the new transport.
    const std::int64_t stored = store::writeADBTransport(settings_, selectedIndex);
    manager_.setTransport(adb::transportFromSetting(stored));
    manager_.refreshDevices();
}

} // namespace driftwell::ui
