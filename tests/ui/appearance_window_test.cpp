// The Appearance window as a user drives it from the Preferences window: the wells, Bold boxes,
// font sample and width slider it shows, and the settings file after Apply, Reset and a font
// pick, also across a restart.

#include "ui/appearance_window.h"

#include "named_child.h"
#include "store/settings_keys.h"
#include "ui/color_well.h"
#include "ui/control_tags.h"
#include "ui/level_appearance.h"
#include "ui/log_table_model.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui/pinned_form.h"
#include "ui/preferences_window.h"
#include "ui/settings_windows.h"
#include "ui/system_font.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::control;
using testing::ControllerHarness;
using testing::settle;

// The Appearance window and its controls, found by their names as a user finds them by place.
struct Looks {
    // Looks each control up once, so that a test can address the levels by index. The initialisers
    // already call find(), which reads controller, so controller has to be set before them.
    explicit Looks(AppearanceWindowController& c)
        : controller(&c), fontSample(find<QLabel>("fontSample")),
          changeFontButton(find<QPushButton>("changeFontButton")),
          widthSlider(find<QSlider>("widthSlider")),
          widthValueLabel(find<QLabel>("widthValueLabel")),
          resetButton(find<QPushButton>("resetButton")),
          closeButton(find<QPushButton>("closeButton")),
          applyButton(find<QPushButton>("applyButton")) {
        // The index used throughout the tests follows this order: 0 is E, 1 is W, 2 is I, 3 is D
        // and 4 is V, so textWells[2] is the child named textWellI. F has no entry, since it has
        // no controls of its own.
        const char* letters[] = {"E", "W", "I", "D", "V"};
        for (std::size_t i = 0; i < 5; ++i) {
            const std::string letter = letters[i];
            textWells[i] = find<ColorWell>(("textWell" + letter).c_str());
            backgroundWells[i] = find<ColorWell>(("backgroundWell" + letter).c_str());
            boldCheckboxes[i] = find<QCheckBox>(("boldCheckbox" + letter).c_str());
        }
    }

    template <typename T> T* find(const char* name) const {
        return &testing::namedChild<T>(*controller->window(), name);
    }
    QDialog* window() const { return controller->window(); }
    bool isOnScreen() const { return controller->isOnScreen(); }
    void closeAppearanceWindow() const { controller->closeAppearanceWindow(); }

    // Must stay the first data member. Members are initialised in the order of declaration, and
    // fontSample and the ones after it are found through this pointer.
    AppearanceWindowController* controller;
    std::array<ColorWell*, 5> textWells{};
    std::array<ColorWell*, 5> backgroundWells{};
    std::array<QCheckBox*, 5> boldCheckboxes{};
    // These pointers refer to widgets of the window that was open when they were looked up. After
    // a restart the tests call open() again instead of using an earlier Looks.
    QLabel* fontSample;
    QPushButton* changeFontButton;
    QSlider* widthSlider;
    QLabel* widthValueLabel;
    QPushButton* resetButton;
    QPushButton* closeButton;
    QPushButton* applyButton;
};

class AppearanceWindowTest : public ::testing::Test {
protected:
    // Fetched through the harness at each call and not stored, so that it follows the harness's
    // current controller after a restart.
    SettingsWindows& windows() { return h.controller->settingsWindows(); }
    // Takes the user's path: the toolbar's settings button, then the Appearance button inside
    // Preferences. Each click is settled before the next lookup, because the second button is
    // searched for in the window that the first one brings up. It may be called again while
    // Preferences is still showing.
    Looks open() {
        QTest::mouseClick(&control<QPushButton>(*h.controller, "settingsButton"), Qt::LeftButton);
        settle();
        QTest::mouseClick(&testing::namedChild<QPushButton>(*windows().preferences().window(),
                                                            "appearanceButton"),
                          Qt::LeftButton);
        settle();
        return Looks(windows().appearanceWindow());
    }
    // Picks a colour in a well's dialog as a user does.
    static void pick(ColorWell* well, const QColor& color) {
        // This click has to return while the dialog is open, so that the lines below can drive it;
        // a dialog that ran its own event loop would hold the test here. The ASSERTs leave only
        // this helper, so the calling test goes on after a failure.
        QTest::mouseClick(well, Qt::LeftButton);
        settle();
        QColorDialog* dialog = well->colorDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        dialog->setCurrentColor(color);
        dialog->accept();
        settle();
    }
    // Reads what the table would paint from its model, using the first column of the row. The role
    // selects the text or the background colour, and rows follow the order in which the records
    // were delivered.
    QColor cellColor(int row, int role) {
        const QAbstractItemModel* model =
            control<LogTableView>(*h.controller, "logTableView").model();
        return model->data(model->index(row, 0), role).value<QColor>();
    }
    ControllerHarness h;
};

