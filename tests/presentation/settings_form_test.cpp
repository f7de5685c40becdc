/*
 * Checks the conversions between stored settings and the controls of a settings form, in both
 * directions. Values read for display get fallbacks and labels; values typed or chosen are parsed,
 * clamped and written by applySettingsForm. An optional without a value stands for a control that
 * has nothing to say, and its setting must stay untouched.
 */
#include "presentation/settings_form.h"

#include "store/settings_keys.h"
#include "store/settings_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace driftwell::presentation {
namespace {

using store::InMemorySettingsStore;

TEST(SettingsForm, RecordLimitItemsAndTheirTitles) {
    const auto grouped = [](std::int64_t n) {
        // A locale that groups by threes with a narrow no-break space.
        std::string digits = std::to_string(n);
        // Works from the right, so an insertion never shifts a position still to come. For
        // 1000000, i is 4 and then 1. The inserted space takes several bytes, which would upset a
        // left-to-right loop.
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
            digits.insert(static_cast<std::size_t>(i), "\u202F");
        }
        return digits;
    };
    EXPECT_EQ(recordLimitTitle(10000, grouped), "10\u202F000");
    EXPECT_EQ(recordLimitTitle(1000000, grouped), "1\u202F000\u202F000");
    EXPECT_EQ(recordLimitTitle(0, grouped), "Unlimited (memory permitting)");
    // An empty function is allowed and gives plain digits.
    EXPECT_EQ(recordLimitTitle(500000, {}), "500000");

    struct Case {
        std::int64_t limit;
        std::optional<std::size_t> item;
    };
    // Just exact limits have an item. 499999 is not rounded to its neighbour, and 0, the unlimited
    // choice, comes last instead of sorting first.
    const Case cases[] = {{10000, 0},         {50000, 1},         {100000, 2},
                          {500000, 3},        {1000000, 4},       {0, 5},
                          {20, std::nullopt}, {-1, std::nullopt}, {499999, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(recordLimitChoiceIndex(c.limit), c.item) << c.limit;
    }
}

TEST(SettingsForm, TransportAndLogModeItems) {
    EXPECT_EQ(kTransportTitles[2], "USB (direct)");
    // The tooltip tells the default as it is and calls no transport unfinished.
    const std::string tip(kTransportToolTip);
    EXPECT_NE(tip.find("Subprocess: run the adb binary for each operation (default)."),
              std::string::npos);
    EXPECT_EQ(tip.find("stub"), std::string::npos);
    EXPECT_EQ(tip.find("TCP: talk to the running adb server directly (default)"),
              std::string::npos);

    struct Case {
        std::int64_t transport;
        int item;
    };
    // Unknown transports, negative ones included, fall back to item 1.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 1}, Case{-1, 1}}) {
        EXPECT_EQ(transportPopupIndex(c.transport), c.item) << c.transport;
    }
    // Item order is the reverse of the stored values: 1 is the first item and 0 the second. An
    // unknown mode selects the first.
    EXPECT_EQ(logModePopupIndex(1), 0); // Tail
    EXPECT_EQ(logModePopupIndex(0), 1); // All
    EXPECT_EQ(logModePopupIndex(5), 0);
}

TEST(SettingsForm, TailLinesFieldReadsLikeACIntegerAndClamps) {
    struct Case {
        const char* text;
        std::int64_t value;  // the field's integer value
        std::int64_t stored; // what Apply stores
    };
    // Parsing skips leading spaces and stops at the first character that does not fit, so "3.9"
    // gives 3 and plain letters give 0. The result is then clamped to 1 to 100000. The
    // twenty-digit number saturates at the largest 64-bit value instead of wrapping, so it ends at
    // the upper bound.
    const Case cases[] = {
        {"10", 10, 10},
        {"0", 0, 1},
        {"-5", -5, 1},
        {"letters", 0, 1},
        {"", 0, 1},
        {"  250", 250, 250},
        {"250000", 250000, 100000},
        {"100000", 100000, 100000},
        {"42abc", 42, 42},
        {"3.9", 3, 3},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(integerValueOfText(c.text), c.value);
        EXPECT_EQ(tailLinesForFieldText(c.text), c.stored);
    }
    // For display, zero and negative values become "10", but a large stored value is shown as it
    // is; the upper bound applies when the field is read back.
    EXPECT_EQ(tailLinesFieldText(0), "10");
    EXPECT_EQ(tailLinesFieldText(-3), "10");
    EXPECT_EQ(tailLinesFieldText(1), "1");
    EXPECT_EQ(tailLinesFieldText(250000), "250000");
}

