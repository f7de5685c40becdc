// Auto-scroll against the window's own changes: only the checkbox, a scroll of the user's and a
// selection of the user's may switch it; resizing the window is none of them.

#include "ui/log_viewport.h"

#include "store/settings_keys.h"
#include "ui/log_pane_controller.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui_fixture.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::numberedRecords;
using testing::settle;

class LogViewportResize : public ::testing::Test {
protected:
    void SetUp() override { h.deliver(numberedRecords(0, 400)); }
    MainWindowController& c() { return *h.controller; }
    LogTableView& table() { return control<LogTableView>(c(), "logTableView"); }
    void resizeWindow(int height) {
        c().window()->resize(c().window()->width(), height);
        settle();
    }
    ControllerHarness h;
};

TEST_F(LogViewportResize, ShrinkingAndGrowingTheWindowKeepsAutoScrollAndTheNewestRow) {
    ASSERT_TRUE(c().logPane().viewport().autoScroll());
    // Heights that leave the bottom row's top anywhere in the row pitch, tried one after the
    // other as a user dragging the window's edge would.
    for (const int height : {690, 653, 617, 588, 561, 540, 519, 501, 566, 700}) {
        SCOPED_TRACE(height);
        resizeWindow(height);
        EXPECT_TRUE(c().logPane().viewport().autoScroll());
        EXPECT_TRUE(control<QCheckBox>(c(), "autoScrollButton").isChecked());
        EXPECT_LE(table().tableGeometry().distanceFromBottom(), 0.5);
        // The stream goes on at the new size.
        h.deliver(numberedRecords(1000 + height, 3));
        EXPECT_LE(table().tableGeometry().distanceFromBottom(), 0.5);
    }
}

TEST_F(LogViewportResize, ResizingLeavesAutoScrollOffAndTheOffsetWhereTheUserPutThem) {
    table().scrollToOffset(table().tableGeometry().largestScrollOffset() - 600);
    settle();
    ASSERT_FALSE(c().logPane().viewport().autoScroll());
    const double offset = table().scrollOffset();
    for (const int height : {540, 700}) {
        resizeWindow(height);
        EXPECT_FALSE(c().logPane().viewport().autoScroll());
        EXPECT_FALSE(control<QCheckBox>(c(), "autoScrollButton").isChecked());
        EXPECT_EQ(table().scrollOffset(), offset);
    }
    // At the end of the table a taller window pulls the offset up; that is no user scroll
    // either, so auto-scroll stays off until the user scrolls or ticks the box.
    table().scrollToOffset(table().tableGeometry().largestScrollOffset() - 30);
    settle();
    ASSERT_FALSE(c().logPane().viewport().autoScroll());
    resizeWindow(520);
    resizeWindow(900);
    EXPECT_LE(table().tableGeometry().distanceFromBottom(), 0.5);
    EXPECT_FALSE(c().logPane().viewport().autoScroll());
}

} // namespace
} // namespace driftwell::ui
