// Building the main window and its part controllers and routing between them; the status line,
// the level toggles, the toolbar style, the window frame and the connection manager's events.

#include "ui/main_window_controller.h"

#include "adb/diagnostics.h"
#include "presentation/record_clipboard.h"
#include "store/settings_keys.h"
#include "store/window_frame.h"
#include "ui/broken_file_alert.h"
#include "ui/connection_controls.h"
#include "ui/detail_panel_controller.h"
#include "ui/filter_list_controller.h"
#include "ui/log_file_controller.h"
#include "ui/log_pane_controller.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui/main_window.h"
#include "ui/search_controller.h"
#include "ui/settings_windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <filesystem>

namespace driftwell::ui {

// The initialiser list relies on the order the members are declared in: records_ reads its limit
// through settings_, and chain_ keeps a pointer to library_'s filter groups, so settings_ must
// stay ahead of records_ and library_ ahead of chain_.
MainWindowController::MainWindowController(Environment environment)
    : settings_(environment.settings), records_(store::readMaxLogEntries(settings_)),
      library_(std::move(environment.applicationSupportDirectory)),
      chain_(&library_.filterGroups()) {
    // Created without a parent, so no Qt object deletes it; the destructor does.
    window_ = new MainWindow();
    window_->setWindowTitle(baseWindowTitle());

    adbManager_ = adb::ADBManager::create(environment.executor, std::move(environment.services));
    // The delegate methods below use connection_ and logPane_, which are still null here. The
    // first device request therefore waits until the end of the constructor, when both exist.
    adbManager_->setDelegate(this);
    adbManager_->setLogMode(adb::logModeFromSetting(store::readManagerLogMode(settings_)));
    adbManager_->setTransport(adb::transportFromSetting(store::readADBTransport(settings_)));
    adbManager_->setTailLines(store::readStreamTailLines(settings_));

    // Colours and disabled levels are loaded before the toggles are set up, since the toggle
    // states and refreshLevelToggleAppearance() read them from appearance_ and chain_.
    appearance_.loadLevelColors(settings_);
    appearance_.loadLogFont(settings_);
    chain_.setDisabledLevels(store::readDisabledLogLevels(settings_));

    ToolbarRow1& row1 = window_->toolbarRow1();
    row1.setLevelToggleStates(chain_.disabledLevels());
    refreshLevelToggleAppearance();
    // The callback looks up logPane_ when it runs, not now, so it may name a controller that is
    // created a few lines later. Nothing may trigger it before then; reloadFilterList() is called
    // only near the end.
    filterList_ = std::make_unique<FilterListController>(
        FilterListController::Environment{library_, chain_, window_->filterPanel(), window_,
                                          [this] { logPane_->rebuildDisplayedEntries(); }});
    LogTableView& table = window_->logTableView();
    // row1 is captured by reference, which binds to the toolbar widget itself and not to the local
    // name, so the callback stays valid after the constructor returns, for as long as the window
    // lives.
    logPane_ = std::make_unique<LogPaneController>(table, records_, chain_, appearance_,
                                                   [&row1](bool on) { row1.showAutoScroll(on); });
    table.setMessageColumnWidth(store::readMessageColumnWidth(settings_));
    search_ = std::make_unique<SearchController>(window_->toolbarRow2(), records_, *logPane_);
    connection_ = std::make_unique<ConnectionControls>(
        *adbManager_, settings_, row1, *window_,
        ConnectionControls::Hooks{
            [this] { updateStatus(); },
            [this] { window_->setWindowTitle(baseWindowTitle()); },
            [this] { emit menuStateChanged(); },
        });
    detailPanels_ = std::make_unique<DetailPanelController>(
        window_, DetailPanelController::Hooks{
                     [this](std::string_view level) {
                         // Looked up at each call with the window's current palette, so a panel
                         // gets the colours as they are now and not as they were at start.
                         return appearance_.colorForLevel(level, window_->palette(),
                                                          ColorSurface::Window);
                     },
                     [this](const model::LogEntry& entry) { logPane_->noteChanged(entry); },
                 });
    LogFileController::Host files;
    files.window = window_;
    files.records = &records_;
    files.isConnected = [this] { return adbManager_->isConnected(); };
    // A fresh predicate is made from the chain on each call, so it follows the filters and level
    // toggles in force at that moment.
    files.filterPredicate = [this] { return chain_.makePredicate(); };
    // The change to the store is handed over as a function, so that the log pane decides when it
    // runs and can bring its rows into step with the new contents.
    files.rebuildAround = [this](const std::function<void()>& change, bool replaced) {
        logPane_->replaceContents(change, replaced);
    };
    files.baseWindowTitle = [] { return baseWindowTitle(); };
    files.setWindowTitle = [this](const QString& title) { window_->setWindowTitle(title); };
    files.setStatusText = [this](const QString& text) { window_->setStatusText(text); };
    logFiles_ = std::make_unique<LogFileController>(std::move(files));
    createSettingsWindows();
    // Needs every part controller in place: connect() takes logPane_ and logFiles_ as senders
    // right away, and applyToolbarStyle() calls connection_.
    connectParts();
    applyToolbarStyle();

    // No library file is normal on a first run.
    std::string error;
    // A failed load is logged only if there was a file: either it is still at its path, or it was
    // moved aside and so may no longer be found there. With neither, the failure just means that
    // nothing has been saved yet.
    if (!library_.loadFiltersFromDisk(&error) &&
        (library_.movedAsidePath() || std::filesystem::exists(library_.filterStoragePath()))) {
        adb::logDiagnostic("Failed to load filters: " + error);
    }
    if (const std::optional<std::string>& moved = library_.movedAsidePath()) {
        const std::string path = library_.filterStoragePath();
        adb::logDiagnostic("Moved the unreadable " + path + " to " + *moved);
        // Shown from the event loop, once the constructor has returned. The strings are captured
        // by value because the locals are gone by then, and window_ as the context drops the call
        // if the window is deleted first.
        QTimer::singleShot(0, window_, [this, path, moved = *moved] {
            showBrokenFileAlert(window_, path, moved);
        });
    }
    filterList_->reloadFilterList();
    // Restored before frameChanged is connected, so that setting the saved geometry does not at
    // once write it back to the settings.
    restoreWindowFrame();
    adbManager_->refreshDevices();
    connect(window_, &MainWindow::frameChanged, this, &MainWindowController::windowFrameDidChange);
}

MainWindowController::~MainWindowController() {
    // The windows first: the filter windows store their edits into the library as they close.
    filterList_.reset();
    settingsWindows_.reset();
    // The manager is shared, so reset() may not be what ends it. Clearing the delegate first keeps
    // later events from reaching controllers that are being destroyed.
    adbManager_->setDelegate(nullptr);
    adbManager_.reset();
    logFiles_.reset();
    connection_.reset();
    search_.reset();
    logPane_.reset();
    // After the controllers reset above, which were given references to its toolbar rows and log
    // table.
    delete window_;
}

QString MainWindowController::baseWindowTitle() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Driftwell")
                             : QStringLiteral("Driftwell (%1)").arg(version);
}

