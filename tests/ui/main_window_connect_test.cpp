// The connect flow of the main window against the simulated device, through a private real adb
// server, over the adb tool (the default transport) and over TCP.

#include "ui/main_window_controller.h"

#include "adb/request_group.h"
#include "app/menu_bar.h"
#include "log_generator.h"
#include "store/settings_keys.h"
#include "support/private_adb_server.h"
#include "support/test_environment.h"
#include "ui/connection_controls.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <signal.h>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::settle;
using testing::waitUntil;

class MainWindowDevice : public ::testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        device = support::startConnectedDevice(server, {"--rate", "500"}, &error);
        ASSERT_TRUE(device) << error;
        harness = std::make_unique<ControllerHarness>(adb::ADBManager::Services{});
        harness->settings->setInteger(store::kADBTransportKey, GetParam());
        // Text buttons, so the connect button's role shows in its title.
        harness->settings->setBool(store::kToolbarIconModeKey, false);
        harness->restart(adb::ADBManager::Services{});
    }
    void TearDown() override { harness.reset(); }

    MainWindowController& c() { return *harness->controller; }
    bool popupLists(const std::string& serial) {
        const QComboBox& popup = control<QComboBox>(c(), "devicePopup");
        for (int i = 0; i < popup.count(); ++i) {
            if (popup.itemText(i).toStdString().starts_with(serial)) {
                return true;
            }
        }
        return false;
    }

    support::PrivateADBServer server;
    std::unique_ptr<support::SimDeviceProcess> device;
    std::unique_ptr<ControllerHarness> harness;
};

TEST_P(MainWindowDevice, ConnectStreamsInOrderDisconnectsAndLosesAVanishedDevice) {
    const std::string serial = device->serial();
    ASSERT_TRUE(waitUntil([&] { return popupLists(serial); }));
    QPushButton& connect = control<QPushButton>(c(), "connectButton");
    EXPECT_EQ(connect.text(), "Connect");
    app::MenuBar menus({});
    menus.attach(c());
    EXPECT_TRUE(menus.importLogs->isEnabled());

    QSignalSpy inserted(control<LogTableView>(c(), "logTableView").model(),
                        &QAbstractItemModel::rowsInserted);
    QTest::mouseClick(&connect, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c().adbManager().isConnected(); }));
    EXPECT_EQ(connect.text(), "Disconnect");
    // Importing a log file is not offered while a device streams.
    EXPECT_FALSE(menus.importLogs->isEnabled());
    EXPECT_EQ(
        control<QComboBox>(c(), "devicePopup").currentText().toStdString().substr(0, serial.size()),
        serial);
    // Batches arrive as row inserts (the backlog may come as one), in the device's order, and
    // the status line counts them.
    ASSERT_TRUE(waitUntil(
        [&] { return c().records().allEntries().size() >= 300 && inserted.count() >= 2; }));
    std::uint64_t last = 0;
    for (const auto& entry : c().records().displayedEntries()) {
        const auto seq = simdevice::LogGenerator::sequenceOf(entry->rawLine());
        if (seq) {
            EXPECT_GT(*seq, last);
            last = *seq;
        }
    }
    const std::string suffix = GetParam() == 0 ? " [Subprocess]" : " [TCP]";
    const std::string status = control<QLabel>(c(), "statusLabel").text().toStdString();
    EXPECT_TRUE(status.starts_with("Connected: " + serial)) << status;
    EXPECT_NE(status.find(suffix + " | "), std::string::npos) << status;
    EXPECT_NE(status.find(" entries"), std::string::npos) << status;

    QTest::mouseClick(&connect, Qt::LeftButton);
    EXPECT_FALSE(c().adbManager().isConnected());
    EXPECT_EQ(connect.text(), "Connect");
    EXPECT_TRUE(menus.importLogs->isEnabled());
    settle();
    EXPECT_TRUE(control<QLabel>(c(), "statusLabel").text().startsWith("Disconnected | "));
    // The records stay after a disconnect.
    EXPECT_GE(c().records().allEntries().size(), 300u);

    // Connected again, the device leaving the adb server's list disconnects on Refresh.
    QTest::mouseClick(&connect, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c().adbManager().isConnected(); }));
    server.adb({"disconnect", serial});
    ASSERT_TRUE(server.waitForState(serial, ""));
    QTest::mouseClick(&control<QPushButton>(c(), "refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !c().adbManager().isConnected(); }));
    EXPECT_TRUE(waitUntil([&] { return connect.text() == "Connect"; }));
    // The stream's end may disconnect before the refreshed list empties the pop-up.
    EXPECT_TRUE(waitUntil(
        [&] { return control<QComboBox>(c(), "devicePopup").currentText() == "No device"; }));
}

// A peer that stops answering while the window waits on it (the adb server or the device
// stopped with SIGSTOP): the main loop keeps running, the controls keep working, and once the
// time-out (shortened here, the text keeps its 10 s) has passed an alert tells the user.
class MainWindowStalledPeer : public MainWindowDevice {
protected:
    void SetUp() override {
        adb::setAnswerTimeoutForTesting(std::chrono::milliseconds(800));
        MainWindowDevice::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(waitUntil([&] { return popupLists(device->serial()); }));
        }
    }
    void TearDown() override {
        for (const pid_t pid : stopped) {
            ::kill(pid, SIGCONT);
        }
        MainWindowDevice::TearDown();
        adb::setAnswerTimeoutForTesting(std::chrono::milliseconds(0));
    }
    bool tcp() const { return GetParam() == 1; }
    void stop(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        stopped.push_back(pid);
    }
    std::string timeoutText() const {
        return std::string(tcp() ? "adb server" : "adb") + adb::kDidNotAnswerText;
    }

    // Clicks button and waits for the alert. Meanwhile a 10 ms timer counts its ticks, and a
    // click on the log-buffer-mode button must switch it at once, while the peer is silent.
    QMessageBox* clickAndAwaitAlert(QPushButton& button) {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(c().connection().openAlert(), nullptr) << "the click waited for the peer";
        QPushButton& mode = control<QPushButton>(c(), "bufferModeButton");
        const QString before = mode.text();
        QTest::mouseClick(&mode, Qt::LeftButton);
        EXPECT_NE(mode.text(), before) << "a click while the exchange is pending";
        QTest::mouseClick(&mode, Qt::LeftButton);
        EXPECT_EQ(mode.text(), before);
        int ticksBeforeAlert = 0;
        const bool shown = waitUntil([&] {
            ticksBeforeAlert = ticks;
            return c().connection().openAlert() != nullptr;
        });
        EXPECT_TRUE(shown) << "no alert";
        // About 80 in the 800 ms; a main thread blocked until the time-out gets one or two.
        EXPECT_GE(ticksBeforeAlert, 20) << "the main loop stood still while the peer was silent";
        return c().connection().openAlert();
    }
    void expectAlert(QMessageBox* alert, const std::string& title, const std::string& text) {
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle().toStdString(), title);
        EXPECT_EQ(alert->text().toStdString(), text);
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return c().connection().openAlert() == nullptr; }));
    }

    std::vector<pid_t> stopped;
};