TEST(SettingsForm, SliderAndSampleTexts) {
    InMemorySettingsStore settings;
    EXPECT_EQ(messageWidthSliderValue(settings), 1000.0);
    settings.setFloat(store::kMessageColumnWidthKey, 150.0f);
    // A width that is too small gives the default of 1000, not the slider's lower end, whereas one
    // that is too large stops at the upper end of 5000.
    EXPECT_EQ(messageWidthSliderValue(settings), 1000.0);
    settings.setFloat(store::kMessageColumnWidthKey, 1234.75f);
    EXPECT_EQ(messageWidthSliderValue(settings), 1234.75);
    settings.setFloat(store::kMessageColumnWidthKey, 9000.0f);
    EXPECT_EQ(messageWidthSliderValue(settings), 5000.0);

    // Labels round to the nearest whole number: 1234.6 becomes 1235, and below 13.6 becomes 14.
    EXPECT_EQ(messageWidthLabel(1234.6), "1235 px");
    EXPECT_EQ(messageWidthLabel(200), "200 px");
    EXPECT_EQ(fontSampleText("DejaVu Sans Mono", 11), "DejaVu Sans Mono 11pt");
    EXPECT_EQ(fontSampleText("Noto Sans", 13.6), "Noto Sans 14pt");
}

TEST(SettingsForm, LevelEditsThenFatalFollowsError) {
    LevelColorTable<int> text = {{"E", 1}, {"F", 1}, {"W", 2}, {"I", 3}, {"D", 4}, {"V", 5}};
    LevelColorTable<int> background = text;
    LevelBoldTable bold = {{"W", true}};

    // One row each for E, W, I, D and V. F has no row because it follows E.
    std::array<LevelEdit<int>, 5> rows{};
    rows[0] = {10, 110, true};                     // E
    rows[1] = {std::nullopt, std::nullopt, false}; // W: only the box
    rows[4] = {50, std::nullopt, std::nullopt};    // V: only the text well
    // F is copied after the edits, so it gets E's new 10, 110 and true rather than the old values.
    // A missing value leaves its entry alone, while an explicit false is stored, as W shows.
    applyLevelEdits(rows, text, background, bold);
    EXPECT_EQ(text, (LevelColorTable<int>{
                        {"E", 10}, {"F", 10}, {"W", 2}, {"I", 3}, {"D", 4}, {"V", 50}}));
    EXPECT_EQ(background, (LevelColorTable<int>{
                              {"E", 110}, {"F", 110}, {"W", 2}, {"I", 3}, {"D", 4}, {"V", 5}}));
    EXPECT_EQ(bold, (LevelBoldTable{{"E", true}, {"F", true}, {"W", false}}));

    // With no rows at all, F still takes E's values; without an E bold flag F keeps its own.
    LevelColorTable<int> text2 = {{"E", 7}, {"F", 8}};
    // There is no E background to copy, so F keeps its 9.
    LevelColorTable<int> background2 = {{"F", 9}};
    LevelBoldTable bold2 = {{"F", true}};
    applyLevelEdits(std::array<LevelEdit<int>, 5>{}, text2, background2, bold2);
    EXPECT_EQ(text2.at("F"), 7);
    EXPECT_EQ(background2.at("F"), 9);
    EXPECT_EQ(bold2, (LevelBoldTable{{"F", true}}));
}

TEST(SettingsForm, ApplyWritesOnlyWhatItsControlsHold) {
    InMemorySettingsStore settings;
    // An empty form must not even write defaults, hence the check that no key exists.
    EXPECT_EQ(applySettingsForm(settings, {}).tailLines, std::nullopt);
    EXPECT_TRUE(settings.keys().empty());

    struct Case {
        SettingsFormInputs inputs;
        std::optional<float> width;
        std::optional<bool> iconMode;
        std::optional<std::int64_t> tailLines;
    };
    // Widths are clamped before they are stored, and NaN, which no comparison could place in a
    // range, becomes 1000. An icon mode of false is a real choice and gets written, unlike an
    // absent one.
    const Case cases[] = {
        {{1234.5, false, "0"}, 1234.5f, false, 1},
        {{5000.0, true, "250000"}, 5000.0f, true, 100000},
        {{9999.0, std::nullopt, "letters"}, 5000.0f, std::nullopt, 1},
        {{std::nan(""), std::nullopt, std::nullopt}, 1000.0f, std::nullopt, std::nullopt},
        {{std::nullopt, true, "77"}, std::nullopt, true, 77},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so a key found missing was not written by this case. The
        // variable does not hide the namespace of the same name: before ::, variables are ignored
        // in name lookup.
        InMemorySettingsStore store;
        const SettingsFormApplied applied = applySettingsForm(store, c.inputs);
        if (c.width) {
            EXPECT_EQ(store.floatForKey(store::kMessageColumnWidthKey), *c.width);
            EXPECT_EQ(applied.messageColumnWidth, static_cast<double>(*c.width));
        } else {
            // Asks for the object rather than the number, because a missing key has to be told
            // apart from a stored value.
            EXPECT_FALSE(store.objectForKey(store::kMessageColumnWidthKey).has_value());
        }
        if (c.iconMode) {
            EXPECT_EQ(store::readToolbarIconMode(store), *c.iconMode);
        } else {
            EXPECT_FALSE(store.objectForKey(store::kToolbarIconModeKey).has_value());
        }
        EXPECT_EQ(applied.tailLines, c.tailLines);
        if (c.tailLines) {
            EXPECT_EQ(store.integerForKey(store::kFromNowTailLinesKey), *c.tailLines);
        } else {
            EXPECT_FALSE(store.objectForKey(store::kFromNowTailLinesKey).has_value());
        }
    }
}

} // namespace
} // namespace driftwell::presentation
