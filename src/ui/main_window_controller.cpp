// Building the main window and the state it starts with; the window frame and the toolbar
// style. The record pipeline, search and the manager's events are in main_window_records.cpp.

#include "ui/main_window_controller.h"

#include "adb/diagnostics.h"
#include "store/settings_keys.h"
#include "store/window_frame.h"
#include "ui/connection_controls.h"
#include "ui/filter_library_controller.h"
#include "ui/filter_panel.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui/main_toolbar.h"
#include "ui/main_window.h"
#include "ui/placeholder_line_edit.h"
#include "ui/system_font.h"
#include "ui/toolbar_button_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace driftwell::ui {

namespace {

constexpr int kInitialWidth = 1200;
constexpr int kInitialHeight = 700;
constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 500;
constexpr int kInitialDivider = 200;
constexpr int kSmallestDivider = 120;
constexpr int kLargestDivider = 400;

} // namespace

MainWindowController::MainWindowController(Environment environment)
    : settings_(environment.settings), records_(store::readMaxLogEntries(settings_)),
      library_(std::move(environment.applicationSupportDirectory)),
      chain_(&library_.filterGroups()) {
    window_ = new MainWindow();
    window_->setWindowTitle(baseWindowTitle());
    window_->resize(kInitialWidth, kInitialHeight);
    window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }

    adbManager_ =
        adb::ADBManager::create(environment.executor, settings_, std::move(environment.services));
    adbManager_->setDelegate(this);
    adbManager_->setLogMode(store::readManagerLogMode(settings_));
    adbManager_->setTransport(store::readADBTransport(settings_));

    appearance_.loadLevelColors(settings_);
    appearance_.loadLogFont(settings_);
    chain_.setDisabledLevels(store::readDisabledLogLevels(settings_));

    setupUI();

    // No library file is normal on a first run.
    std::string error;
    if (!library_.loadFiltersFromDisk(&error) &&
        std::filesystem::exists(library_.filterStoragePath())) {
        adb::logDiagnostic("Failed to load filters: " + error);
    }
    reloadFilterList();
    restoreWindowFrame();
    adbManager_->refreshDevices();
    connect(window_, &MainWindow::frameChanged, this, &MainWindowController::windowFrameDidChange);
}

MainWindowController::~MainWindowController() {
    filters_.reset();
    adbManager_->setDelegate(nullptr);
    adbManager_.reset();
    connection_.reset();
    viewport_.reset();
    delete window_;
}

QString MainWindowController::baseWindowTitle() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Driftwell")
                             : QStringLiteral("Driftwell (%1)").arg(version);
}

void MainWindowController::setupUI() {
    auto* content = new QWidget(window_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createToolbarRow1());
    layout->addWidget(createToolbarRow2());

    splitView_ = new QSplitter(Qt::Horizontal, content);
    splitView_->setHandleWidth(1);
    splitView_->setChildrenCollapsible(false);
    QWidget* filterPanel = createFilterPanel();
    // The divider stays between 120 and 400 points from the left.
    filterPanel->setMinimumWidth(kSmallestDivider);
    filterPanel->setMaximumWidth(kLargestDivider);
    splitView_->addWidget(filterPanel);
    splitView_->addWidget(createLogPanel());
    splitView_->setStretchFactor(0, 1);
    splitView_->setStretchFactor(1, 4);
    layout->addWidget(splitView_, 1);

    // The status line: 2 below the split view, 8 from the sides, 4 from the bottom.
    auto* statusRow = new QWidget(content);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(8, 2, 8, 4);
    statusLabel_ = new QLabel(QStringLiteral("Disconnected | 0 entries"), statusRow);
    statusLabel_->setFont(systemFont(11));
    statusLabel_->setFixedHeight(18);
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondaryLabelColor(secondary));
    statusLabel_->setPalette(secondary);
    statusLayout->addWidget(statusLabel_);
    layout->addWidget(statusRow);

    window_->setCentralWidget(content);
    connectToolbarActions();

    QTimer::singleShot(0, this, [this] {
        const int total = splitView_->width() - splitView_->handleWidth();
        splitView_->setSizes({kInitialDivider, std::max(0, total - kInitialDivider)});
    });
}

QWidget* MainWindowController::createToolbarRow1() {
    toolbarRow1_ = new ToolbarRow1(window_);
    toolbarRow1_->setLevelToggleStates(chain_.disabledLevels());
    refreshLevelToggleAppearance();
    return toolbarRow1_;
}

QWidget* MainWindowController::createToolbarRow2() {
    toolbarRow2_ = new ToolbarRow2(window_);
    return toolbarRow2_;
}

QWidget* MainWindowController::createFilterPanel() {
    filterPanel_ = new FilterPanel(window_);
    filters_ = std::make_unique<FilterLibraryController>(FilterLibraryController::Environment{
        library_, chain_, *filterPanel_, window_, [this] { rebuildDisplayedEntries(); }});
    return filterPanel_;
}

