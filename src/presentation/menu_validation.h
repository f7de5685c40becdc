#pragma once
// Which menu items aimed at the main window are enabled. A focused text control takes Cut,
// Copy, Paste and Select All itself, so they are enabled while it has the focus.

#include <cstddef>

namespace driftwell::presentation {

enum class MenuAction { importLogs, copy, selectAll, cut, paste, other };

struct MenuState {
    bool connected = false;
    bool rowsSelected = false;       // any row of the log table is selected
    std::size_t displayedCount = 0;  // rows the log table shows
    bool textControlFocused = false; // a text field or editor has the keyboard focus
};

bool validateMenuItem(MenuAction action, const MenuState& state);

// Who answers Copy and Select All: the focused text control, or the main window's records.
enum class EditTarget { textControl, logTable };
inline EditTarget editTarget(const MenuState& state) {
    return state.textControlFocused ? EditTarget::textControl : EditTarget::logTable;
}

} // namespace driftwell::presentation
