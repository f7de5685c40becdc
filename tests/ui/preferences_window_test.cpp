// The Preferences window as a user drives it in the main window: what it shows, the pop-ups
// that act at once, the field and stepper that wait for Apply, Close, Return and Escape, and
// the settings file after each step and across a restart.

#include "ui/filter_editor_controller.h"
#include "ui/filter_list_controller.h"
#include "ui/filter_manager_controller.h"
#include "ui/preferences_window.h"

#include "named_child.h"
#include "presentation/settings_form.h"
#include "store/settings_keys.h"
#include "ui/control_tags.h"
#include "ui/level_appearance.h"
#include "ui/main_toolbar.h"
#include "ui/settings_windows.h"
#include "ui/stepper.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::numberedRecords;
using testing::settle;
using testing::waitUntil;

// Chooses an item of a pop-up as a user does: the list opens, the item is clicked.
void choose(QComboBox* popup, const QString& item) {
    const int index = popup->findText(item);
    // findText gives -1 for an unknown item. A failed ASSERT returns from this helper alone; the
    // calling test records the failure and goes on.
    ASSERT_GE(index, 0) << item.toStdString();
    popup->showPopup();
    settle();
    popup->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand. Without it a handler connected to activated would not run.
    emit popup->activated(index);
    popup->hidePopup();
    settle();
}

// The Preferences window and its controls, found by their names as a user finds them by place.
struct Prefs {
    // The initialisers call find, which goes through controller, so controller has to stay the
    // first member declared. namedChild throws for a missing control, which fails the test here
    // instead of leaving a null pointer. The pointers belong to the window that exists now: once
    // the window has been built again, a new Prefs is needed.
    explicit Prefs(PreferencesWindowController& c)
        : controller(&c), filterSettingsButton(find<QPushButton>("filterSettingsButton")),
          appearanceButton(find<QPushButton>("appearanceButton")),
          iconModeCheckbox(find<QCheckBox>("iconModeCheckbox")),
          logModePopup(find<QComboBox>("logModePopup")),
          tailLinesField(find<QLineEdit>("tailLinesField")),
          tailLinesStepper(find<Stepper>("tailLinesStepper")),
          maxEntriesPopup(find<QComboBox>("maxEntriesPopup")),
          transportPopup(find<QComboBox>("transportPopup")),
          resetButton(find<QPushButton>("resetButton")),
          closeButton(find<QPushButton>("closeButton")),
          applyButton(find<QPushButton>("applyButton")),
          scrollArea(find<QScrollArea>("scrollArea")), form(find<QWidget>("form")) {}

    template <typename T> T* find(const char* name) const {
        return &testing::namedChild<T>(*controller->window(), name);
    }
    // Asked of the controller on each call, so after a rebuild it gives the current window, while
    // the control pointers above still belong to the earlier one.
    QDialog* window() const { return controller->window(); }
    bool isOnScreen() const { return controller->isOnScreen(); }
    void closePreferencesWindow() const { controller->closePreferencesWindow(); }

    PreferencesWindowController* controller;
    QPushButton* filterSettingsButton;
    QPushButton* appearanceButton;
    QCheckBox* iconModeCheckbox;
    QComboBox* logModePopup;
    QLineEdit* tailLinesField;
    Stepper* tailLinesStepper;
    QComboBox* maxEntriesPopup;
    QComboBox* transportPopup;
    QPushButton* resetButton;
    QPushButton* closeButton;
    QPushButton* applyButton;
    QScrollArea* scrollArea;
    QWidget* form;
};

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Counts the device-list requests, which a change of transport makes.
    static adb::ADBManager::Services countingServices(std::shared_ptr<std::atomic<int>> count) {
        // Starts from the disconnected services and replaces just the device listing. The answer
        // is an engaged optional with an empty vector, which is a list of no devices and not a
        // missing list. The callback holds its own share of the counter, and the counter is
        // atomic, so it may be called from another thread.
        adb::ADBManager::Services services = ControllerHarness::disconnectedServices();
        services.listDevices = [count](std::string*) {
            ++*count;
            return std::optional<std::vector<std::string>>(std::vector<std::string>{});
        };
        return services;
    }

    // Clicks the toolbar button as a user would and wraps whatever window the controller then has.
    // With the window already open this gives the same window again, with its unapplied edits.
    Prefs open() {
        QTest::mouseClick(&control<QPushButton>(*h.controller, "settingsButton"), Qt::LeftButton);
        settle();
        return Prefs(h.controller->settingsWindows().preferences());
    }

    // Hands over the same counter, so the count of device lists runs on across restarts.
    void restart() { h.restart(countingServices(deviceLists)); }

    // Must be declared before h, whose initialiser copies this pointer; members are initialised in
    // the order of their declaration.
    std::shared_ptr<std::atomic<int>> deviceLists = std::make_shared<std::atomic<int>>(0);
    ControllerHarness h{countingServices(deviceLists)};
};