TEST_F(AppearanceWindowTest, ShowsTheCurrentValuesWithTheirTags) {
    Looks a = open();
    ASSERT_TRUE(a.isOnScreen());
    QDialog* window = a.window();
    EXPECT_EQ(window->windowTitle(), "Appearance");
    EXPECT_EQ(window->size(), QSize(480, 480));

    const auto text = LevelAppearance::defaultTextColors();
    const auto background = LevelAppearance::defaultBgColors();
    const char* letters[] = {"E", "W", "I", "D", "V"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(letters[i]);
        EXPECT_EQ(findTagged<ColorWell>(window, 200 + i), a.textWells[i]);
        EXPECT_EQ(findTagged<ColorWell>(window, 300 + i), a.backgroundWells[i]);
        EXPECT_EQ(findTagged<QCheckBox>(window, 400 + i), a.boldCheckboxes[i]);
        EXPECT_EQ(a.textWells[i]->color(), text.at(letters[i]));
        EXPECT_EQ(a.backgroundWells[i]->color(), background.at(letters[i]));
        EXPECT_FALSE(a.boldCheckboxes[i]->isChecked());
        EXPECT_EQ(a.textWells[i]->size(), QSize(60, 26));
        EXPECT_EQ(a.textWells[i]->x(), 160);
        EXPECT_EQ(a.backgroundWells[i]->x(), 280);
        // The Bold box starts 16 after the background well: 280 for the well's left edge, 60 for
        // its width and 16 for the gap make 356.
        EXPECT_EQ(a.boldCheckboxes[i]->x(), 280 + 60 + 16);
        if (i > 0) {
            // bottom() is the last row inside the well, so one more is subtracted to count the
            // free rows. A 26-high well at y 100 ends at row 125; with the next one at 136 the gap
            // is 136 - 125 - 1 = 10.
            EXPECT_EQ(a.textWells[i]->y() - a.textWells[i - 1]->geometry().bottom() - 1, 10);
        }
    }
    const QFont& logFont = h.controller->levelAppearance().logFont();
    EXPECT_EQ(findTagged<QLabel>(window, 800), a.fontSample);
    EXPECT_EQ(a.fontSample->text(), QFontInfo(logFont).family() + " 11pt");
    EXPECT_EQ(a.fontSample->font(), logFont);
    EXPECT_EQ(findTagged<QSlider>(window, 850), a.widthSlider);
    EXPECT_EQ(a.widthSlider->minimum(), 200);
    EXPECT_EQ(a.widthSlider->maximum(), 5000);
    EXPECT_EQ(a.widthSlider->value(), 1000);
    EXPECT_EQ(findTagged<QLabel>(window, 851)->text(), "1000 px");
    EXPECT_EQ(a.widthValueLabel->width(), 70);
    // right() is the last column inside the label, so in a 480-wide window it has to be 459 for
    // 480 - 459 - 1 = 20. The same arithmetic applies to the bottom edge and the button gap below.
    EXPECT_EQ(window->width() - a.widthValueLabel->geometry().right() - 1, 20);
    EXPECT_EQ(window->height() - a.applyButton->geometry().bottom() - 1, 16);
    EXPECT_GE(a.applyButton->y() - a.widthSlider->geometry().bottom() - 1, 16);
    EXPECT_EQ(a.applyButton->x() - a.closeButton->geometry().right() - 1, 8);

    // Nothing overlaps; every text has the room it asks for.
    const QList<QWidget*> controls =
        window->findChild<PinnedForm*>()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Only the form's direct children are compared, since a nested widget naturally lies within
    // its parent. Starting j after i tests each pair once and no widget against itself.
    for (int i = 0; i < controls.size(); ++i) {
        // The font sample is left out of the width check, as the length of its text depends on the
        // family name of the system's font.
        if (auto* label = qobject_cast<QLabel*>(controls[i]); label && label != a.fontSample) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        for (int j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->metaObject()->className() << " / "
                << controls[j]->metaObject()->className();
        }
    }
}