// Called once, from the constructor. A second call would connect every lambda again, and each
// click would then act twice.
void MainWindowController::connectParts() {
    ToolbarRow1& row1 = window_->toolbarRow1();
    connect(&row1, &ToolbarRow1::refreshClicked, this,
            [this] { connection_->refreshDevicesAction(); });
    connect(&row1, &ToolbarRow1::connectClicked, this, [this] { connection_->connectAction(); });
    connect(&row1, &ToolbarRow1::clearClicked, this, [this] { clearAction(); });
    connect(&row1, &ToolbarRow1::bufferModeClicked, this, [this] {
        // The action comes first, and the mode is then read back from the manager, so Preferences
        // shows what is really set.
        connection_->bufferModeAction();
        // An open Preferences window shows the new mode in its pop-up.
        settingsWindows_->logBufferModeChanged(adbManager_->logMode() == adb::LogMode::All);
    });
    connect(&row1, &ToolbarRow1::autoScrollClicked, this,
            [this](bool on) { logPane_->autoScrollAction(on); });
    connect(&row1, &ToolbarRow1::levelToggleClicked, this,
            [this](const QString& level, bool on) { levelToggleAction(level.toStdString(), on); });
    connect(&row1, &ToolbarRow1::settingsClicked, this, [this] { showPreferences(); });
    connect(&window_->toolbarRow2(), &ToolbarRow2::globalFilterEdited, this,
            [this](const QString& text) { globalFilterTextChanged(text.toStdString()); });

    // The status line also counts all stored records, so it is renewed even when the displayed
    // rows stay the same; the menus depend only on the rows and are told only when those change.
    connect(logPane_.get(), &LogPaneController::recordsChanged, this, [this](bool rowsChanged) {
        updateStatus();
        if (rowsChanged) {
            emit menuStateChanged();
        }
    });
    connect(logPane_.get(), &LogPaneController::selectionChanged, this,
            &MainWindowController::menuStateChanged);
    connect(&window_->logTableView(), &LogTableView::rowDoubleClicked, this,
            [this](int row) { logTableDoubleClick(row); });
    connect(window_, &MainWindow::fileDropped, this,
            [this](const QString& path) { logFiles_->importFile(path); });
    connect(logFiles_.get(), &LogFileController::importFinished, this,
            &MainWindowController::menuStateChanged);
    connect(logPane_.get(), &LogPaneController::displayedEntriesRebuilt, logFiles_.get(),
            &LogFileController::filtersChanged);
}