TEST_F(PreferencesWindowTest, OpensFromTheToolbarShowingTheDefaults) {
    Prefs p = open();
    ASSERT_TRUE(p.isOnScreen());
    QDialog* window = p.window();
    EXPECT_EQ(window->windowTitle(), "Preferences");
    EXPECT_EQ(window->size(), QSize(440, 560));

    EXPECT_TRUE(p.iconModeCheckbox->isChecked());
    EXPECT_EQ(p.logModePopup->currentText(), "Tail");
    EXPECT_EQ(p.tailLinesField->text(), "10");
    EXPECT_EQ(p.tailLinesStepper->value(), 10);
    // The alignment also carries vertical flags, so it is masked down to the horizontal part
    // before comparing.
    EXPECT_EQ(p.tailLinesField->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(p.tailLinesField->width(), 70);
    EXPECT_EQ(p.maxEntriesPopup->currentData().toLongLong(), 500000);
    EXPECT_EQ(p.transportPopup->currentText(), "Subprocess (adb binary)");

    // The record limits in the locale's number format, each item carrying its number.
    const QLocale locale;
    // Five numeric limits and, last, the unlimited item, which carries 0 as its number.
    ASSERT_EQ(p.maxEntriesPopup->count(), 6);
    const qlonglong limits[] = {10000, 50000, 100000, 500000, 1000000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.maxEntriesPopup->itemText(i), locale.toString(limits[i]));
        EXPECT_EQ(p.maxEntriesPopup->itemData(i).toLongLong(), limits[i]);
    }
    EXPECT_EQ(p.maxEntriesPopup->itemText(5), "Unlimited (memory permitting)");
    EXPECT_EQ(p.maxEntriesPopup->itemData(5).toLongLong(), 0);
    EXPECT_GE(p.maxEntriesPopup->width(), 220);
    EXPECT_GE(p.logModePopup->width(), 200);

    // The transport items and tooltip tell what this platform does.
    ASSERT_EQ(p.transportPopup->count(), 3);
    EXPECT_EQ(p.transportPopup->itemText(2), "USB (direct)");
    EXPECT_FALSE(p.transportPopup->toolTip().contains("stub"));
    EXPECT_TRUE(p.transportPopup->toolTip().startsWith(
        "Subprocess: run the adb binary for each operation (default)."));

    // Tags find the controls that Apply reads.
    EXPECT_EQ(findTagged<QCheckBox>(window, 870), p.iconModeCheckbox);
    EXPECT_EQ(findTagged<QLineEdit>(window, 880), p.tailLinesField);
    EXPECT_EQ(findTagged<QSpinBox>(window, 881), p.tailLinesStepper);
    EXPECT_EQ(findTagged<QComboBox>(window, 892), p.logModePopup);
    EXPECT_EQ(findTagged<QPushButton>(window, 998), p.applyButton);
    EXPECT_EQ(findTagged<QPushButton>(window, 999), p.resetButton);

    // The buttons: 16 above the bottom, 20 from the sides, Close 8 left of Apply; the form
    // ends 12 above them.
    EXPECT_EQ(window->height() - p.applyButton->geometry().bottom() - 1, 16);
    EXPECT_EQ(p.resetButton->x(), 20);
    EXPECT_EQ(window->width() - p.applyButton->geometry().right() - 1, 20);
    EXPECT_EQ(p.applyButton->x() - p.closeButton->geometry().right() - 1, 8);
    EXPECT_EQ(p.resetButton->y() - p.scrollArea->geometry().bottom() - 1, 12);
    // "Filter Settings..." opens the filter manager.
    ASSERT_TRUE(p.filterSettingsButton->isEnabled());
    QTest::mouseClick(p.filterSettingsButton, Qt::LeftButton);
    settle();
    EXPECT_TRUE(h.controller->filterList().manager().isOpen());
    // The manager is closed again before the next button is clicked, as is the filter editor
    // further down, so neither stays open over the rest of the checks.
    h.controller->filterList().manager().closeWindow();
    settle();
    // "Global Filter..." opens the filter editor on the exclusion filter.
    QTest::mouseClick(p.find<QPushButton>("globalFilterButton"), Qt::LeftButton);
    settle();
    ASSERT_NE(h.controller->filterList().editor().panel(), nullptr);
    EXPECT_EQ(h.controller->filterList().editor().filterNameField()->text(), "~exclusion");
    h.controller->filterList().editor().cancelFilterEdit();
    settle();
    EXPECT_TRUE(p.appearanceButton->isEnabled());

    // Every label and control of the form lies inside it, none over another.
    const QList<QWidget*> controls = p.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Starting j at i + 1 compares each pair once. Rectangles that merely touch do not intersect,
    // so neighbours without a gap still pass.
    for (int i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(p.form->rect().contains(controls[i]->geometry()))
            << controls[i]->metaObject()->className();
        for (int j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->metaObject()->className() << " / "
                << controls[j]->metaObject()->className();
        }
    }
}