QWidget* MainWindowController::createLogPanel() {
    logTableView_ = new LogTableView(window_);
    logModel_ = new LogTableModel(records_, logTableView_);
    logModel_->setCellStyle(logCellStyleFrom(appearance_));
    logTableView_->setModel(logModel_);
    logTableView_->setMessageColumnWidth(store::readMessageColumnWidth(settings_));
    viewport_ =
        std::make_unique<LogViewport>(*logTableView_, records_, *toolbarRow1_->autoScrollButton);
    connect(logTableView_, &LogTableView::viewportMoved, this,
            [this] { viewport_->logScrollDidChange(); });
    connect(logTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        viewport_->logSelectionDidChange();
        emit menuStateChanged();
    });
    return logTableView_;
}

void MainWindowController::connectToolbarActions() {
    connection_ = std::make_unique<ConnectionControls>(
        *adbManager_, settings_, *toolbarRow1_, *window_,
        ConnectionControls::Hooks{
            [this] { updateStatus(); },
            [this] { window_->setWindowTitle(baseWindowTitle()); },
            [this] { emit menuStateChanged(); },
        });
    ToolbarRow1& row1 = *toolbarRow1_;
    connect(row1.refreshButton, &QPushButton::clicked, this,
            [this] { connection_->refreshDevicesAction(); });
    connect(row1.connectButton, &QPushButton::clicked, this,
            [this] { connection_->connectAction(); });
    connect(row1.clearButton, &QPushButton::clicked, this, [this] { clearAction(); });
    connect(row1.bufferModeButton, &QPushButton::clicked, this,
            [this] { connection_->bufferModeAction(); });
    connect(row1.autoScrollButton, &QCheckBox::clicked, this,
            [this] { viewport_->autoScrollAction(); });
    for (const auto& [letter, toggle] : row1.levelToggleButtons) {
        QToolButton* button = toggle;
        connect(button, &QToolButton::clicked, this, [this, button] { levelToggleAction(button); });
    }
    connect(row1.settingsButton, &QPushButton::clicked, this, [this] { showPreferences(); });

    ToolbarRow2& row2 = *toolbarRow2_;
    connect(row2.globalFilterField, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(toolbarRow2_->globalFilterField); });
    connect(row2.searchField, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(toolbarRow2_->searchField); });
    connect(row2.searchField, &QLineEdit::returnPressed, this, [this] { searchAction(); });
    connect(row2.searchPrevBtn, &QToolButton::clicked, this, [this] { searchPrevAction(); });
    connect(row2.searchNextBtn, &QToolButton::clicked, this, [this] { searchNextAction(); });

    applyToolbarStyle();
}

void MainWindowController::applyToolbarStyle() {
    const bool iconMode = store::readToolbarIconMode(settings_);
    ToolbarRow1& row1 = *toolbarRow1_;
    configureToolbarButton(row1.refreshButton, QStringLiteral("Refresh"), "arrow.clockwise",
                           QStringLiteral("Refresh device list"), iconMode);
    connection_->updateConnectButtonState(adbManager_->isConnected());
    configureToolbarButton(row1.clearButton, QStringLiteral("Clear"), "trash",
                           QStringLiteral("Clear log view"), iconMode);
    configureToolbarButton(row1.settingsButton, QStringLiteral("Settings"), "gearshape",
                           QStringLiteral("Open settings"), iconMode);
    connection_->refreshBufferModeButton();
}

void MainWindowController::refreshLevelToggleAppearance() {
    const QPalette palette = toolbarRow1_->palette();
    toolbarRow1_->refreshLevelToggleAppearance([this, &palette](std::string_view level) {
        return appearance_.colorForLevel(level, palette, ColorSurface::Window);
    });
}

void MainWindowController::levelToggleAction(QToolButton* toggle) {
    if (toggle == nullptr) {
        return;
    }
    const std::string letter = toggle->text().toStdString();
    if (letter.empty()) {
        return;
    }
    if (toggle->isChecked()) {
        chain_.disabledLevels().erase(letter);
    } else {
        chain_.disabledLevels().insert(letter);
    }
    store::writeDisabledLogLevels(settings_, chain_.disabledLevels());
    refreshLevelToggleAppearance();
    rebuildDisplayedEntries();
}

void MainWindowController::showPreferences() {
    // The preferences window is not part of this program yet.
}

void MainWindowController::reloadFilterList() {
    filters_->reloadFilterList();
}

namespace {

store::ScreenRect screenRect(const QRect& r) {
    return store::ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

} // namespace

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
    if (!text || screen == nullptr) {
        return;
    }
    const store::ScreenRect primary = screenRect(screen->geometry());
    const store::ScreenRect visible =
        store::storedFrameFromScreen(screenRect(screen->availableGeometry()), primary);
    const store::ScreenRect frame = store::screenFrameFromStored(
        store::clampWindowFrame(store::rectangleFromText(*text), visible), primary);
    window_->setGeometry(QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height)));
}

} // namespace driftwell::ui
