/*
 * Owns the Preferences and Appearance windows and carries out what their controls ask for.
 * Controls are found by tag when needed and may be missing, so applying works with either window
 * built. Applying reads the controls, passes the edits to the presentation helpers, stores the
 * results and then calls the host's hooks to refresh the main window. A font pick and a reset skip
 * that path and are stored at once.
 */
#include "ui/settings_windows.h"

#include "presentation/settings_form.h"
#include "store/settings_keys.h"
#include "ui/color_well.h"
#include "ui/control_tags.h"
#include "ui/level_appearance.h"
#include "ui/stepper.h"
#include "ui/system_font.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace driftwell::ui {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Hooks are optional; an empty std::function would throw when called.
void call(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

} // namespace

// Both windows are built from host_, so it must be initialised before them. The entries copied
// straight from the host may be empty, which leaves their controls disabled; the lambdas are never
// empty, so their controls are always enabled.
SettingsWindows::SettingsWindows(Host host)
    : host_(std::move(host)),
      preferences_(host_.parentWindow, PreferencesWindowController::Actions{
                                           host_.showFilterManager,
                                           host_.showGlobalFilterEditor,
                                           [this] { showAppearanceWindow(); },
                                           [this] { applyColorPreferences(); },
                                           [this] { resetColorsToDefaults(); },
                                           host_.logModeChanged,
                                           host_.maxEntriesChanged,
                                           host_.adbModeChanged,
                                       }),
      appearanceWindow_(host_.parentWindow, AppearanceWindowController::Actions{
                                                [this] { applyColorPreferences(); },
                                                [this] { resetColorsToDefaults(); },
                                                [this] { showFontPanel(); },
                                                [this] { msgWidthSliderChanged(); },
                                            }) {}

// The font panel is a child of the host's window, not of this object, so it has to be deleted
// here. If that window went first, the pointer is already null and the delete does nothing.
SettingsWindows::~SettingsWindows() {
    delete fontPanel_.data();
}

// The Appearance window is searched first, so its control wins should both windows hold the same
// tag.
template <typename T> T* SettingsWindows::findInput(int tag) const {
    if (T* control = findTagged<T>(appearanceWindow_.window(), tag)) {
        return control;
    }
    return findTagged<T>(preferences_.window(), tag);
}

// The host's live values take precedence. Without a hook the log mode falls back to 1 (Tail), the
// record limit to the stored setting and the transport to 0.
PreferencesWindowController::Values SettingsWindows::preferencesValues() const {
    PreferencesWindowController::Values values;
    values.toolbarIconMode = store::readToolbarIconMode(host_.settings);
    values.managerLogMode = host_.managerLogMode ? host_.managerLogMode() : 1;
    values.storedTailLines = store::readFromNowTailLines(host_.settings);
    values.maxLogEntries =
        host_.maxLogEntries ? host_.maxLogEntries() : store::readMaxLogEntries(host_.settings);
    values.managerTransport = host_.managerTransport ? host_.managerTransport() : 0;
    return values;
}

// Colors, bold flags and font come from the appearance in use, while the width is read from the
// settings.
AppearanceWindowController::Values SettingsWindows::appearanceValues() const {
    AppearanceWindowController::Values values;
    values.textColors = host_.appearance.levelTextColors();
    values.backgroundColors = host_.appearance.levelBgColors();
    values.boldFlags = host_.appearance.levelBoldFlags();
    values.logFont = host_.appearance.logFont();
    values.messageColumnWidth = presentation::messageWidthSliderValue(host_.settings);
    return values;
}

// The values are gathered on every call, but a window already on screen is only brought to the
// front and keeps its edits.
void SettingsWindows::showPreferences() {
    preferences_.showPreferences(preferencesValues());
}

void SettingsWindows::showAppearanceWindow() {
    appearanceWindow_.showAppearanceWindow(appearanceValues());
}