// Runs at start and again when Preferences applies a style. The buttons that depend on the
// connection and the buffer mode are refreshed after the style is set, from the manager's present
// state.
void MainWindowController::applyToolbarStyle() {
    window_->toolbarRow1().applyButtonStyle(store::readToolbarIconMode(settings_));
    connection_->updateConnectButtonState(adbManager_->isConnected());
    connection_->refreshBufferModeButton();
}

void MainWindowController::refreshLevelToggleAppearance() {
    ToolbarRow1& row1 = window_->toolbarRow1();
    const QPalette palette = row1.palette();
    // The callback refers to the local palette, so the toolbar may use it only during this call
    // and must not keep it.
    row1.refreshLevelToggleAppearance([this, &palette](std::string_view level) {
        return appearance_.colorForLevel(level, palette, ColorSurface::Window);
    });
}

// The chain stores the hidden levels, not the shown ones, so switching a toggle on erases its
// level and switching it off inserts it. The chain changes first because the saving and the
// rebuild both read it. An empty level name is ignored.
void MainWindowController::levelToggleAction(const std::string& level, bool on) {
    if (level.empty()) {
        return;
    }
    if (on) {
        chain_.disabledLevels().erase(level);
    } else {
        chain_.disabledLevels().insert(level);
    }
    store::writeDisabledLogLevels(settings_, chain_.disabledLevels());
    refreshLevelToggleAppearance();
    logPane_->rebuildDisplayedEntries();
}

// Every edit of the field rebuilds the displayed rows. Unlike the level toggles, the text is not
// written to the settings here.
void MainWindowController::globalFilterTextChanged(const std::string& text) {
    chain_.setGlobalFilterText(text);
    logPane_->rebuildDisplayedEntries();
}

void MainWindowController::showPreferences() {
    settingsWindows_->showPreferences();
}

void MainWindowController::createSettingsWindows() {
    // The Host is filled by position, so this order must match its fields. Several callbacks share
    // a signature, such as the two that return the log mode and the transport or the two that take
    // an index; swapping those would still compile.
    settingsWindows_ = std::make_unique<SettingsWindows>(SettingsWindows::Host{
        settings_,
        appearance_,
        window_,
        [this] { return static_cast<std::int64_t>(adbManager_->logMode()); },
        [this] { return static_cast<std::int64_t>(adbManager_->transport()); },
        [this] { return records_.maxLogEntries(); },
        [this](int index) { connection_->logModeChanged(index); },
        [this](std::int64_t limit) { maxEntriesChanged(limit); },
        [this](int index) { connection_->adbModeChanged(index); },
        [this] { logPane_->appearanceChanged(); },
        [this](double width) { window_->logTableView().setMessageColumnWidth(width); },
        [this] { applyToolbarStyle(); },
        [this] { refreshLevelToggleAppearance(); },
        [this] { filterList_->showFilterManager(); },
        [this] { filterList_->showGlobalFilterEditor(); },
    });
}

void MainWindowController::maxEntriesChanged(std::int64_t value) {
    logPane_->maxEntriesChanged(value, settings_);
}

// The pane is cleared even when disconnected; the device's own log only when there is a
// connection. A failure there is reported through didFailToClearLog, when the pane is already
// empty.
void MainWindowController::clearAction() {
    logPane_->clear();
    if (adbManager_->isConnected()) {
        adbManager_->clearLog();
    }
}

void MainWindowController::updateStatus() {
    const std::string connection = presentation::connectionStatusText(
        adbManager_->isConnected(), adbManager_->currentDevice().value_or(""),
        static_cast<std::int64_t>(adbManager_->transport()));
    // Must stay a named local: the string_view passed below points into it.
    const std::optional<std::string> filterName = presentation::selectedFilterName(chain_);
    // With 40 of 1000 stored records passing the filters, the two counts are 40 and 1000.
    const std::string text = presentation::statusLineText(
        connection, records_.displayedEntries().size(), records_.allEntries().size(),
        filterName ? std::optional<std::string_view>(*filterName) : std::nullopt,
        chain_.globalFilterText());
    window_->setStatusText(QString::fromStdString(text));
}

void MainWindowController::focusSearchField() {
    // Raising only restacks the window; activating it is what asks for keyboard input, without
    // which typed text would not reach the search field.
    window_->raise();
    window_->activateWindow();
    search_->focusSearchField();
}

void MainWindowController::copy() {
    std::vector<std::int64_t> rows;
    for (const int row : logPane_->selectedRows()) {
        rows.push_back(row);
    }
    // With nothing selected the clipboard keeps its contents.
    if (rows.empty()) {
        QApplication::beep();
        return;
    }
    // The rows index the displayed records, not all the stored ones, so the text matches what the
    // table shows.
    putPlainTextOnClipboard(QString::fromStdString(
        presentation::clipboardTextForRows(records_.displayedEntries(), std::move(rows))));
}

