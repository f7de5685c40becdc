#pragma once
// The application delegate: builds the menu bar, creates the one main window controller and
// shows its window.

namespace driftwell::app {

class AppDelegate {
public:
    AppDelegate() = default;
};

} // namespace driftwell::app
