/*
 * Checks the two toolbar rows as laid-out widgets, without a device or a main window. Each test
 * builds its own row, finds controls by object name through part() and levelToggles(), and then
 * reads texts, fonts, palettes or geometry. Tests that measure positions first call showAt(),
 * because geometry means nothing until the window is exposed and its layout has run. After a later
 * resize or text change they bring the layout up to date again before measuring. Colours are
 * checked twice, in the palette and in the pixels drawn.
 */
#include "ui/main_toolbar.h"
#include "ui/system_font.h"

#include "named_child.h"
#include "ui/placeholder_line_edit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace driftwell::ui {
namespace {

// A control of a row by its object name.
template <typename T> T* part(const QWidget& row, const char* name) {
    // The lookup yields a reference and its address is handed on. The row is const but the control
    // is not, so a test can set a text or a check state through the result.
    return &testing::namedChild<T>(row, name);
}

// The level toggles of row 1 by letter.
std::map<std::string, QToolButton*> levelToggles(const ToolbarRow1& row) {
    // The map is built afresh on each call and holds plain pointers into the row, so it must not
    // outlive the row.
    std::map<std::string, QToolButton*> toggles;
    for (QToolButton* toggle : row.findChildren<QToolButton*>()) {
        const QString letter = toggle->property("levelLetter").toString();
        // Both marks must agree, for example the property "V" with the object name "levelToggleV".
        // A tool button without the property gives an empty string and is skipped.
        if (!letter.isEmpty() && toggle->objectName() == QStringLiteral("levelToggle") + letter) {
            toggles.emplace(letter.toStdString(), toggle);
        }
    }
    return toggles;
}

// When DRIFTWELL_UI_SNAPSHOT_DIR is set, the shown widget is saved there as a PNG for a look.
void saveSnapshot(QWidget& widget, const QString& name) {
    // An unset variable and one set to an empty value look the same here, and nothing is written.
    // The results of mkpath and save are not checked, so a failed snapshot does not fail the test.
    const QByteArray dir = qgetenv("DRIFTWELL_UI_SNAPSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        widget.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + name);
    }
}

// Shows the widget and makes its geometry current. The height of 100 is only a request: the tests
// later expect 38 and 32, so the rows must hold their own height. A failed ASSERT leaves this
// helper alone; the calling test goes on.
void showAt(QWidget& widget, int width) {
    widget.resize(width, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    if (widget.layout() != nullptr) {
        widget.layout()->activate();
    }
}

// The space between the right edge of one widget and the left edge of the next.
int gap(const QWidget* left, const QWidget* right) {
    // QRect::right() is left + width - 1, so the edge is worked out from left and width instead. A
    // widget at 10 that is 140 wide ends at 150, and a neighbour at 154 gives a gap of 4.
    return right->geometry().left() - (left->geometry().left() + left->width());
}

// Compares the free space above and below. One pixel of difference is allowed because the space
// may be odd: a 25-pixel control in a 38-pixel row leaves 13, split into 6 and 7. A 22-pixel
// toggle leaves 16 and sits at 8.
void expectCentredIn(const QWidget* widget, int rowHeight) {
    const int top = widget->geometry().top();
    const int bottom = rowHeight - (top + widget->height());
    EXPECT_LE(std::abs(top - bottom), 1)
        << widget->metaObject()->className() << " " << widget->toolTip().toStdString();
}

// The family is compared with the application's font rather than with a fixed name, so the check
// follows the desktop the test runs on. Size and weight are the control's own.
void expectSystemFont(const QWidget* widget, int points, bool bold) {
    EXPECT_EQ(widget->font().family(), QApplication::font().family());
    EXPECT_DOUBLE_EQ(fontPoints(widget->font()), points);
    EXPECT_EQ(widget->font().bold(), bold);
}

// The string_view keys point at string literals, which live as long as the program, so the map
// owns no text.
const std::map<std::string_view, QColor> kLevelColors = {
    {"V", QColor(0, 200, 0)},   {"D", QColor(0, 0, 230)}, {"I", QColor(0, 190, 190)},
    {"W", QColor(230, 140, 0)}, {"E", QColor(230, 0, 0)},
};

// A level outside the table gives an invalid QColor, not black, which lets a receiver tell "no
// colour" from a real one.
QColor levelColor(std::string_view level) {
    const auto it = kLevelColors.find(level);
    return it == kLevelColors.end() ? QColor() : it->second;
}

// Text is drawn with blended edges, so the match is a distance: the channel differences are added
// and must stay below 40. Against (0, 200, 0) a pixel (10, 190, 15) differs by 35 and counts,
// while (20, 180, 0) differs by 40 and does not. Alpha is ignored.
bool hasPixelNear(const QImage& image, QColor color) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <
                40) {
                return true;
            }
        }
    }
    return false;
}

