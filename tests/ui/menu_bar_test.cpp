// The menu bar: titles, order, separators and shortcuts, validation that follows the window's
// state (and disables the shortcuts with the items), routing to a focused text field, and the
// launch sequence of the application delegate.

#include "app/menu_bar.h"

#include "app/app_delegate.h"
#include "store/product_settings.h"
#include "support/local_http_server.h"
#include "support/private_adb_server.h"
#include "support/temp_dir.h"
#include "ui/about_window.h"
#include "ui/log_pane_controller.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/log_viewport.h"
#include "ui/main_toolbar.h"
#include "ui/placeholder_line_edit.h"
#include "ui/preferences_window.h"
#include "ui/settings_windows.h"
#include "ui_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace driftwell::app {
namespace {

using ui::testing::control;
using ui::testing::ControllerHarness;
using ui::testing::numberedRecords;
using ui::testing::settle;

// "Title [shortcut]" per item, "-" per separator.
std::vector<std::string> itemsOf(QMenu* menu) {
    std::vector<std::string> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items.emplace_back("-");
            continue;
        }
        std::string item = action->text().toStdString();
        if (!action->shortcut().isEmpty()) {
            item += " [" + action->shortcut().toString().toStdString() + "]";
        }
        items.push_back(item);
    }
    return items;
}

TEST(MenuBar, MenusHoldTheirItemsInOrderWithCtrlShortcuts) {
    MenuBar bar({});
    const QList<QAction*> menus = bar.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[1]->text(), "File");
    EXPECT_EQ(menus[2]->text(), "Edit");
    using Items = std::vector<std::string>;
    EXPECT_EQ(itemsOf(menus[0]->menu()),
              (Items{"About Driftwell", "-", "Check for Updates\u2026", "-", "Settings... [Ctrl+,]",
                     "-", "Quit Driftwell [Ctrl+Q]"}));
    EXPECT_EQ(itemsOf(menus[1]->menu()),
              (Items{"Export Logs... [Ctrl+E]", "Import Logs... [Ctrl+O]", "-", "Export Filters...",
                     "Import Filters..."}));
    EXPECT_EQ(itemsOf(menus[2]->menu()), (Items{"Cut [Ctrl+X]", "Copy [Ctrl+C]", "Paste [Ctrl+V]",
                                                "Select All [Ctrl+A]", "-", "Find [Ctrl+F]"}));
}

TEST(MenuBar, ValidationFollowsRowsSelectionAndFocus) {
    ControllerHarness h;
    ui::MainWindowController& c = *h.controller;
    bool quit = false;
    MenuBar bar({{}, {}, [&quit] { quit = true; }});
    bar.attach(c);
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    ui::LogTableView& table = control<ui::LogTableView>(c, "logTableView");
    table.setFocus();
    settle();

    EXPECT_TRUE(bar.importLogs->isEnabled()); // not connected
    EXPECT_FALSE(bar.copy->isEnabled());
    EXPECT_FALSE(bar.selectAll->isEnabled());
    EXPECT_FALSE(bar.cut->isEnabled());
    EXPECT_TRUE(bar.about->isEnabled());
    EXPECT_TRUE(bar.checkForUpdates->isEnabled());

    h.deliver(numberedRecords(0, 10));
    EXPECT_TRUE(bar.selectAll->isEnabled());
    EXPECT_FALSE(bar.copy->isEnabled());
    // The Select All shortcut selects every row through the controller, without making the
    // selection the user's anchor.
    QTest::keyClick(c.window(), Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(table.selectedRowsAscending().size(), 10u);
    EXPECT_TRUE(bar.copy->isEnabled());
    EXPECT_EQ(c.logPane().viewport().persistentAnchorEntry(), nullptr);

    // In the search field Copy and Select All are the field's own.
    ui::PlaceholderLineEdit* search = &control<ui::PlaceholderLineEdit>(c, "searchField");
    search->setFocus();
    settle();
    EXPECT_TRUE(bar.cut->isEnabled());
    EXPECT_TRUE(bar.paste->isEnabled());
    search->setText("needle");
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(search->selectedText(), "needle");
    QTest::keyClick(search, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "needle");

    // Find moves the focus to the search field from anywhere in the window.
    table.setFocus();
    settle();
    QTest::keyClick(c.window(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());

    // Clear leaves no rows: Select All and its shortcut are off.
    c.clearAction();
    table.setFocus();
    settle();
    EXPECT_FALSE(bar.selectAll->isEnabled());
    EXPECT_FALSE(bar.copy->isEnabled());

    QTest::keyClick(c.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(quit);
}

TEST(MenuBar, SettingsShortcutOpensThePreferences) {
    ControllerHarness h;
    ui::MainWindowController& c = *h.controller;
    MenuBar bar({});
    bar.attach(c);
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    EXPECT_TRUE(bar.settings->isEnabled());
    ui::testing::control<ui::LogTableView>(c, "logTableView").setFocus();
    settle();
    QTest::keyClick(c.window(), Qt::Key_Comma, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(c.settingsWindows().preferences().isOnScreen());
}

TEST(AppDelegate, LaunchBuildsTheMenuBarShowsTheWindowAndChecksForUpdatesOnceADay) {
    // A server port of its own, so the launch's device refresh reaches no adb server of the user,
    // and a manifest on 127.0.0.1.
    support::PrivateADBServer server;
    support::LocalHttpServer site;
    site.setJson(R"({"version": "0.0.1"})");
    support::TempDir directory;
    const std::string settingsPath = directory.filePath("settings.conf");
    auto settings = [&] {
        auto store = std::make_unique<ui::QtSettingsStore>(settingsPath);
        store->setString(store::kUpdateManifestAddressKey, site.url());
        return store;
    };
    {
        AppDelegate delegate(settings());
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(delegate.mainWindowController(), nullptr);
        ui::MainWindow* window = delegate.mainWindowController()->window();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->menuBar(), delegate.menuBar()->menuBar());
        EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
        EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
        EXPECT_FALSE(QApplication::windowIcon().isNull());
        EXPECT_TRUE(ui::testing::waitUntil([&] { return site.requestCount() == 1; }));
    }
    settle();
    {
        // A second launch within the day asks nothing; the menu item always does.
        AppDelegate delegate(settings());
        delegate.applicationDidFinishLaunching();
        settle();
        EXPECT_EQ(site.requestCount(), 1);
        delegate.menuBar()->checkForUpdates->trigger();
        EXPECT_TRUE(ui::testing::waitUntil([&] { return site.requestCount() == 2; }));
        // The manual check answers "You're up to date".
        EXPECT_TRUE(ui::testing::waitUntil([] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->text() == "You're up to date") {
                    box->close();
                    return true;
                }
            }
            return false;
        }));

        delegate.menuBar()->about->trigger();
        ASSERT_NE(delegate.aboutWindow(), nullptr);
        EXPECT_TRUE(delegate.aboutWindow()->isVisible());
        EXPECT_EQ(delegate.aboutWindow()->windowTitle(), "About Driftwell");
        // Closing the main window still ends the program while the About window is open.
        EXPECT_FALSE(delegate.aboutWindow()->testAttribute(Qt::WA_QuitOnClose));
        delegate.aboutWindow()->close();
    }
    settle();
}

} // namespace
} // namespace driftwell::app
