#pragma once
// The menu bar: the application menu, File and Edit, with their titles, separators and Ctrl
// shortcuts, and the validation that enables each item (and so its shortcut) for the state of
// the main window.

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;

namespace driftwell::ui {
class MainWindowController;
}

namespace driftwell::app {

class MenuBar : public QObject {
    Q_OBJECT
public:
    // What the items of the application menu call; empty ones do nothing yet.
    struct AppActions {
        std::function<void()> showAboutPanel;
        std::function<void()> checkForUpdatesMenu;
        std::function<void()> terminate;
    };

    explicit MenuBar(AppActions actions);
    ~MenuBar() override;

    QMenuBar* menuBar() const { return menuBar_; }
    // Routes the window's items to controller and validates them from now on. The menu bar
    // becomes the controller's window's.
    void attach(ui::MainWindowController& controller);
    // Stops routing and validating, before the controller and its window (which owns the menu
    // bar) go away.
    void detach();
    // Enables every item for the current state.
    void validate();

    QAction* about = nullptr;
    QAction* checkForUpdates = nullptr;
    QAction* settings = nullptr;
    QAction* quit = nullptr;
    QAction* exportLogs = nullptr;
    QAction* importLogs = nullptr;
    QAction* exportFilters = nullptr;
    QAction* importFilters = nullptr;
    QAction* cut = nullptr;
    QAction* copy = nullptr;
    QAction* paste = nullptr;
    QAction* selectAll = nullptr;
    QAction* find = nullptr;

protected:
    // Lets Ctrl+E reach Export Logs... while a text field has the focus: the field would
    // otherwise take it as "end of line".
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppActions actions_;
    QPointer<QMenuBar> menuBar_;
    ui::MainWindowController* controller_ = nullptr;
    bool attached_ = false;
};

} // namespace driftwell::app