// The row is never shown here: texts, tooltips, fonts and check states must be right from
// construction. The item count is asserted first because the next line reads item 0, which exists
// even with no devices.
TEST(ToolbarRow1, TextsTooltipsAndFonts) {
    ToolbarRow1 row;
    ASSERT_EQ(part<QComboBox>(row, "devicePopup")->count(), 1);
    EXPECT_EQ(part<QComboBox>(row, "devicePopup")->itemText(0), QStringLiteral("No device"));
    EXPECT_EQ(part<QComboBox>(row, "devicePopup")->toolTip(), QStringLiteral("Android device"));
    EXPECT_GE(part<QComboBox>(row, "devicePopup")->minimumWidth(), 140);
    expectSystemFont(part<QComboBox>(row, "devicePopup"), 12, false);

    const std::vector<std::pair<QPushButton*, const char*>> buttons = {
        {part<QPushButton>(row, "refreshButton"), "Refresh"},
        {part<QPushButton>(row, "connectButton"), "Connect"},
        {part<QPushButton>(row, "clearButton"), "Clear"},
        {part<QPushButton>(row, "bufferModeButton"), "Tail"},
        {part<QPushButton>(row, "settingsButton"), "Settings"},
    };
    for (const auto& [button, text] : buttons) {
        ASSERT_NE(button, nullptr) << text;
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        expectSystemFont(button, 12, false);
    }
    EXPECT_EQ(part<QCheckBox>(row, "autoScrollButton")->text(), QStringLiteral("Auto-scroll"));
    EXPECT_TRUE(part<QCheckBox>(row, "autoScrollButton")->isChecked());
    expectSystemFont(part<QCheckBox>(row, "autoScrollButton"), 12, false);

    // A missing letter would make at() throw in the loop below, so the number of toggles is
    // asserted first. "F" is a level letter with no toggle of its own.
    ASSERT_EQ(levelToggles(row).size(), 5u);
    EXPECT_EQ(levelToggles(row).count("F"), 0u);
    for (const std::string_view level : ToolbarRow1::kToggleLevels) {
        // A string_view need not end in a null character, so its length is passed along.
        const QString letter = QString::fromUtf8(level.data(), level.size());
        QToolButton* toggle = levelToggles(row).at(std::string(level));
        EXPECT_EQ(toggle->text(), letter);
        EXPECT_EQ(toggle->property("levelLetter").toString(), letter);
        EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show/hide %1 entries").arg(letter));
        EXPECT_TRUE(toggle->isCheckable());
        EXPECT_TRUE(toggle->isChecked());
        expectSystemFont(toggle, 11, true);
    }
}