TEST_F(PreferencesWindowTest, ASmallWindowScrollsItsForm) {
    Prefs p = open();
    p.window()->resize(440, 300);
    settle();
    EXPECT_GT(p.scrollArea->verticalScrollBar()->maximum(), 0);
    // The form takes the viewport's width, so what does not fit in the smaller window is reached
    // by vertical scrolling alone.
    EXPECT_EQ(p.form->width(), p.scrollArea->viewport()->width());
    p.scrollArea->verticalScrollBar()->setValue(p.scrollArea->verticalScrollBar()->maximum());
    settle();
    // The pop-up's position is relative to its parent, so its corner is mapped into the viewport
    // before the two rectangles are compared. The whole pop-up has to be visible once the bar is
    // at its maximum.
    const QRect transport(p.transportPopup->mapTo(p.scrollArea->viewport(), QPoint(0, 0)),
                          p.transportPopup->size());
    EXPECT_TRUE(p.scrollArea->viewport()->rect().contains(transport));
}

TEST_F(PreferencesWindowTest, StepperCopiesIntoTheFieldAndNothingIsStoredBeforeApply) {
    Prefs p = open();
    Stepper* stepper = p.tailLinesStepper;
    // One click moves the stepper from 10 to 20, a step of 10, and the field follows at once while
    // the settings still have no value under the key.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, stepper->upArrowRect().center());
    settle();
    EXPECT_EQ(p.tailLinesField->text(), "20");
    EXPECT_FALSE(h.settings->objectForKey(store::kFromNowTailLinesKey).has_value());
    // Typing in the field does not move the stepper.
    p.tailLinesField->clear();
    QTest::keyClicks(p.tailLinesField, "77");
    EXPECT_EQ(stepper->value(), 20);
    // The stepper counts from its own value and not from the typed text: 20 goes down to 10, and
    // that replaces the 77 in the field.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, stepper->downArrowRect().center());
    EXPECT_EQ(p.tailLinesField->text(), "10");
}

TEST_F(PreferencesWindowTest, ApplyStoresTheTailLinesClampedAndWritesThemBack) {
    struct Case {
        const char* typed;
        std::int64_t stored;
    };
    // Stored values are kept within 1 to 100000, and text that is no number ends as 1. The 42
    // shows that a value inside the range passes through unchanged.
    const Case cases[] = {{"0", 1}, {"letters", 1}, {"250000", 100000}, {"-5", 1}, {"42", 42}};
    Prefs p = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts with the text written back by the round before, so it is selected
        // first and the typing replaces it. Without this, the second round would type "letters"
        // next to the 1 left by the first.
        p.tailLinesField->selectAll();
        QTest::keyClicks(p.tailLinesField, c.typed);
        QTest::mouseClick(p.applyButton, Qt::LeftButton);
        EXPECT_EQ(h.settings->integerForKey(store::kFromNowTailLinesKey), c.stored);
        EXPECT_EQ(p.tailLinesField->text(), QString::number(c.stored));
        EXPECT_EQ(p.tailLinesStepper->value(), c.stored);
        EXPECT_EQ(store::readStreamTailLines(*h.settings), c.stored);
    }
    EXPECT_TRUE(p.isOnScreen()); // Apply leaves the window open
}