// The records become rows 0 for E, 1 for F and 2 for W. Only E's controls are edited, so whatever
// changes in row 1 shows that F takes its look from E.
TEST_F(AppearanceWindowTest, ApplyCommitsTheWellsAndFatalFollowsError) {
    h.deliver({support::makeRecord("E", "T", "error"), support::makeRecord("F", "T", "fatal"),
               support::makeRecord("W", "T", "warning")});
    Looks a = open();
    pick(a.textWells[0], QColor(10, 120, 200));
    pick(a.backgroundWells[0], QColor(250, 250, 180));
    QTest::mouseClick(a.boldCheckboxes[0], Qt::LeftButton);
    // Nothing changes before Apply.
    EXPECT_NE(cellColor(0, Qt::ForegroundRole), QColor(10, 120, 200));
    // An absent key is a stronger check than a default value: it shows that nothing has been
    // written yet.
    EXPECT_FALSE(h.settings->objectForKey(store::levelTextColorKey("E")).has_value());

    QTest::mouseClick(a.applyButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(cellColor(0, Qt::ForegroundRole), QColor(10, 120, 200));
    EXPECT_EQ(cellColor(1, Qt::ForegroundRole), QColor(10, 120, 200)); // F
    EXPECT_EQ(cellColor(0, Qt::BackgroundRole), QColor(250, 250, 180));
    // Both letters are read under their own keys, so F's values must be stored as well and not
    // merely derived from E on display.
    for (const char* letter : {"E", "F"}) {
        SCOPED_TRACE(letter);
        EXPECT_EQ(h.settings->stringForKey(store::levelTextColorKey(letter)),
                  ThemeColor::fromQColor(QColor(10, 120, 200)).settingsText());
        // Comparing optionals keeps a missing entry apart from a stored false; only a stored true
        // passes.
        EXPECT_EQ(store::readLevelBold(*h.settings, letter), std::optional<bool>(true));
    }
    // All six bold flags are stored, and the toolbar's E letter takes the new colour.
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_TRUE(store::readLevelBold(*h.settings, letter).has_value()) << letter;
    }
    const QToolButton* toggle = &control<QToolButton>(*h.controller, "levelToggleE");
    EXPECT_EQ(toggle->palette().color(QPalette::ButtonText), QColor(10, 120, 200));
    // Apply commits the edits but leaves the window open.
    EXPECT_TRUE(a.isOnScreen());

    // The restart shows that the look is rebuilt from the stored settings and not just remembered
    // by the running controller.
    h.restart();
    EXPECT_TRUE(h.controller->levelAppearance().isBold("F"));
    EXPECT_EQ(h.controller->levelAppearance().levelTextColors().at("F"),
              ThemeColor::fromQColor(QColor(10, 120, 200)));
}

// Ticks and applies all five boxes first, so that the false values found later must have been
// written by the second Apply. Without that round, boxes that start unticked would prove much
// less.
TEST_F(AppearanceWindowTest, UntickedBoldBoxesStoreFalseForAllSixAndSurviveARestart) {
    Looks a = open();
    for (QCheckBox* box : a.boldCheckboxes) {
        QTest::mouseClick(box, Qt::LeftButton);
    }
    QTest::mouseClick(a.applyButton, Qt::LeftButton);
    ASSERT_TRUE(h.controller->levelAppearance().isBold("V"));
    for (QCheckBox* box : a.boldCheckboxes) {
        QTest::mouseClick(box, Qt::LeftButton);
    }
    // The key goes to the window and not to a button, so this also checks that Apply is what
    // Return triggers.
    QTest::keyClick(a.window(), Qt::Key_Return); // Return is Apply here too
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_EQ(store::readLevelBold(*h.settings, letter), std::optional<bool>(false)) << letter;
    }
    h.restart();
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_FALSE(h.controller->levelAppearance().isBold(letter)) << letter;
    }
}