// Walks the row from left to right and checks each distance, then widens the window to see which
// space grows.
TEST(ToolbarRow1, OrderSpacingAndCentring) {
    ToolbarRow1 row;
    showAt(row, 1200);
    EXPECT_EQ(row.height(), 38);
    EXPECT_TRUE(row.autoFillBackground());
    EXPECT_EQ(row.backgroundRole(), QPalette::Window);

    // For the first control gapBefore is the distance from the row's left edge; for the others it
    // is the distance from the control before.
    struct Step {
        QWidget* widget;
        int gapBefore;
    };
    const std::vector<Step> steps = {
        {part<QComboBox>(row, "devicePopup"), 10},
        {part<QPushButton>(row, "refreshButton"), 4},
        {part<QPushButton>(row, "connectButton"), 8},
        {part<QPushButton>(row, "clearButton"), 8},
        {part<QPushButton>(row, "bufferModeButton"), 12},
        {part<QCheckBox>(row, "autoScrollButton"), 12},
        {levelToggles(row).at("V"), 12},
        {levelToggles(row).at("D"), 2},
        {levelToggles(row).at("I"), 2},
        {levelToggles(row).at("W"), 2},
        {levelToggles(row).at("E"), 2},
    };
    // The first control has no neighbour to its left, so its x is checked alone and the loop
    // starts at 1. With toggles 28 wide and gaps of 2, each toggle after V starts 30 pixels to the
    // right of the last.
    EXPECT_EQ(steps.front().widget->x(), steps.front().gapBefore);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_EQ(gap(steps[i - 1].widget, steps[i].widget), steps[i].gapBefore) << "step " << i;
    }
    EXPECT_EQ(row.width() - (part<QPushButton>(row, "settingsButton")->x() +
                             part<QPushButton>(row, "settingsButton")->width()),
              10);
    // The space before Settings is the elastic one, so it only has to exist; its size depends on
    // the window.
    EXPECT_GT(gap(steps.back().widget, part<QPushButton>(row, "settingsButton")), 0);

    for (const auto& [letter, toggle] : levelToggles(row)) {
        EXPECT_EQ(toggle->size(), QSize(28, 22)) << letter;
    }
    for (const Step& step : steps) {
        expectCentredIn(step.widget, 38);
    }
    expectCentredIn(part<QPushButton>(row, "settingsButton"), 38);
    // Texts are not clipped: every control but the fixed-size toggles gets the width it asks
    // for.
    for (QWidget* widget : std::vector<QWidget*>{
             part<QComboBox>(row, "devicePopup"), part<QPushButton>(row, "refreshButton"),
             part<QPushButton>(row, "connectButton"), part<QPushButton>(row, "clearButton"),
             part<QPushButton>(row, "bufferModeButton"), part<QCheckBox>(row, "autoScrollButton"),
             part<QPushButton>(row, "settingsButton")}) {
        EXPECT_GE(widget->width(), widget->sizeHint().width());
    }

    // A wider window widens only the space before Settings.
    const int connectX = part<QPushButton>(row, "connectButton")->x();
    // The layout is activated at once so that the positions read below belong to the new width.
    // Settings must now end at 1500 - 10 = 1490, while Connect keeps the x saved before.
    row.resize(1500, 38);
    row.layout()->activate();
    EXPECT_EQ(part<QPushButton>(row, "connectButton")->x(), connectX);
    EXPECT_EQ(row.width() - (part<QPushButton>(row, "settingsButton")->x() +
                             part<QPushButton>(row, "settingsButton")->width()),
              10);
}

// A combo box normally asks for a width that suits its items. Here the row must keep the pop-up's
// width steady, or the controls to its right would jump whenever the device list changes.
TEST(ToolbarRow1, DeviceTitlesOfAnyLengthMoveNoOtherControl) {
    ToolbarRow1 row;
    showAt(row, 1200);
    QComboBox* popup = part<QComboBox>(row, "devicePopup");
    const std::vector<QWidget*> controls = {
        popup,
        part<QPushButton>(row, "refreshButton"),
        part<QPushButton>(row, "connectButton"),
        part<QPushButton>(row, "clearButton"),
        part<QPushButton>(row, "bufferModeButton"),
        part<QCheckBox>(row, "autoScrollButton"),
        part<QToolButton>(row, "levelToggleV"),
        part<QPushButton>(row, "settingsButton"),
    };
    // The right edge is x + width, so it shows a control that moved as well as one that grew. The
    // first entry is the pop-up itself, whose own width is thereby checked too.
    const auto rightEdges = [&controls] {
        std::vector<int> xs;
        for (const QWidget* widget : controls) {
            xs.push_back(widget->x() + widget->width());
        }
        return xs;
    };
    const std::vector<int> before = rightEdges();
    EXPECT_GE(popup->width(), 140);
    // The lists run from a very long name to a short one, then two names, then none, so the width
    // is tested against growing as well as shrinking.
    const std::vector<std::vector<std::string>> lists = {
        {"emulator-5554 (sdk_gphone64_x86_64_with_a_very_long_model_name)"},
        {"R58M1"},
        {"R58M123 (Galaxy)", "0123456789ABCDEF (Pixel 7 Pro)"},
        {},
    };
    for (const auto& names : lists) {
        row.setDeviceNames(names);
        // Each item is made current in turn because the closed pop-up shows the current item.
        // Activating the layout applies a changed size hint, if there is one, before the edges are
        // compared.
        for (int i = 0; i < popup->count(); ++i) {
            row.selectDeviceName(popup->itemText(i).toStdString());
            row.layout()->activate();
            EXPECT_EQ(rightEdges(), before) << row.selectedDeviceName();
        }
        // The open list still shows whole names.
        EXPECT_GE(popup->view()->minimumWidth(), popup->view()->sizeHintForColumn(0));
    }
}

