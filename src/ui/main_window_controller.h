#pragma once
// The main window's controller: builds the window, holds its state (the record store, the
// filters, the level colours, the connection) and coordinates the classes that do the work:
// the connection controls, the viewport anchoring and the log table. It is the connection
// manager's delegate.

#include "adb/adb_manager.h"
#include "adb/adb_manager_delegate.h"
#include "model/filter_chain.h"
#include "presentation/log_search.h"
#include "presentation/record_store.h"
#include "store/filter_library.h"
#include "ui/level_appearance.h"

#include <QObject>
#include <QString>

#include <memory>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;

namespace driftwell::base {
class Executor;
}

namespace driftwell::ui {

class ConnectionControls;
class FilterLibraryController;
class FilterPanel;
class LogTableModel;
class LogTableView;
class LogViewport;
class MainWindow;
class ToolbarRow1;
class ToolbarRow2;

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

    MainWindow* window() const { return window_; }
    ToolbarRow1& toolbarRow1() const { return *toolbarRow1_; }
    ToolbarRow2& toolbarRow2() const { return *toolbarRow2_; }
    FilterPanel& filterPanel() const { return *filterPanel_; }
    // The filter list, the filter editor and manager, filter export and import.
    FilterLibraryController& filters() const { return *filters_; }
    LogTableView& logTableView() const { return *logTableView_; }
    QSplitter& splitView() const { return *splitView_; }
    QLabel& statusLabel() const { return *statusLabel_; }
    adb::ADBManager& adbManager() const { return *adbManager_; }
    ConnectionControls& connectionControls() const { return *connection_; }
    LogViewport& viewport() const { return *viewport_; }
    const presentation::RecordStore& records() const { return records_; }
    const model::FilterChain& filterChain() const { return chain_; }
    const std::set<std::string>& disabledLevels() const { return chain_.disabledLevels(); }

    // Toolbar and menu actions.
    void clearAction();
    void levelToggleAction(QToolButton* toggle);
    void refreshLevelToggleAppearance();
    void applyToolbarStyle();
    void showPreferences();
    void focusSearchField();
    void searchAction();
    void searchNextAction();
    void searchPrevAction();
    void selectAll();

    // What the menus may do now.
    bool canImportLogs() const;
    bool canCopy() const;
    bool canSelectAll() const;

    // The record store's operations.
    void rebuildDisplayedEntries();
    void maxEntriesChanged(std::int64_t value);
    void updateStatus();
    // A text field whose delegate the controller is changed its text.
    void controlTextDidChange(QLineEdit* field);
    // Reloads the filter list after a change of the library.
    void reloadFilterList();

    // ADBManagerDelegate.
    void didReceiveLogEntries(adb::ADBManager& manager,
                              const std::vector<model::LogEntryPtr>& entries) override;
    void didUpdateDevices(adb::ADBManager& manager,
                          const std::vector<std::string>& devices) override;
    void adbManagerDidConnect(adb::ADBManager& manager) override;
    void adbManagerDidDisconnect(adb::ADBManager& manager) override;
    void didFailWithError(adb::ADBManager& manager, const std::string& message) override;

signals:
    // The connection, the selection or the rows changed: menus re-validate their items.
    void menuStateChanged();

private:
    void setupUI();
    QWidget* createToolbarRow1();
    QWidget* createToolbarRow2();
    QWidget* createFilterPanel();
    QWidget* createLogPanel();
    void connectToolbarActions();
    void windowFrameDidChange();
    void restoreWindowFrame();
    void applySearchStep(const presentation::SearchStep& step);

    store::SettingsStore& settings_;
    presentation::RecordStore records_;
    store::FilterLibrary library_;
    model::FilterChain chain_;
    LevelAppearance appearance_;
    presentation::LogSearch search_;
    std::shared_ptr<adb::ADBManager> adbManager_;

    // The window owns every widget; the pointers are views into it.
    MainWindow* window_ = nullptr; // owned; deleted last
    ToolbarRow1* toolbarRow1_ = nullptr;
    ToolbarRow2* toolbarRow2_ = nullptr;
    FilterPanel* filterPanel_ = nullptr;
    LogTableView* logTableView_ = nullptr;
    QSplitter* splitView_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    LogTableModel* logModel_ = nullptr;
    std::unique_ptr<LogViewport> viewport_;
    std::unique_ptr<ConnectionControls> connection_;
    std::unique_ptr<FilterLibraryController> filters_;
};

} // namespace driftwell::ui
