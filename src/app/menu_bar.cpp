/*
 * Builds the menus once and sends each item's trigger to one of three places: a callback given at
 * construction, the focused text field, or the attached window controller. Items that need the
 * controller do nothing while there is none. Focus changes and the controller's menuStateChanged
 * signal both lead to validate(), which works out afresh which editing items and Import Logs are
 * enabled. attach() supplies the controller and hands the menu bar to its window. detach() cuts
 * those links again, while the callbacks and the text field commands keep working.
 */
#include "app/menu_bar.h"

#include "presentation/menu_validation.h"
#include "ui/filter_list_controller.h"
#include "ui/main_window.h"
#include "ui/main_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace driftwell::app {

namespace {

// The menu owns the returned action, so the pointer is good only as long as the menu. A key of "E"
// gives the shortcut Ctrl+E; a null key leaves the item without one.
QAction* addItem(QMenu* menu, const QString& title, const char* key = nullptr) {
    QAction* action = menu->addAction(title);
    if (key != nullptr) {
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromLatin1(key)));
        // The shortcut works while the main window is active, wherever the focus is in it.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

// The focused text field, which handles Cut, Copy, Paste and Select All itself.
QLineEdit* focusedTextField() {
    // The cast gives null both when nothing has the focus and when the focused widget is of
    // another kind, so callers need a single test.
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

} // namespace

MenuBar::MenuBar(AppActions actions) : actions_(std::move(actions)) {
    // Created without a parent, so this object must delete it unless attach() passes it to a
    // window.
    menuBar_ = new QMenuBar();

    // The application menu carries the program's name, as the desktop would show it.
    QMenu* application = menuBar_->addMenu(QStringLiteral("Driftwell"));
    about = addItem(application, QStringLiteral("About Driftwell"));
    application->addSeparator();
    checkForUpdates = addItem(application, QStringLiteral("Check for Updates\u2026"));
    application->addSeparator();
    settings = addItem(application, QStringLiteral("Settings..."), ",");
    application->addSeparator();
    quit = addItem(application, QStringLiteral("Quit Driftwell"), "Q");

    QMenu* file = menuBar_->addMenu(QStringLiteral("File"));
    exportLogs = addItem(file, QStringLiteral("Export Logs..."), "E");
    importLogs = addItem(file, QStringLiteral("Import Logs..."), "O");
    file->addSeparator();
    exportFilters = addItem(file, QStringLiteral("Export Filters..."));
    importFilters = addItem(file, QStringLiteral("Import Filters..."));

    QMenu* edit = menuBar_->addMenu(QStringLiteral("Edit"));
    cut = addItem(edit, QStringLiteral("Cut"), "X");
    copy = addItem(edit, QStringLiteral("Copy"), "C");
    paste = addItem(edit, QStringLiteral("Paste"), "V");
    selectAll = addItem(edit, QStringLiteral("Select All"), "A");
    edit->addSeparator();
    find = addItem(edit, QStringLiteral("Find"), "F");

    // An empty std::function throws when called, so each of the three callbacks is tested first.
    connect(about, &QAction::triggered, this, [this] {
        if (actions_.showAboutPanel) {
            actions_.showAboutPanel();
        }
    });
    connect(checkForUpdates, &QAction::triggered, this, [this] {
        if (actions_.checkForUpdatesMenu) {
            actions_.checkForUpdatesMenu();
        }
    });
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.terminate) {
            actions_.terminate();
        }
    });
    // Cut and Paste act on a text field only. Unlike Copy and Select All they have no fallback to
    // the controller.
    connect(cut, &QAction::triggered, this, [] {
        if (QLineEdit* field = focusedTextField()) {
            field->cut();
        }
    });
    connect(paste, &QAction::triggered, this, [] {
        if (QLineEdit* field = focusedTextField()) {
            field->paste();
        }
    });
    // A focused text field comes first; the controller's own copy is reached only when the focus
    // is elsewhere. Select All follows the same order.
    connect(copy, &QAction::triggered, this, [this] {
        if (QLineEdit* field = focusedTextField()) {
            field->copy();
        } else if (controller_ != nullptr) {
            controller_->copy();
        }
    });
    connect(selectAll, &QAction::triggered, this, [this] {
        if (QLineEdit* field = focusedTextField()) {
            field->selectAll();
        } else if (controller_ != nullptr) {
            controller_->selectAll();
        }
    });
    connect(find, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->focusSearchField();
        }
    });
    connect(settings, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->showPreferences();
        }
    });
    // The filter list is asked of the controller at each trigger, so no second pointer has to be
    // cleared when the controller goes away.
    connect(exportFilters, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->filterList().exportFilters();
        }
    });
    connect(importFilters, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->filterList().importFilters();
        }
    });
    connect(exportLogs, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->exportLogs();
        }
    });
    connect(importLogs, &QAction::triggered, this, [this] {
        if (controller_ != nullptr) {
            controller_->importLogs();
        }
    });

    // Installed on the application, the filter sees the events of text fields created later too,
    // with no need to register each one.
    qApp->installEventFilter(this);

    // Moving the focus in or out of a text field changes what Edit can do.
    connect(qApp, &QApplication::focusChanged, this, [this] { validate(); });
    // Sets the first state while there is no controller yet, which leaves Import Logs disabled.
    validate();
}