TEST_F(AppearanceWindowTest, ResetToDefaultsStoresTheDefaultsWithoutApply) {
    Looks a = open();
    pick(a.textWells[1], QColor(1, 2, 3));
    QTest::mouseClick(a.boldCheckboxes[1], Qt::LeftButton);
    QTest::mouseClick(a.applyButton, Qt::LeftButton);
    ASSERT_TRUE(h.controller->levelAppearance().isBold("W"));
    pick(a.textWells[2], QColor(9, 9, 9)); // not applied

    QTest::mouseClick(a.resetButton, Qt::LeftButton);
    EXPECT_EQ(a.textWells[1]->color(), LevelAppearance::defaultTextColors().at("W"));
    EXPECT_EQ(a.textWells[2]->color(), LevelAppearance::defaultTextColors().at("I"));
    EXPECT_FALSE(a.boldCheckboxes[1]->isChecked());
    // The defaults are written out as explicit false entries; a reset that merely removed the keys
    // would leave empty optionals here and fail.
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_EQ(store::readLevelBold(*h.settings, letter), std::optional<bool>(false)) << letter;
    }
    // No Apply came after Reset, so the defaults found from here on were stored by Reset itself.
    h.restart();
    EXPECT_EQ(h.controller->levelAppearance().levelTextColors(),
              LevelAppearance::defaultTextColors());
    EXPECT_EQ(h.controller->levelAppearance().levelBgColors(), LevelAppearance::defaultBgColors());
    EXPECT_FALSE(h.controller->levelAppearance().isBold("W"));
}

TEST_F(AppearanceWindowTest, SliderMovesTheLabelAndApplySetsTheColumn) {
    Looks a = open();
    const int message = LogTableModel::MessageColumn;
    a.widthSlider->setFocus();
    // 1733 lies within the slider's range of 200 to 5000 and differs from the starting 1000, so
    // finding it later can be due only to this change.
    a.widthSlider->setValue(1733);
    EXPECT_EQ(a.widthValueLabel->text(), "1733 px");
    // The label follows the slider at once, while the column and the settings wait for Apply.
    EXPECT_EQ(control<LogTableView>(*h.controller, "logTableView").columnWidth(message), 1000);
    EXPECT_FALSE(h.settings->objectForKey(store::kMessageColumnWidthKey).has_value());

    QTest::mouseClick(a.applyButton, Qt::LeftButton);
    EXPECT_EQ(control<LogTableView>(*h.controller, "logTableView").columnWidth(message), 1733);
    // Whole numbers of this size are exact in a float, so plain equality is enough.
    EXPECT_EQ(h.settings->floatForKey(store::kMessageColumnWidthKey), 1733.0f);
    // Sent to the slider, which was given the focus above, so the key has to take effect on the
    // window even when a control inside it receives it.
    QTest::keyClick(a.widthSlider, Qt::Key_Escape); // Escape closes
    settle();
    EXPECT_FALSE(a.isOnScreen());
    h.restart();
    EXPECT_EQ(control<LogTableView>(*h.controller, "logTableView").columnWidth(message), 1733);
    // The reopened window must take its slider position from the restored width and not from the
    // default of 1000.
    EXPECT_EQ(open().widthSlider->value(), 1733);
}