TEST_F(PreferencesWindowTest, IconModeWaitsForApplyAndCloseDropsIt) {
    Prefs p = open();
    QPushButton* refresh = &control<QPushButton>(*h.controller, "refreshButton");
    ASSERT_FALSE(refresh->icon().isNull());

    QTest::mouseClick(p.iconModeCheckbox, Qt::LeftButton);
    ASSERT_FALSE(p.iconModeCheckbox->isChecked());
    // Close discards the changed checkbox: the toolbar keeps its icons and no value appears under
    // the key, not even the default.
    QTest::mouseClick(p.closeButton, Qt::LeftButton);
    settle();
    EXPECT_FALSE(p.isOnScreen());
    EXPECT_FALSE(refresh->icon().isNull());
    EXPECT_FALSE(h.settings->objectForKey(store::kToolbarIconModeKey).has_value());

    // The window is built again, so p has to be replaced; its old pointers refer to the controls
    // of the closed window.
    p = open();
    EXPECT_TRUE(p.iconModeCheckbox->isChecked()); // built again from the settings
    QTest::mouseClick(p.iconModeCheckbox, Qt::LeftButton);
    QTest::mouseClick(p.applyButton, Qt::LeftButton);
    EXPECT_FALSE(store::readToolbarIconMode(*h.settings));
    EXPECT_TRUE(refresh->icon().isNull());
    EXPECT_EQ(refresh->text(), "Refresh");
    // With icon mode off the button spells out the buffer's name; with it on, the same button
    // shows a short form, such as "A" for All.
    EXPECT_EQ(control<QPushButton>(*h.controller, "bufferModeButton").text(), "Tail");
}

TEST_F(PreferencesWindowTest, ReturnAppliesAndEscapeCloses) {
    Prefs p = open();
    // From the field, from a pop-up and from the Close button alike.
    p.tailLinesField->setFocus();
    // Each round types a different number, 300, 301 and then 302, so a Return that stored nothing
    // would leave the previous number and be caught.
    p.tailLinesField->selectAll();
    QTest::keyClicks(p.tailLinesField, "300");
    QTest::keyClick(p.tailLinesField, Qt::Key_Return);
    EXPECT_EQ(h.settings->integerForKey(store::kFromNowTailLinesKey), 300);

    p.tailLinesField->selectAll();
    QTest::keyClicks(p.tailLinesField, "301");
    p.transportPopup->setFocus();
    QTest::keyClick(p.transportPopup, Qt::Key_Return);
    EXPECT_EQ(h.settings->integerForKey(store::kFromNowTailLinesKey), 301);

    p.tailLinesField->selectAll();
    QTest::keyClicks(p.tailLinesField, "302");
    p.closeButton->setFocus();
    // Return on the focused Close button applies and leaves the window open; it does not press
    // Close.
    QTest::keyClick(p.closeButton, Qt::Key_Return);
    EXPECT_EQ(h.settings->integerForKey(store::kFromNowTailLinesKey), 302);
    EXPECT_TRUE(p.isOnScreen());

    QTest::keyClick(p.tailLinesField, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(p.isOnScreen());
    // Closed, it is still there until it is built again.
    EXPECT_NE(p.window(), nullptr);
}

TEST_F(PreferencesWindowTest, RecordLimitActsAtOnceAndSurvivesARestart) {
    h.deliver(numberedRecords(0, 12000));
    Prefs p = open();
    // Of the 12000 records numbered from 0, lowering the limit to 10000 drops the oldest 2000 at
    // once, so the first one left is "message 2000".
    choose(p.maxEntriesPopup, QLocale().toString(10000));
    EXPECT_EQ(h.settings->integerForKey(store::kMaxLogEntriesKey), 10000);
    EXPECT_EQ(h.controller->records().allEntries().size(), 10000u);
    EXPECT_EQ(std::string(h.controller->records().allEntries().front()->message()), "message 2000");

    choose(p.maxEntriesPopup, "Unlimited (memory permitting)");
    EXPECT_EQ(h.settings->integerForKey(store::kMaxLogEntriesKey), 0);
    // With no limit the 5000 new records join the 10000 kept: 15000. The records dropped earlier
    // do not come back.
    h.deliver(numberedRecords(12000, 5000));
    EXPECT_EQ(h.controller->records().allEntries().size(), 15000u);

    choose(p.maxEntriesPopup, QLocale().toString(50000));
    restart();
    EXPECT_EQ(h.controller->records().maxLogEntries(), 50000);
    Prefs reopened = open();
    EXPECT_EQ(reopened.maxEntriesPopup->currentData().toLongLong(), 50000);
}

TEST_F(PreferencesWindowTest, TransportActsAtOnceRefreshesTheDevicesAndSurvivesARestart) {
    Prefs p = open();
    // Read after the window has opened, so the requests counted up to then are left out and the
    // wait below needs a further one.
    const int before = *deviceLists;
    choose(p.transportPopup, "TCP (adb server)");
    EXPECT_EQ(h.settings->integerForKey(store::kADBTransportKey), 1);
    EXPECT_EQ(h.controller->adbManager().transport(), adb::TransportKind::TCP);
    // The new list is requested some time after the choice, so the test polls the counter instead
    // of reading it once.
    EXPECT_TRUE(waitUntil([&] { return *deviceLists > before; }));

    choose(p.transportPopup, "USB (direct)");
    EXPECT_EQ(h.settings->integerForKey(store::kADBTransportKey), 2);
    restart();
    EXPECT_EQ(h.controller->adbManager().transport(), adb::TransportKind::USB);
    EXPECT_EQ(open().transportPopup->currentText(), "USB (direct)");

    // A stored value the pop-up does not offer reaches the manager as it is, where it works as
    // TCP, and the pop-up says so.
    h.settings->setInteger(store::kADBTransportKey, 7);
    restart();
    EXPECT_EQ(open().transportPopup->currentText(), "TCP (adb server)");
}

TEST_F(PreferencesWindowTest, LogBufferPopUpAndToolbarButtonFollowEachOther) {
    Prefs p = open();
    choose(p.logModePopup, "All");
    EXPECT_EQ(h.controller->adbManager().logMode(), adb::LogMode::All);
    EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 1);
    EXPECT_EQ(control<QPushButton>(*h.controller, "bufferModeButton").text(), "A");

    // Clicked while the window is open: the button turns All back to Tail, and the pop-up has to
    // follow without being built again. The stored number goes from 1 to 0 with it.
    QTest::mouseClick(&control<QPushButton>(*h.controller, "bufferModeButton"), Qt::LeftButton);
    EXPECT_EQ(p.logModePopup->currentText(), "Tail");
    EXPECT_EQ(h.settings->integerForKey(store::kLogModeKey), 0);
    restart();
    EXPECT_EQ(open().logModePopup->currentText(), "Tail");
}

