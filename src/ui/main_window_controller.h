#pragma once
// The main window's controller, a coordinator: it holds the state the window's parts share (the
// record store, the filters, the level colours, the connection manager), builds the window and
// one controller per part, and routes between them: a batch from the manager goes to the log
// pane, a changed filter rebuilds it, every change renews the status line and the menus. It is
// the connection manager's delegate.
//
// Each window opened from the main window gets a controller class of its own in src/ui, owned
// here beside the part controllers and built on first use; what is not drawing goes to
// src/presentation. Where each hooks in:
// - Preferences and Appearance: SettingsWindows holds both and their shared Apply, reset and
//   font dialog; showPreferences() opens Preferences. Their pop-ups call connection()'s
//   logModeChanged and adbModeChanged and this class's maxEntriesChanged; Apply edits
//   appearance_, restyles the toolbar (applyToolbarStyle), recolours the toggles and the log
//   table (refreshLevelToggleAppearance, logPane().appearanceChanged()) and sets the Message
//   column's width.
// - Filter editor and filter manager: filterList() owns them, with the filter panel's buttons,
//   drag and drop, and filter export and import; Preferences opens them through its Host's
//   showFilterManager and showGlobalFilterEditor.
// - Detail panel: DetailPanelController, opened from the log table's rowDoubleClicked
//   (logTableDoubleClick); a note typed in it redraws the row's Note cell through the log pane.
// - Log export and import: LogFileController, from the File menu, a file dropped on the window
//   and a file named on the command line; it gives the store new contents through the log pane.
// - About: the application's (AppDelegate::showAboutPanel), not this window's.

#include "adb/adb_manager.h"
#include "adb/adb_manager_delegate.h"
#include "model/filter_chain.h"
#include "presentation/menu_validation.h"
#include "presentation/record_store.h"
#include "store/filter_library.h"
#include "ui/level_appearance.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace driftwell::base {
class Executor;
}

namespace driftwell::ui {

class ConnectionControls;
class DetailPanelController;
class FilterListController;
class LogFileController;
class LogPaneController;
class MainWindow;
class SearchController;
class SettingsWindows;

class MainWindowController : public QObject, public adb::ADBManagerDelegate {
    Q_OBJECT
public:
    // What the controller runs on. executor and settings must outlive it.
    struct Environment {
        base::Executor& executor;
        store::SettingsStore& settings;
        std::string applicationSupportDirectory = store::defaultApplicationSupportDirectory();
        adb::ADBManager::Services services = {};
    };

    // Builds the window (not shown yet) and asks for the device list.
    explicit MainWindowController(Environment environment);
    ~MainWindowController() override;

    // "Driftwell (<version>)", or "Driftwell" when the application has no version.
    static QString baseWindowTitle();

    // The window, for showing it and giving it the menu bar.
    MainWindow* window() const { return window_; }

    // The shared state, read-only.
    adb::ADBManager& adbManager() const { return *adbManager_; }
    const presentation::RecordStore& records() const { return records_; }
    const model::FilterChain& filterChain() const { return chain_; }

    // The controllers of the window's parts.
    ConnectionControls& connection() const { return *connection_; }
    LogPaneController& logPane() const { return *logPane_; }
    SearchController& search() const { return *search_; }
    // The filter list, the filter editor and manager, filter export and import.
    FilterListController& filterList() const { return *filterList_; }
    DetailPanelController& detailPanels() const { return *detailPanels_; }
    LogFileController& logFileController() const { return *logFiles_; }
    SettingsWindows& settingsWindows() const { return *settingsWindows_; }
    const LevelAppearance& levelAppearance() const { return appearance_; }

    // Toolbar and menu actions.
    void clearAction();
    // A level's toggle was switched to on (shown) or off (hidden).
    void levelToggleAction(const std::string& level, bool on);
    // The quick filter field's text changed.
    void globalFilterTextChanged(const std::string& text);
    void applyToolbarStyle();
    void showPreferences();
    void focusSearchField();
    // Edit > Copy and Select All for the log table; each beeps when it has nothing to act on.
    void copy();
    void selectAll();
    // The log table's double click on row: a detail panel for its record.
    void logTableDoubleClick(int row);
    // File > Export Logs... and File > Import Logs...; a file to open at start.
    void exportLogs();
    void importLogs();
    void openLogFileAtStart(const QString& path);

    // What the menus may do now (a focused text control aside).
    presentation::MenuState menuState(bool textControlFocused) const;
    bool canImportLogs() const;
    bool canCopy() const;
    bool canSelectAll() const;

    // A new limit of stored records (the preferences' "Max log entries").
    void maxEntriesChanged(std::int64_t value);
    // Renews the status line from the connection, the counts and the filters.
    void updateStatus();

    // ADBManagerDelegate.
    void didReceiveLogEntries(adb::ADBManager& manager,
                              const std::vector<model::LogEntryPtr>& entries) override;
    void didUpdateDevices(adb::ADBManager& manager,
                          const std::vector<std::string>& devices) override;
    void adbManagerDidConnect(adb::ADBManager& manager) override;
    void adbManagerDidDisconnect(adb::ADBManager& manager) override;
    void didFailWithError(adb::ADBManager& manager, const std::string& message) override;
    void didFailToListDevices(adb::ADBManager& manager, const std::string& message) override;
    void didFailToClearLog(adb::ADBManager& manager, const std::string& message) override;

signals:
    // The connection, the selection or the rows changed: menus re-validate their items.
    void menuStateChanged();

private:
    void connectParts();
    void createSettingsWindows();
    void refreshLevelToggleAppearance();
    void windowFrameDidChange();
    void restoreWindowFrame();

    store::SettingsStore& settings_;
    presentation::RecordStore records_;
    store::FilterLibrary library_;
    model::FilterChain chain_;
    LevelAppearance appearance_;
    std::shared_ptr<adb::ADBManager> adbManager_;

    MainWindow* window_ = nullptr; // owned; deleted last
    std::unique_ptr<ConnectionControls> connection_;
    std::unique_ptr<LogPaneController> logPane_;
    std::unique_ptr<SearchController> search_;
    std::unique_ptr<FilterListController> filterList_;
    std::unique_ptr<DetailPanelController> detailPanels_;
    std::unique_ptr<LogFileController> logFiles_;
    std::unique_ptr<SettingsWindows> settingsWindows_;
};

} // namespace driftwell::ui
