#pragma once
// What the Preferences and Appearance windows offer and what their Apply writes, without the
// toolkit: the pop-up items and their texts, the ranges of the field, stepper and slider, the
// reading of the tail-lines field, and the level edits with Fatal following Error.

#include "store/settings_keys.h"
#include "store/settings_store.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::presentation {

// ---- Preferences

// The record limits offered, in order; 0 is no limit.
inline constexpr std::array<std::int64_t, 6> kRecordLimitChoices = {10000,  50000,   100000,
                                                                    500000, 1000000, 0};
inline constexpr std::string_view kUnlimitedRecordsTitle = "Unlimited (memory permitting)";

// The title of a record-limit item: the number with the locale's digit grouping (formatted by
// formatGrouped), or the unlimited title for 0.
std::string recordLimitTitle(std::int64_t limit,
                             const std::function<std::string(std::int64_t)>& formatGrouped);
// The item of a limit, or none for a limit the pop-up does not offer (then none is selected).
std::optional<std::size_t> recordLimitChoiceIndex(std::int64_t limit);

// The transport pop-up's items, by transport index, and its tooltip.
inline constexpr std::array<std::string_view, 3> kTransportTitles = {
    "Subprocess (adb binary)", "TCP (adb server)", "USB (direct)"};
inline constexpr std::string_view kTransportToolTip =
    "Subprocess: run the adb binary for each operation (default). TCP: talk to the running adb "
    "server directly. USB: direct USB to the device, no adb server needed \u2014 uses your adb "
    "key in ~/.android; a running adb server must not hold the device.";
// The item shown for the manager's transport. A stored value outside 0...2 reaches the manager
// as it is and works as TCP there, so the pop-up shows TCP for it.
int transportPopupIndex(std::int64_t transport);

// The log-buffer pop-up: item 0 "Tail", item 1 "All".
inline constexpr std::array<std::string_view, 2> kLogModeTitles = {"Tail", "All"};
// The item for the manager's log mode (0 is All, anything else Tail).
int logModePopupIndex(std::int64_t managerLogMode);

// The tail-lines stepper.
inline constexpr int kTailLinesStepperMinimum = 1;
inline constexpr int kTailLinesStepperMaximum = 100000;
inline constexpr int kTailLinesStepperIncrement = 10;
// What the field shows for the stored value: "%ld", 10 for a value below 1.
std::string tailLinesFieldText(std::int64_t stored);
// The field's integer value: the number at the start of its text, read as a C integer (white
// space, a sign and digits; "abc" gives 0, "12x" gives 12).
std::int64_t integerValueOfText(std::string_view text);
// The value Apply stores for the field's text: its integer value clamped to 1...100000.
std::int64_t tailLinesForFieldText(std::string_view text);

// ---- Appearance

// The level rows of the Appearance window, top to bottom; row i has the wells 200 + i and
// 300 + i and the Bold box 400 + i.
inline constexpr std::array<std::string_view, 5> kAppearanceLevels = {"E", "W", "I", "D", "V"};
inline constexpr std::array<std::string_view, 5> kAppearanceLevelLabels = {
    "E  (Error)", "W  (Warning)", "I  (Info)", "D  (Debug)", "V  (Verbose)"};

// The Message column width slider: its range, and its value for a stored width.
inline constexpr double kMessageWidthSliderMinimum = store::kMinimumMessageColumnWidth;
inline constexpr double kMessageWidthSliderMaximum = store::kMaximumMessageColumnWidth;
double messageWidthSliderValue(const store::SettingsStore& settings);
// "%.0f px".
std::string messageWidthLabel(double width);
// "<name> <size, no decimals>pt", for the font sample.
std::string fontSampleText(std::string_view displayName, double points);

// What one level row of the Appearance window holds; absent parts leave the level as it is.
template <typename Color> struct LevelEdit {
    std::optional<Color> text;
    std::optional<Color> background;
    std::optional<bool> bold;
};

template <typename Color> using LevelColorTable = std::map<std::string, Color, std::less<>>;
using LevelBoldTable = std::map<std::string, bool, std::less<>>;

// Apply's first two steps: each row's colours and bold flag go to its level (rows in the order
// of kAppearanceLevels; missing rows change nothing), then F takes E's colours and E's bold
// flag if E has one.
template <typename Color>
void applyLevelEdits(const std::array<LevelEdit<Color>, 5>& rows, LevelColorTable<Color>& text,
                     LevelColorTable<Color>& background, LevelBoldTable& bold) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string letter(kAppearanceLevels[i]);
        if (rows[i].text) {
            text.insert_or_assign(letter, *rows[i].text);
        }
        if (rows[i].background) {
            background.insert_or_assign(letter, *rows[i].background);
        }
        if (rows[i].bold) {
            bold.insert_or_assign(letter, *rows[i].bold);
        }
    }
    if (const auto it = text.find("E"); it != text.end()) {
        text.insert_or_assign("F", it->second);
    }
    if (const auto it = background.find("E"); it != background.end()) {
        background.insert_or_assign("F", it->second);
    }
    if (const auto it = bold.find("E"); it != bold.end()) {
        bold.insert_or_assign("F", it->second);
    }
}

// The inputs of Apply other than the level rows: each is there when its control exists.
struct SettingsFormInputs {
    std::optional<double> messageColumnWidth; // the slider (Appearance window)
    std::optional<bool> toolbarIconMode;      // the icon checkbox (Preferences window)
    std::optional<std::string> tailLinesText; // the tail-lines field (Preferences window)
};

// What Apply stored, for the windows and the main window to show.
struct SettingsFormApplied {
    std::optional<double> messageColumnWidth;
    std::optional<bool> toolbarIconMode;
    std::optional<std::int64_t> tailLines;
};

// Apply's steps after the colours, in order: the width (within the slider's range) under
// MessageColumnWidth, the icon mode under ToolbarIconMode, the tail lines clamped to 1...100000
// under FromNowTailLines. Inputs that are absent write nothing.
SettingsFormApplied applySettingsForm(store::SettingsStore& settings,
                                      const SettingsFormInputs& inputs);

} // namespace driftwell::presentation