TEST_F(PreferencesWindowTest, ResetToDefaultsRewritesOnlyTheLevelColoursAndBoldFlags) {
    // Two values that the reset must overwrite, and a column width that it must leave alone.
    h.settings->setString(store::levelTextColorKey("W"), "srgb:0 0 1 1");
    h.settings->setBool(store::levelBoldKey("E"), true);
    h.settings->setFloat(store::kMessageColumnWidthKey, 1500.0f);
    // The values were written straight to the settings, so the controller is started again to read
    // them. The assertion after it makes sure that the bold flag really was on before the reset.
    restart();
    ASSERT_TRUE(h.controller->levelAppearance().isBold("E"));
    Prefs p = open();
    QTest::mouseClick(p.resetButton, Qt::LeftButton);
    EXPECT_EQ(h.controller->levelAppearance().levelTextColors(),
              LevelAppearance::defaultTextColors());
    EXPECT_EQ(h.settings->stringForKey(store::levelTextColorKey("W")), "system:systemOrange");
    // Reset writes an explicit false for each level. A key that was merely removed would not do,
    // since an empty optional is not equal to one that holds false.
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_EQ(store::readLevelBold(*h.settings, letter), std::optional<bool>(false)) << letter;
    }
    EXPECT_EQ(h.settings->floatForKey(store::kMessageColumnWidthKey), 1500.0f);
    // A second start shows that the reset reached the stored settings and not just the running
    // controller.
    restart();
    EXPECT_FALSE(h.controller->levelAppearance().isBold("E"));
}

TEST_F(PreferencesWindowTest, OpeningAgainRaisesTheOpenWindowOrBuildsANewOne) {
    Prefs p = open();
    QDialog* first = p.window();
    // The unapplied 55 marks this window: it is still there after the second open, and gone once
    // the window has been closed and built again.
    p.tailLinesField->setText("55"); // not applied
    open();
    EXPECT_EQ(p.window(), first);
    EXPECT_EQ(p.tailLinesField->text(), "55");

    p.closePreferencesWindow();
    settle();
    h.controller->showPreferences(); // the Settings... menu item
    settle();
    // The new window is wrapped again before its controls are read. Its field shows the default
    // 10, since the 55 was never applied.
    p = Prefs(h.controller->settingsWindows().preferences());
    EXPECT_TRUE(p.isOnScreen());
    EXPECT_EQ(p.tailLinesField->text(), "10");
}

} // namespace
} // namespace driftwell::ui