void MainWindowController::selectAll() {
    if (!logPane_->selectAll()) {
        QApplication::beep();
        return;
    }
    emit menuStateChanged();
}

void MainWindowController::logTableDoubleClick(int row) {
    const auto& displayed = records_.displayedEntries();
    // The table's row is an index into the displayed records: with 10 of them, 0 to 9 are
    // accepted, and -1 or 10 opens nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= displayed.size()) {
        return;
    }
    detailPanels_->showLogDetailForEntry(displayed[static_cast<std::size_t>(row)]);
}

void MainWindowController::exportLogs() {
    logFiles_->exportLogs();
}

void MainWindowController::importLogs() {
    logFiles_->importLogs();
}

void MainWindowController::openLogFileAtStart(const QString& path) {
    logFiles_->openFileAtStart(path);
}

// A snapshot taken at the call; the focus comes from the caller, as it is not part of this
// controller's state.
presentation::MenuState MainWindowController::menuState(bool textControlFocused) const {
    return presentation::MenuState{adbManager_->isConnected(), logPane_->hasSelection(),
                                   records_.displayedEntries().size(), textControlFocused};
}

bool MainWindowController::canImportLogs() const {
    return presentation::validateMenuItem(presentation::MenuAction::importLogs, menuState(false));
}

bool MainWindowController::canCopy() const {
    return logPane_->hasSelection();
}

bool MainWindowController::canSelectAll() const {
    return presentation::validateMenuItem(presentation::MenuAction::selectAll, menuState(false));
}

// Only the log pane is called here. The status line and the menus follow from its recordsChanged
// signal, wired in connectParts().
void MainWindowController::didReceiveLogEntries(adb::ADBManager& manager,
                                                const std::vector<model::LogEntryPtr>& entries) {
    // The names are read once per part appended, not locked for each record.
    logPane_->didReceiveLogEntries(entries, [&manager] { return manager.appNameLookup(); });
}

// There is one manager, so the argument is not needed. This and the connection events below go to
// connection_, which reports back through the hooks given to it in the constructor: status line,
// window title and menus.
void MainWindowController::didUpdateDevices(adb::ADBManager& manager,
                                            const std::vector<std::string>& devices) {
    (void)manager;
    connection_->didUpdateDevices(devices);
}

void MainWindowController::adbManagerDidConnect(adb::ADBManager& manager) {
    (void)manager;
    connection_->adbManagerDidConnect();
}

void MainWindowController::adbManagerDidDisconnect(adb::ADBManager& manager) {
    (void)manager;
    connection_->adbManagerDidDisconnect();
}

void MainWindowController::didFailToListDevices(adb::ADBManager& manager,
                                                const std::string& message) {
    (void)manager;
    connection_->didFailToListDevices(message);
}

void MainWindowController::didFailToClearLog(adb::ADBManager& manager, const std::string& message) {
    (void)manager;
    connection_->didFailToClearLog(message);
}

void MainWindowController::didFailWithError(adb::ADBManager& manager, const std::string& message) {
    (void)manager;
    connection_->didFailWithError(message);
}

namespace {

store::ScreenRect screenRect(const QRect& r) {
    return store::ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

} // namespace

// Runs on every move and resize. It saves geometry(), which leaves out the title bar, because
// restoreWindowFrame() uses setGeometry(), which does too. Saving the outer frame instead would
// shift the window: with content at y 100 under a 30 pixel title bar, 70 would be stored and the
// content placed at 70 on the next start.
void MainWindowController::windowFrameDidChange() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const store::ScreenRect stored = store::storedFrameFromScreen(screenRect(window_->geometry()),
                                                                  screenRect(screen->geometry()));
    store::writeMainWindowFrameText(settings_, store::rectangleText(stored));
}

void MainWindowController::restoreWindowFrame() {
    const auto text = store::readMainWindowFrameText(settings_);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a saved frame or a primary screen the window keeps the centred initial size from its
    // own constructor.
    if (!text || screen == nullptr) {
        return;
    }
    const store::ScreenRect primary = screenRect(screen->geometry());
    // The screen's available area is converted to the stored form first, so that the clamp
    // compares two rectangles in the same coordinates; only the clamped result is turned back into
    // screen coordinates.
    const store::ScreenRect visible =
        store::storedFrameFromScreen(screenRect(screen->availableGeometry()), primary);
    const store::ScreenRect frame = store::screenFrameFromStored(
        store::clampWindowFrame(store::rectangleFromText(*text), visible), primary);
    // int() cuts off any fraction, so 100.9 becomes 100.
    window_->setGeometry(QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height)));
}

} // namespace driftwell::ui