// Unlike the wells, boxes and slider, a font pick takes effect without Apply, and Apply is never
// clicked here. The test follows one pick to the log font, the table, the sample label and the
// settings.
TEST_F(AppearanceWindowTest, EachFontPickAppliesAtOnceAndSurvivesARestart) {
    h.deliver({support::makeRecord("I", "T", "info")});
    Looks a = open();
    QTest::mouseClick(a.changeFontButton, Qt::LeftButton);
    settle();
    QFontDialog* panel = windows().fontPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // A modal panel would block the Appearance window and the log while the user tries out fonts.
    EXPECT_FALSE(panel->isModal());
    // The dialog shows the log font at its size in points.
    EXPECT_DOUBLE_EQ(panel->currentFont().pointSizeF(), 11.0);

    // Looks for a scalable family other than the system's fixed font, so that the family changes
    // along with the size. If there is none, the fixed font itself is used and the pick changes
    // only the size.
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const QString& candidate : QFontDatabase::families()) {
        if (candidate != family && QFontDatabase::isSmoothlyScalable(candidate)) {
            family = candidate;
            break;
        }
    }
    QFont picked(family);
    picked.setPointSizeF(14);
    // Making the font current counts as the pick; the dialog is never accepted.
    panel->setCurrentFont(picked);
    settle();
    const QFont& logFont = h.controller->levelAppearance().logFont();
    EXPECT_DOUBLE_EQ(fontPoints(logFont), 14.0);
    // Both sides go through QFontInfo because the system may substitute another family for the one
    // asked for, and the resolved families are what must agree.
    EXPECT_EQ(QFontInfo(logFont).family(), QFontInfo(picked).family());
    const QAbstractItemModel* model = control<LogTableView>(*h.controller, "logTableView").model();
    EXPECT_EQ(model->data(model->index(0, 0), Qt::FontRole).value<QFont>(), logFont);
    EXPECT_EQ(a.fontSample->text(), QFontInfo(logFont).family() + " 14pt");
    EXPECT_EQ(a.fontSample->font(), logFont);
    EXPECT_EQ(h.settings->floatForKey(store::kLogFontSizeKey), 14.0f);
    // 14 points are 14 pixels, as tall as the geometry's points.
    EXPECT_EQ(QFontInfo(logFont).pixelSize(), 14);

    h.restart();
    EXPECT_DOUBLE_EQ(fontPoints(h.controller->levelAppearance().logFont()), 14.0);
    EXPECT_EQ(QFontInfo(h.controller->levelAppearance().logFont()).family(),
              QFontInfo(picked).family());
}

TEST_F(AppearanceWindowTest, ApplyInPreferencesAlone) {
    // Never opened: colours stay, F takes E's, all of them are stored.
    h.controller->settingsWindows().showPreferences();
    settle();
    // The Appearance window has a button of the same name, so the search starts from the
    // Preferences window. The pointer is used again further down, after the Appearance window has
    // been opened and closed.
    QPushButton* apply =
        &testing::namedChild<QPushButton>(*windows().preferences().window(), "applyButton");
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(h.controller->levelAppearance().levelTextColors(),
              LevelAppearance::defaultTextColors());
    for (const std::string_view letter : store::kLevelKeyOrder) {
        EXPECT_TRUE(h.settings->objectForKey(store::levelTextColorKey(letter)).has_value());
        EXPECT_TRUE(h.settings->objectForKey(store::levelBackgroundColorKey(letter)).has_value());
    }
    // Applying without ever opening the Appearance window stores the colours but no column width.
    EXPECT_FALSE(h.settings->objectForKey(store::kMessageColumnWidthKey).has_value());

    // A closed Appearance window's unapplied edits are committed by Preferences' Apply, and
    // dropped when the window is opened again.
    Looks a = open();
    pick(a.textWells[3], QColor(200, 0, 200));
    // Neither this width nor the colour above is applied before the window closes, so both are
    // still pending when Preferences' Apply is clicked.
    a.widthSlider->setValue(2500);
    QTest::mouseClick(a.closeButton, Qt::LeftButton);
    settle();
    ASSERT_FALSE(a.isOnScreen());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(h.controller->levelAppearance().levelTextColors().at("D"),
              ThemeColor::fromQColor(QColor(200, 0, 200)));
    EXPECT_EQ(h.settings->floatForKey(store::kMessageColumnWidthKey), 2500.0f);

    // Black is picked in the reopened window and then abandoned by closing it, this time with no
    // Apply in either window.
    pick(open().textWells[3], QColor(0, 0, 0));
    // The call goes through the controller that a holds, so it closes the window that was opened
    // again just above.
    a.closeAppearanceWindow();
    settle();
    // The well shows the last committed colour, (200, 0, 200), and not the abandoned black.
    EXPECT_EQ(open().textWells[3]->color(), ThemeColor::fromQColor(QColor(200, 0, 200)));
}

} // namespace
} // namespace driftwell::ui
