#pragma once
// The controls that choose and connect a device: the device pop-up, Refresh, Connect/Disconnect
// and the log-buffer-mode button, the connect-after-refresh flow, the transport and log mode
// settings, and the alerts the user sees when no connection can be made.

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace driftwell::adb {
class ADBManager;
}
namespace driftwell::store {
class SettingsStore;
}

namespace driftwell::ui {

class ToolbarRow1;

class ConnectionControls {
public:
    struct Hooks {
        std::function<void()> updateStatus;
        std::function<void()> resetWindowTitle;
        std::function<void()> revalidateMenus;
    };

    ConnectionControls(adb::ADBManager& manager, store::SettingsStore& settings,
                       ToolbarRow1& toolbar, QWidget& window, Hooks hooks);

    // Actions of the toolbar.
    void refreshDevicesAction();
    void connectAction();
    void bufferModeAction();
    // The pop-ups of the preferences: "Log buffer mode:" (0 Tail, 1 All) and "ADB connection:".
    void logModeChanged(int selectedIndex);
    void adbModeChanged(int selectedIndex);

    // Events of the connection manager.
    void didUpdateDevices(const std::vector<std::string>& devices);
    void adbManagerDidConnect();
    void adbManagerDidDisconnect();
    void didFailWithError(const std::string& message);
    void didFailToListDevices(const std::string& message);
    void didFailToClearLog(const std::string& message);

    void setLogBufferAll(bool all);
    void refreshBufferModeButton();
    void updateConnectButtonState(bool connected);
    void applyConnectionAppearance(bool connected);
    void notifyConnectNotEstablished(const std::optional<std::string>& pendingDevice,
                                     std::size_t deviceCount);

    // The alert on screen, for tests; null when none is open.
    QMessageBox* openAlert() const { return openAlert_.data(); }

    static QString notConnectedText(const std::optional<std::string>& pendingDevice,
                                    std::size_t deviceCount);

private:
    void showAlert(const QString& title, const QString& text, bool sheet);

    adb::ADBManager& manager_;
    store::SettingsStore& settings_;
    ToolbarRow1& toolbar_;
    QWidget& window_;
    Hooks hooks_;
    bool connectAfterRefresh_ = false;
    bool listFailed_ = false; // the listing the next device list ends failed
    std::optional<std::string> pendingConnectDevice_;
    QPointer<QMessageBox> openAlert_;
};

} // namespace driftwell::ui