// The states are set from stored settings as well as by clicks, so setting them must not look like
// a click. The argument names the levels to switch off; "F" and "not a level" match no toggle and
// change nothing.
TEST(ToolbarRow1, ToggleStatesEmitNothing) {
    ToolbarRow1 row;
    // The spy watches W because W does change below. A spy on a toggle that stays on would count
    // zero in either case.
    QSignalSpy spy(levelToggles(row).at("W"), &QToolButton::toggled);
    row.setLevelToggleStates({"W", "E", "F", "not a level"});
    EXPECT_EQ(spy.count(), 0);
    const std::map<std::string, bool> expected = {
        {"V", true}, {"D", true}, {"I", true}, {"W", false}, {"E", false}};
    for (const auto& [letter, on] : expected) {
        EXPECT_EQ(levelToggles(row).at(letter)->isChecked(), on) << letter;
    }
    // The call replaces the whole state instead of adding to it: an empty set switches W and E
    // back on.
    row.setLevelToggleStates({});
    for (const auto& [letter, toggle] : levelToggles(row)) {
        EXPECT_TRUE(toggle->isChecked()) << letter;
    }
}

TEST(ToolbarRow1, ToggleTitlesFollowLevelColoursWhenOnAndDimWhenOff) {
    ToolbarRow1 row;
    showAt(row, 1200);
    // D and E go off before the refresh, because the refresh picks the colour from the check
    // state: the level's own when on, the dim one when off.
    row.setLevelToggleStates({"D", "E"});
    row.refreshLevelToggleAppearance(levelColor);

    const QColor dim = tertiaryLabelColor(row.palette());
    EXPECT_LT(dim.alphaF(), 0.5);
    for (const auto& [letter, toggle] : levelToggles(row)) {
        const bool on = letter != "D" && letter != "E";
        const QColor expected = on ? levelColor(letter) : dim;
        EXPECT_EQ(toggle->palette().color(QPalette::ButtonText), expected) << letter;
        expectSystemFont(toggle, 11, true);
        EXPECT_EQ(toggle->text().toStdString(), letter);
        // What is drawn: the letter in the level colour only while the toggle is on.
        EXPECT_EQ(hasPixelNear(toggle->grab().toImage(), levelColor(letter)), on) << letter;
    }
    saveSnapshot(row, QStringLiteral("toolbar_row1.png"));

    // Turning a toggle on and refreshing gives it its colour; an unknown colour falls back to
    // the ordinary button text colour.
    levelToggles(row).at("E")->setChecked(true);
    // The callback knows a colour for E alone. V is on and gets an invalid colour, so it falls
    // back to the palette; D is still off and stays dim whatever the callback returns.
    row.refreshLevelToggleAppearance(
        [](std::string_view level) { return level == "E" ? QColor(10, 20, 30) : QColor(); });
    EXPECT_EQ(levelToggles(row).at("E")->palette().color(QPalette::ButtonText), QColor(10, 20, 30));
    EXPECT_EQ(levelToggles(row).at("V")->palette().color(QPalette::ButtonText),
              row.palette().color(QPalette::ButtonText));
    EXPECT_EQ(levelToggles(row).at("D")->palette().color(QPalette::ButtonText), dim);
}

