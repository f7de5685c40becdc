/*
 * Runs validateMenuItem over a table of actions and states, then checks that editTarget picks the
 * text control when a field has focus and the log table when none has.
 */
#include "presentation/menu_validation.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

TEST(MenuValidation, Table) {
    struct Case {
        const char* label;
        MenuAction action;
        MenuState state;
        bool enabled;
    };
    const MenuState idle{};
    // As the cases use them, the values stand for connected, rows selected, number of rows and
    // text field focused, in that order.
    const MenuState rows{false, true, 10, false};
    const MenuState connected{true, false, 10, false};
    // Has no rows and no selection, so copy and select all can be enabled here through the focused
    // field alone. Import stays disabled, because for it the connection decides.
    const MenuState field{true, false, 0, true};
    const Case cases[] = {
        {"import while disconnected", MenuAction::importLogs, idle, true},
        {"import while connected", MenuAction::importLogs, connected, false},
        {"import while connected, a field focused", MenuAction::importLogs, field, false},
        {"copy without selection", MenuAction::copy, connected, false},
        {"copy with rows selected", MenuAction::copy, rows, true},
        {"copy in a focused field", MenuAction::copy, field, true},
        {"select all on an empty table", MenuAction::selectAll, idle, false},
        {"select all with rows", MenuAction::selectAll, connected, true},
        {"select all in a focused field", MenuAction::selectAll, field, true},
        {"cut and paste only in a field", MenuAction::cut, rows, false},
        {"paste in a field", MenuAction::paste, field, true},
        {"anything else", MenuAction::other, connected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(validateMenuItem(c.action, c.state), c.enabled);
    }
    EXPECT_EQ(editTarget(field), EditTarget::textControl);
    EXPECT_EQ(editTarget(rows), EditTarget::logTable);
}

} // namespace
} // namespace driftwell::presentation