TEST_P(MainWindowStalledPeer, RefreshWithTheServerStoppedShowsTheTimeOut) {
    stop(server.pid());
    expectAlert(clickAndAwaitAlert(control<QPushButton>(c(), "refreshButton")), "Refresh failed",
                timeoutText());
    EXPECT_FALSE(c().adbManager().isConnected());
}

// Through the tool the device list is what waits; over TCP the list comes from the server
// and the logcat stream's opening waits on the device.
TEST_P(MainWindowStalledPeer, ConnectWithAStoppedPeerShowsTheTimeOut) {
    stop(tcp() ? device->pid() : server.pid());
    QPushButton& connect = control<QPushButton>(c(), "connectButton");
    QMessageBox* alert = clickAndAwaitAlert(connect);
    if (tcp()) {
        expectAlert(alert, "Connect failed", "Failed to open logcat stream: " + timeoutText());
    } else {
        expectAlert(alert, "Refresh failed", timeoutText());
    }
    EXPECT_FALSE(c().adbManager().isConnected());
    EXPECT_EQ(connect.text(), "Connect");
}

TEST_P(MainWindowStalledPeer, ClearWithTheDeviceStoppedShowsTheTimeOut) {
    QPushButton& connect = control<QPushButton>(c(), "connectButton");
    QTest::mouseClick(&connect, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c().adbManager().isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return !c().records().allEntries().empty(); }));
    stop(device->pid());
    expectAlert(clickAndAwaitAlert(control<QPushButton>(c(), "clearButton")), "Clear failed",
                timeoutText());
    // Disconnect ends the silent stream at once.
    QTest::mouseClick(&connect, Qt::LeftButton);
    EXPECT_FALSE(c().adbManager().isConnected());
    EXPECT_EQ(connect.text(), "Connect");
}

INSTANTIATE_TEST_SUITE_P(Transports, MainWindowStalledPeer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<std::int64_t>& param) {
                             return param.param == 0 ? std::string("Subprocess")
                                                     : std::string("TCP");
                         });

INSTANTIATE_TEST_SUITE_P(Transports, MainWindowDevice, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<std::int64_t>& param) {
                             return param.param == 0 ? std::string("Subprocess")
                                                     : std::string("TCP");
                         });

} // namespace
} // namespace driftwell::ui
