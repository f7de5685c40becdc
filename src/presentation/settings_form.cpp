/*
 * Turns stored settings into what the settings controls show, and writes edited values back. Small
 * functions map a number to a title, a pop-up item, a field text or a slider position, with
 * fallbacks for values a control cannot show. applySettingsForm goes the other way: it writes the
 * inputs that are present and hands back the resulting values for display. Nothing is remembered
 * between calls; the store passed in holds the state.
 */
#include "presentation/settings_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace driftwell::presentation {

std::string recordLimitTitle(std::int64_t limit,
                             const std::function<std::string(std::int64_t)>& formatGrouped) {
    if (limit == 0) {
        return std::string(kUnlimitedRecordsTitle);
    }
    // An empty std::function throws when called, so without a formatter the digits are shown
    // ungrouped.
    return formatGrouped ? formatGrouped(limit) : std::to_string(limit);
}

std::optional<std::size_t> recordLimitChoiceIndex(std::int64_t limit) {
    const auto it = std::find(kRecordLimitChoices.begin(), kRecordLimitChoices.end(), limit);
    if (it == kRecordLimitChoices.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - kRecordLimitChoices.begin());
}

int transportPopupIndex(std::int64_t transport) {
    // The range is tested on the 64-bit value, before the cast to int; 4294967296 could otherwise
    // narrow to 0 and select the wrong item.
    if (transport >= 0 && transport < store::kTransportCount) {
        return static_cast<int>(transport);
    }
    return 1;
}

int logModePopupIndex(std::int64_t managerLogMode) {
    return managerLogMode == 0 ? 1 : 0;
}

std::string tailLinesFieldText(std::int64_t stored) {
    return std::to_string(store::tailLinesForField(stored));
}

std::int64_t integerValueOfText(std::string_view text) {
    // The settings store reads a text stored under an integer key the same way.
    return store::integerFromValue(store::SettingsValue(std::string(text)));
}

std::int64_t tailLinesForFieldText(std::string_view text) {
    // Text without a leading number reads as 0 and so becomes 1; "250000" becomes 100000.
    return std::clamp<std::int64_t>(integerValueOfText(text), kTailLinesStepperMinimum,
                                    kTailLinesStepperMaximum);
}

double messageWidthSliderValue(const store::SettingsStore& settings) {
    return std::clamp<double>(store::readMessageColumnWidth(settings), kMessageWidthSliderMinimum,
                              kMessageWidthSliderMaximum);
}

std::string messageWidthLabel(double width) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f px", std::isfinite(width) ? width : 0.0);
    return text;
}

std::string fontSampleText(std::string_view displayName, double points) {
    char size[64];
    std::snprintf(size, sizeof size, " %.0fpt", std::isfinite(points) ? points : 0.0);
    return std::string(displayName) + size;
}

SettingsFormApplied applySettingsForm(store::SettingsStore& settings,
                                      const SettingsFormInputs& inputs) {
    SettingsFormApplied applied;
    if (inputs.messageColumnWidth) {
        double width = *inputs.messageColumnWidth;
        // std::clamp lets NaN through because its comparisons are false, so non-finite widths are
        // caught first. Infinity therefore gives the default width, not the slider's maximum.
        width = std::isfinite(width)
                    ? std::clamp(width, kMessageWidthSliderMinimum, kMessageWidthSliderMaximum)
                    : static_cast<double>(store::kDefaultMessageColumnWidth);
        store::writeMessageColumnWidth(settings, static_cast<float>(width));
        applied.messageColumnWidth = width;
    }
    if (inputs.toolbarIconMode) {
        store::writeToolbarIconMode(settings, *inputs.toolbarIconMode);
        applied.toolbarIconMode = inputs.toolbarIconMode;
    }
    if (inputs.tailLinesText) {
        // The typed number is passed on unclamped, and the value reported is the one the store's
        // writer returns.
        applied.tailLines =
            store::writeFromNowTailLines(settings, integerValueOfText(*inputs.tailLinesText));
    }
    return applied;
}

} // namespace driftwell::presentation