// Serves the Apply button of both windows. A Preferences window that was closed still exists with
// its edits, so its controls are read as well.
void SettingsWindows::applyColorPreferences() {
    if (appearanceWindow_.window() == nullptr && preferences_.window() == nullptr) {
        return;
    }
    // 1, 2: the level rows, then Fatal follows Error.
    std::array<presentation::LevelEdit<ThemeColor>, 5> rows{};
    // Row i belongs to the controls tagged base + i, so the third row's text well has kTextWellTag
    // + 2. Where a control is missing, that part of the edit keeps its initial value.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int offset = static_cast<int>(i);
        if (const auto* well =
                findInput<ColorWell>(AppearanceWindowController::kTextWellTag + offset)) {
            rows[i].text = well->color();
        }
        if (const auto* well =
                findInput<ColorWell>(AppearanceWindowController::kBackgroundWellTag + offset)) {
            rows[i].background = well->color();
        }
        if (const auto* box =
                findInput<QCheckBox>(AppearanceWindowController::kBoldCheckboxTag + offset)) {
            rows[i].bold = box->isChecked();
        }
    }
    // The edits are made on copies of the current tables, which are then set back whole, so the
    // appearance never holds a half-edited table.
    LevelAppearance::ColorTable text = host_.appearance.levelTextColors();
    LevelAppearance::ColorTable background = host_.appearance.levelBgColors();
    LevelAppearance::BoldTable bold = host_.appearance.levelBoldFlags();
    presentation::applyLevelEdits(rows, text, background, bold);
    host_.appearance.setLevelTextColors(std::move(text));
    host_.appearance.setLevelBgColors(std::move(background));
    host_.appearance.setLevelBoldFlags(std::move(bold));
    // 3
    host_.appearance.saveLevelColors(host_.settings);
    call(host_.reloadLogTable);

    // 4 to 6: the width, the icon mode and the tail length, each when its control exists.
    presentation::SettingsFormInputs inputs;
    if (const auto* slider = findInput<QSlider>(AppearanceWindowController::kWidthSliderTag)) {
        inputs.messageColumnWidth = slider->value();
    }
    if (const auto* box = findInput<QCheckBox>(PreferencesWindowController::kIconModeTag)) {
        inputs.toolbarIconMode = box->isChecked();
    }
    // The field is kept for later, because the applied number is written back into it below.
    auto* field = findInput<QLineEdit>(PreferencesWindowController::kTailLinesFieldTag);
    if (field != nullptr) {
        inputs.tailLinesText = field->text().toStdString();
    }
    // Only the members set in the result were applied, and each of the follow-up steps below runs
    // only for its own member.
    const presentation::SettingsFormApplied applied =
        presentation::applySettingsForm(host_.settings, inputs);
    if (applied.messageColumnWidth && host_.setMessageColumnWidth) {
        host_.setMessageColumnWidth(*applied.messageColumnWidth);
    }
    if (applied.toolbarIconMode) {
        call(host_.applyToolbarStyle);
    }
    // Shows the number that was applied in place of the typed text, and brings the stepper to the
    // same value so that its next click continues from there.
    if (applied.tailLines && field != nullptr) {
        field->setText(QString::number(*applied.tailLines));
        if (auto* stepper = findInput<Stepper>(PreferencesWindowController::kTailLinesStepperTag)) {
            // Blocked so that this change is not taken for a click by the user.
            const QSignalBlocker blocker(stepper);
            stepper->setValue(static_cast<int>(*applied.tailLines));
        }
    }
    // 7
    call(host_.reloadLogTable);
    call(host_.refreshLevelToggleAppearance);
}

