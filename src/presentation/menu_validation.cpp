/*
 * Decides from a snapshot of window state whether a menu item is enabled: most actions return
 * their own condition, while `other` leaves the switch and is enabled unconditionally.
 */
#include "presentation/menu_validation.h"

namespace driftwell::presentation {

bool validateMenuItem(MenuAction action, const MenuState& state) {
    switch (action) {
    case MenuAction::importLogs:
        return !state.connected;
    case MenuAction::copy:
        return state.textControlFocused || state.rowsSelected;
    case MenuAction::selectAll:
        return state.textControlFocused || state.displayedCount > 0;
    case MenuAction::cut:
    case MenuAction::paste:
        return state.textControlFocused;
    case MenuAction::other:
        break;
    }
    return true;
}

} // namespace driftwell::presentation