MenuBar::~MenuBar() {
    // The window owns the menu bar once attached.
    if (!attached_) {
        // The QPointer turns null if the menu bar was already deleted elsewhere, and deleting null
        // does nothing.
        delete menuBar_.data();
    }
}

void MenuBar::attach(ui::MainWindowController& controller) {
    controller_ = &controller;
    // From here on the destructor must leave the menu bar alone, because setMenuBar() gives it to
    // the window.
    attached_ = true;
    controller.window()->setMenuBar(menuBar_);
    connect(&controller, &ui::MainWindowController::menuStateChanged, this, &MenuBar::validate);
    // Clears the raw pointer if the controller is destroyed without detach(), so that later
    // triggers and validations take the branch for no controller.
    connect(&controller, &QObject::destroyed, this, [this] { controller_ = nullptr; });
    validate();
}

// Works with or without a controller. attached_ stays true, since the window still owns the menu
// bar. The items keep the enabled state they had, as nothing validates them here.
void MenuBar::detach() {
    if (controller_ != nullptr) {
        disconnect(controller_, nullptr, this, nullptr);
    }
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    controller_ = nullptr;
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched) != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be Ctrl exactly, so Ctrl+Shift+E still reaches the field.
        if (key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier) {
            // Left unaccepted, the key goes to the window's shortcuts.
            event->ignore();
            // Returning true keeps the event from the field, which would accept it and so keep the
            // shortcut from firing.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Recomputes everything from the current focus and controller, so it can be called at any time and
// any number of times.
void MenuBar::validate() {
    using presentation::MenuAction;
    const bool textField = focusedTextField() != nullptr;
    presentation::MenuState state;
    state.textControlFocused = textField;
    if (controller_ != nullptr) {
        // This replaces the whole state, including the flag set above, which is why the focus is
        // passed in as well.
        state = controller_->menuState(textField);
    }
    cut->setEnabled(presentation::validateMenuItem(MenuAction::cut, state));
    paste->setEnabled(presentation::validateMenuItem(MenuAction::paste, state));
    // Import Logs needs a controller whatever the state says, because its handler does nothing
    // without one.
    importLogs->setEnabled(controller_ != nullptr &&
                           presentation::validateMenuItem(MenuAction::importLogs, state));
    copy->setEnabled(presentation::validateMenuItem(MenuAction::copy, state));
    selectAll->setEnabled(presentation::validateMenuItem(MenuAction::selectAll, state));
}

} // namespace driftwell::app