// Takes effect at once, without Apply, and covers only the level colors and bold flags: the font,
// the message width and the other preferences stay as they are.
void SettingsWindows::resetColorsToDefaults() {
    host_.appearance.setLevelTextColors(LevelAppearance::defaultTextColors());
    host_.appearance.setLevelBgColors(LevelAppearance::defaultBgColors());
    host_.appearance.setLevelBoldFlags({});
    host_.appearance.saveLevelColors(host_.settings);
    // The table set above is empty, so a false flag is written explicitly for each letter in
    // kLevelKeyOrder.
    for (const std::string_view letter : store::kLevelKeyOrder) {
        store::writeLevelBold(host_.settings, letter, false);
    }
    host_.settings.flush();

    // One window is chosen for all the lookups below, unlike findInput, which falls back to
    // Preferences tag by tag.
    const QWidget* window = appearanceWindow_.window() != nullptr
                                ? static_cast<QWidget*>(appearanceWindow_.window())
                                : static_cast<QWidget*>(preferences_.window());
    const auto text = LevelAppearance::defaultTextColors();
    const auto background = LevelAppearance::defaultBgColors();
    // kAppearanceLevels[i] and the controls tagged base + i must stand for the same level;
    // reordering one without the other would put default colors into the wrong wells.
    for (std::size_t i = 0; i < presentation::kAppearanceLevels.size(); ++i) {
        const int offset = static_cast<int>(i);
        const std::string letter(presentation::kAppearanceLevels[i]);
        if (auto* box = findTagged<QCheckBox>(window, AppearanceWindowController::kBoldCheckboxTag +
                                                          offset)) {
            box->setChecked(false);
        }
        if (auto* well =
                findTagged<ColorWell>(window, AppearanceWindowController::kTextWellTag + offset)) {
            well->setColor(text.at(letter));
        }
        if (auto* well = findTagged<ColorWell>(
                window, AppearanceWindowController::kBackgroundWellTag + offset)) {
            well->setColor(background.at(letter));
        }
    }
    call(host_.reloadLogTable);
}

// The panel is created on first use and then reused, starting each time from the log font in use.
void SettingsWindows::showFontPanel() {
    QFontDialog* panel = fontPanel_.data();
    if (panel == nullptr) {
        // No OK or Cancel: like a font panel, every pick is applied as it is made.
        panel = new QFontDialog(host_.parentWindow);
        panel->setOption(QFontDialog::NoButtons);
        panel->setOption(QFontDialog::DontUseNativeDialog);
        panel->setWindowTitle(QStringLiteral("Fonts"));
        // Not modal, so the log and the other windows stay usable while fonts are tried out.
        panel->setModal(false);
        connect(panel, &QFontDialog::currentFontChanged, this,
                [this](const QFont& font) { changeFont(font); });
        fontPanel_ = panel;
    }
    {
        // Selecting the current font emits currentFontChanged, which would run changeFont and save
        // a font nobody picked. The block ends with this scope, so real picks get through.
        const QSignalBlocker blocker(panel);
        panel->setCurrentFont(fontForFontDialog(host_.appearance.logFont()));
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Runs for every pick in the panel: the font is set, saved and shown in the log straight away. The
// conversion is the counterpart of fontForFontDialog in showFontPanel.
void SettingsWindows::changeFont(const QFont& picked) {
    const QFont font = fontFromFontDialog(picked);
    // A font without a positive point size is dropped before anything is changed or saved.
    if (fontPoints(font) <= 0) {
        return;
    }
    host_.appearance.setLogFont(font);
    host_.appearance.saveLogFont(host_.settings);
    call(host_.reloadLogTable);
    if (auto* sample = findInput<QLabel>(AppearanceWindowController::kFontSampleTag)) {
        // QFontInfo names the family really used for drawing, which can differ from the requested
        // one when that is not installed.
        sample->setText(qt(presentation::fontSampleText(QFontInfo(font).family().toStdString(),
                                                        fontPoints(font))));
        sample->setFont(font);
    }
}

// Updates only the text beside the slider while it moves; the width itself is stored and passed to
// the host by applyColorPreferences.
void SettingsWindows::msgWidthSliderChanged() {
    const auto* slider = findInput<QSlider>(AppearanceWindowController::kWidthSliderTag);
    auto* label = findInput<QLabel>(AppearanceWindowController::kWidthValueLabelTag);
    if (slider != nullptr && label != nullptr) {
        label->setText(qt(presentation::messageWidthLabel(slider->value())));
    }
}

void SettingsWindows::logBufferModeChanged(bool all) {
    preferences_.showLogMode(all);
}

} // namespace driftwell::ui