TEST(ToolbarRow2, TextsPlaceholdersAndFonts) {
    ToolbarRow2 row;
    // QColor keeps 16 bits a channel, so the colour is built from the fractions. 0.7 becomes about
    // 45874, whereas the 8-bit value 179 would be stored as 179 * 257 = 46003 and compare unequal.
    const QColor orange = QColor::fromRgbF(1.0f, 0.7f, 0.35f);
    EXPECT_EQ(ToolbarRow2::placeholderAccentColor(), orange);

    struct Expected {
        PlaceholderLineEdit* field;
        const char* bold;
        const char* plain;
    };
    // The space between the two runs belongs to one of them: at the end of "FILTER " in the first
    // field, at the start of " in logs..." in the second. The placeholder is not content, so
    // text() must stay empty.
    for (const Expected& e : {Expected{part<PlaceholderLineEdit>(row, "globalFilterField"),
                                       "FILTER ", "app:xxx tag:yyy level:EWI text || (group)"},
                              Expected{part<PlaceholderLineEdit>(row, "searchField"), "Find",
                                       " in logs... (Enter=next)"}}) {
        const auto& runs = e.field->placeholderRuns();
        EXPECT_EQ(runs.boldText, QString::fromUtf8(e.bold));
        EXPECT_EQ(runs.boldColor, orange);
        EXPECT_EQ(runs.plainText, QString::fromUtf8(e.plain));
        EXPECT_TRUE(e.field->text().isEmpty());
        EXPECT_TRUE(e.field->isClearButtonEnabled());
        expectSystemFont(e.field, 12, false);
    }
    EXPECT_EQ(part<QToolButton>(row, "searchPrevBtn")->text(), QStringLiteral("\u25B2"));
    EXPECT_EQ(part<QToolButton>(row, "searchNextBtn")->text(), QStringLiteral("\u25BC"));
    expectSystemFont(part<QToolButton>(row, "searchPrevBtn"), 9, false);
    expectSystemFont(part<QToolButton>(row, "searchNextBtn"), 9, false);
    EXPECT_TRUE(part<QLabel>(row, "searchStatusLabel")->text().isEmpty());
    expectSystemFont(part<QLabel>(row, "searchStatusLabel"), 10, false);
    EXPECT_EQ(part<QLabel>(row, "searchStatusLabel")->palette().color(QPalette::WindowText),
              secondaryLabelColor(row.palette()));
}

