#pragma once
// What the benchmarks that run the window against a streaming device share: a private adb
// server, the simulated device connected to it, and a main window (offscreen, shown) with a record
// limit and a transport, whose device pop-up lists the device.

#include "log_generator.h"
#include "store/settings_keys.h"
#include "support/private_adb_server.h"
#include "ui/log_table_view.h"
#include "ui/ui_fixture.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QPushButton>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::bench {

// The calling thread's processor time so far: a gap with little of it was spent waiting for a
// core or blocked, not computing.
inline double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads the "--name value" pairs of a command line: take(name, value) says whether it knows the
// name. False for an unknown name or a name without a value.
template <typename Take> bool readOptionPairs(int argc, char** argv, Take take) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !take(std::string_view(argv[i]), argv[i + 1])) {
            return false;
        }
    }
    return true;
}

// The simulated device numbers every line: each row shown is checked against the one before it
// in the same connection.
struct SequenceCheck {
    void newConnection() { firstOfConnection = true; }
    void take(std::string_view line) {
        const auto seq = simdevice::LogGenerator::sequenceOf(line);
        if (!seq) {
            return; // a section line
        }
        ++received;
        if (!firstOfConnection && *seq > lastSequence + 1) {
            missing += *seq - lastSequence - 1;
        }
        firstOfConnection = false;
        lastSequence = *seq;
    }

    std::uint64_t received = 0;
    std::uint64_t missing = 0;
    std::uint64_t lastSequence = 0;
    bool firstOfConnection = true;
};

class WindowDeviceRig {
public:
    // Starts the server, the device with deviceOptions and the window; false with the reason
    // once a step fails or the pop-up does not list the device.
    bool start(const std::vector<std::string>& deviceOptions, std::int64_t recordLimit,
               std::int64_t transport, std::string* error) {
        setenv("DRIFTWELL_SIMDEVICE", DRIFTWELL_SIMDEVICE_PATH, 0);
        if (!server.start(error)) {
            *error = "no adb server: " + *error;
            return false;
        }
        device = support::startConnectedDevice(server, deviceOptions, error);
        if (!device) {
            *error = "no simulated device: " + *error;
            return false;
        }
        harness = std::make_unique<ui::testing::ControllerHarness>(adb::ADBManager::Services{});
        harness->settings->setInteger(store::kMaxLogEntriesKey, recordLimit);
        harness->settings->setInteger(store::kADBTransportKey, transport);
        harness->restart(adb::ADBManager::Services{});
        const std::string serial = device->serial();
        const bool listed = ui::testing::waitUntil([&] {
            const QComboBox& popup = ui::testing::control<QComboBox>(controller(), "devicePopup");
            for (int i = 0; i < popup.count(); ++i) {
                if (popup.itemText(i).toStdString().starts_with(serial)) {
                    return true;
                }
            }
            return false;
        });
        if (!listed) {
            *error = "the device pop-up never listed " + serial;
        }
        return listed;
    }

    ui::MainWindowController& controller() { return *harness->controller; }
    QPushButton& connectButton() {
        return ui::testing::control<QPushButton>(controller(), "connectButton");
    }
    QAbstractItemModel& tableModel() {
        return *ui::testing::control<ui::LogTableView>(controller(), "logTableView").model();
    }
    // Feeds every row the table inserts to check, as it is inserted.
    void checkInsertedRows(SequenceCheck& check) {
        QObject::connect(&tableModel(), &QAbstractItemModel::rowsInserted,
                         [this, &check](const QModelIndex&, int first, int last) {
                             const auto& shown = controller().records().displayedEntries();
                             for (int row = first; row <= last; ++row) {
                                 check.take(shown[static_cast<std::size_t>(row)]->rawLine());
                             }
                         });
    }

    support::PrivateADBServer server;
    std::unique_ptr<support::SimDeviceProcess> device;
    std::unique_ptr<ui::testing::ControllerHarness> harness; // last: goes before the device
};

} // namespace driftwell::bench