// Checks the fixed distances first, then that the two fields share what is left equally at an even
// width, at an odd width and after the status text grows.
TEST(ToolbarRow2, SpacingAndFieldsShareTheWidth) {
    ToolbarRow2 row;
    showAt(row, 900);
    EXPECT_EQ(row.height(), 32);
    EXPECT_TRUE(row.autoFillBackground());
    EXPECT_EQ(row.backgroundRole(), QPalette::Base);

    EXPECT_EQ(part<PlaceholderLineEdit>(row, "globalFilterField")->x(), 10);
    EXPECT_EQ(gap(part<PlaceholderLineEdit>(row, "globalFilterField"),
                  part<PlaceholderLineEdit>(row, "searchField")),
              16);
    EXPECT_EQ(
        gap(part<PlaceholderLineEdit>(row, "searchField"), part<QToolButton>(row, "searchPrevBtn")),
        2);
    EXPECT_EQ(gap(part<QToolButton>(row, "searchPrevBtn"), part<QToolButton>(row, "searchNextBtn")),
              1);
    EXPECT_EQ(gap(part<QToolButton>(row, "searchNextBtn"), part<QLabel>(row, "searchStatusLabel")),
              4);
    EXPECT_EQ(row.width() - (part<QLabel>(row, "searchStatusLabel")->x() +
                             part<QLabel>(row, "searchStatusLabel")->width()),
              10);
    EXPECT_EQ(part<QToolButton>(row, "searchPrevBtn")->width(), 22);
    EXPECT_EQ(part<QToolButton>(row, "searchNextBtn")->width(), 22);
    EXPECT_GE(part<QLabel>(row, "searchStatusLabel")->width(), 60);
    for (QWidget* widget : std::vector<QWidget*>{
             part<PlaceholderLineEdit>(row, "globalFilterField"),
             part<PlaceholderLineEdit>(row, "searchField"), part<QToolButton>(row, "searchPrevBtn"),
             part<QToolButton>(row, "searchNextBtn"), part<QLabel>(row, "searchStatusLabel")}) {
        expectCentredIn(widget, 32);
    }

    // The fixed parts take 10 + 16 + 2 + 22 + 1 + 22 + 4 + 10 = 87 pixels. At 900 that leaves 813
    // for two equal fields and the label, so the label has to take the odd pixel, as in 376 + 376
    // + 61.
    const int narrow = part<PlaceholderLineEdit>(row, "globalFilterField")->width();
    EXPECT_EQ(part<PlaceholderLineEdit>(row, "searchField")->width(), narrow);
    saveSnapshot(row, QStringLiteral("toolbar_row2.png"));

    // An odd width too: the fields stay equal.
    row.resize(1501, 32);
    EXPECT_EQ(part<PlaceholderLineEdit>(row, "searchField")->width(),
              part<PlaceholderLineEdit>(row, "globalFilterField")->width());
    // The window grew by 601 pixels, which is 300 for each field and one over. The bound fails if
    // the label or a gap takes a real share of the growth.
    EXPECT_GE(part<PlaceholderLineEdit>(row, "globalFilterField")->width(), narrow + 300);
    EXPECT_EQ(row.width() - (part<QLabel>(row, "searchStatusLabel")->x() +
                             part<QLabel>(row, "searchStatusLabel")->width()),
              10);

    // A longer status text takes room from both fields alike and keeps the right margin.
    const int wide = part<PlaceholderLineEdit>(row, "globalFilterField")->width();
    part<QLabel>(row, "searchStatusLabel")->setText(QStringLiteral("12345 of 67890"));
    // The label's new size hint reaches the row as a posted event. Delivering it here brings the
    // geometry up to date without running the whole event loop.
    QCoreApplication::sendPostedEvents(&row, QEvent::LayoutRequest);
    EXPECT_EQ(part<PlaceholderLineEdit>(row, "searchField")->width(),
              part<PlaceholderLineEdit>(row, "globalFilterField")->width());
    EXPECT_LT(part<PlaceholderLineEdit>(row, "globalFilterField")->width(), wide);
    EXPECT_EQ(gap(part<QToolButton>(row, "searchNextBtn"), part<QLabel>(row, "searchStatusLabel")),
              4);
    EXPECT_EQ(row.width() - (part<QLabel>(row, "searchStatusLabel")->x() +
                             part<QLabel>(row, "searchStatusLabel")->width()),
              10);
    EXPECT_GE(part<QLabel>(row, "searchStatusLabel")->width(),
              part<QLabel>(row, "searchStatusLabel")->sizeHint().width());
}

// Unlike the test before, no layout request is delivered by hand. Showing the row again must be
// enough to give the label its full width, with the fields still equal and the right margin still
// 10.
TEST(ToolbarRow2, StatusTextSetWhileHiddenIsLaidOutWhenShown) {
    ToolbarRow2 row;
    showAt(row, 900);
    row.hide();
    part<QLabel>(row, "searchStatusLabel")->setText(QStringLiteral("12345 of 67890"));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_GE(part<QLabel>(row, "searchStatusLabel")->width(),
              part<QLabel>(row, "searchStatusLabel")->sizeHint().width());
    EXPECT_EQ(row.width() - (part<QLabel>(row, "searchStatusLabel")->x() +
                             part<QLabel>(row, "searchStatusLabel")->width()),
              10);
    EXPECT_EQ(gap(part<QToolButton>(row, "searchNextBtn"), part<QLabel>(row, "searchStatusLabel")),
              4);
    EXPECT_EQ(part<PlaceholderLineEdit>(row, "searchField")->width(),
              part<PlaceholderLineEdit>(row, "globalFilterField")->width());
}

} // namespace
} // namespace driftwell::ui
