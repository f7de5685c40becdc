/*
 * Checks a colour value that is either a named system colour or a fixed sRGB colour. Resolving
 * turns it into a QColor: a named colour is looked up in the given palette and may depend on the
 * surface it is drawn on, while a fixed one ignores the palette. The same value also converts to a
 * settings text and back, and that parser returns an empty optional for text it cannot read.
 * Numbers passed in code are treated differently, being clamped into range.
 */
#include "ui/theme_color.h"

#include <gtest/gtest.h>

#include <limits>

namespace driftwell::ui {
namespace {

// Drives the round trip of the names below. A SystemColor missing from this list is not covered by
// it, so new ones have to be added by hand.
const SystemColor kAllSystemColors[] = {
    SystemColor::Label,           SystemColor::SecondaryLabel,
    SystemColor::TertiaryLabel,   SystemColor::ControlBackground,
    SystemColor::SystemRed,       SystemColor::SystemOrange,
    SystemColor::PlaceholderText, SystemColor::SelectedContentBackground,
    SystemColor::WindowBackground};

// A palette where every role the named colours use has a colour of its own.
QPalette distinctPalette(QColor window) {
    // As the roles differ, reading the wrong one shows up as a wrong colour. The window colour is
    // a parameter because the tests make light and dark palettes by changing it alone.
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::Text, QColor(40, 50, 60));
    palette.setColor(QPalette::Base, QColor(250, 251, 252));
    palette.setColor(QPalette::PlaceholderText, QColor(128, 129, 130, 140));
    palette.setColor(QPalette::Highlight, QColor(0, 99, 225));
    return palette;
}

TEST(ThemeColor, NamedColoursFollowThePalette) {
    const QPalette palette = distinctPalette(QColor(236, 236, 236));
    EXPECT_EQ(ThemeColor(SystemColor::Label).resolve(palette), QColor(10, 20, 30));
    // The same name gives another colour in a cell: Text (40, 50, 60) instead of the WindowText
    // (10, 20, 30) used without a surface.
    EXPECT_EQ(ThemeColor(SystemColor::Label).resolve(palette, ColorSurface::Cell),
              QColor(40, 50, 60));
    EXPECT_EQ(ThemeColor(SystemColor::ControlBackground).resolve(palette), QColor(250, 251, 252));
    EXPECT_EQ(ThemeColor(SystemColor::WindowBackground).resolve(palette), QColor(236, 236, 236));
    // The palette's own alpha of 140 has to survive as well.
    EXPECT_EQ(ThemeColor(SystemColor::PlaceholderText).resolve(palette),
              QColor(128, 129, 130, 140));
    EXPECT_EQ(ThemeColor(SystemColor::SelectedContentBackground).resolve(palette),
              QColor(0, 99, 225));
    EXPECT_EQ(ThemeColor().resolve(palette), QColor(10, 20, 30)); // the default is the label

    // Secondary and tertiary labels: the label's colour, each less opaque than the one before.
    for (const auto surface : {ColorSurface::Window, ColorSurface::Cell}) {
        const QColor label = ThemeColor(SystemColor::Label).resolve(palette, surface);
        const QColor secondary = ThemeColor(SystemColor::SecondaryLabel).resolve(palette, surface);
        const QColor tertiary = ThemeColor(SystemColor::TertiaryLabel).resolve(palette, surface);
        // QColor::rgb() leaves out the alpha, so this compares the colour alone; the opacity is
        // compared separately below.
        EXPECT_EQ(secondary.rgb(), label.rgb());
        EXPECT_EQ(tertiary.rgb(), label.rgb());
        EXPECT_LT(secondary.alphaF(), label.alphaF());
        EXPECT_GT(secondary.alphaF(), 0.0);
        EXPECT_LT(tertiary.alphaF(), secondary.alphaF());
        EXPECT_GT(tertiary.alphaF(), 0.0);
    }
}

TEST(ThemeColor, RedAndOrangeFollowTheAppearance) {
    const QPalette light = distinctPalette(QColor(236, 236, 236));
    const QPalette dark = distinctPalette(QColor(40, 40, 40));
    EXPECT_EQ(ThemeColor(SystemColor::SystemRed).resolve(light), QColor(0xFF, 0x3B, 0x30));
    // The two palettes differ only in their window colour, so that is what selects the variant:
    // 236 gives the light red, 40 the dark one.
    EXPECT_EQ(ThemeColor(SystemColor::SystemRed).resolve(dark), QColor(0xFF, 0x45, 0x3A));
    EXPECT_EQ(ThemeColor(SystemColor::SystemOrange).resolve(light), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(ThemeColor(SystemColor::SystemOrange).resolve(dark), QColor(0xFF, 0x9F, 0x0A));
    // A fixed colour ignores the palette.
    const ThemeColor fixed = ThemeColor::srgb(1, 0.9, 0.9);
    EXPECT_EQ(fixed.resolve(light), fixed.resolve(dark));
    EXPECT_EQ(fixed.resolve(light), QColor::fromRgbF(1.0f, 0.9f, 0.9f));
}

TEST(ThemeColor, SettingsTextRoundTrips) {
    for (const auto system : kAllSystemColors) {
        const ThemeColor color(system);
        const std::string text = color.settingsText();
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.starts_with("system:"));
        const auto back = ThemeColor::fromSettingsText(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->systemColor(), std::optional<SystemColor>(system));
    }
    EXPECT_EQ(ThemeColor(SystemColor::Label).settingsText(), "system:label");
    EXPECT_EQ(ThemeColor(SystemColor::SystemOrange).settingsText(), "system:systemOrange");

    // Numbers are written as short as possible, 1 and not 1.0, and the alpha is written as a
    // fourth number even when it was left at its default of 1.
    EXPECT_EQ(ThemeColor::srgb(1, 0.9, 0.9).settingsText(), "srgb:1 0.9 0.9 1");
    EXPECT_EQ(ThemeColor::srgb(0, 0.6, 0, 0.25).settingsText(), "srgb:0 0.6 0 0.25");
    // Channels such as 229 / 255 = 0.898039... have no short decimal form, so the text must carry
    // enough digits for the colour read back to compare equal.
    for (const auto& color : {ThemeColor::srgb(1, 0.96, 0.88), ThemeColor::srgb(0.1, 0.2, 0.3, 0),
                              ThemeColor::fromQColor(QColor(229, 17, 3, 200)),
                              ThemeColor::fromQColor(QColor::fromHsvF(0.3f, 0.7f, 0.2f))}) {
        SCOPED_TRACE(color.settingsText());
        EXPECT_FALSE(color.isSystem());
        EXPECT_EQ(ThemeColor::fromSettingsText(color.settingsText()), color);
    }
    // A colour picked from any colour space is kept in sRGB.
    EXPECT_EQ(ThemeColor::fromQColor(QColor::fromHsv(0, 255, 255)).resolve(QPalette()),
              QColor(255, 0, 0));
    // Spacing is lenient.
    EXPECT_EQ(ThemeColor::fromSettingsText("srgb: 1  0.5\t0.25 1 "),
              ThemeColor::srgb(1, 0.5, 0.25, 1));
}

TEST(ThemeColor, UnreadableSettingsTextsGiveNone) {
    // Names must match exactly, including case and without a trailing blank. A fixed colour needs
    // four finite decimal numbers from 0 to 1 separated by white space: three, five, 1.1, nan,
    // hexadecimal and commas all fail. In "srgb:10.9 0.9 1" a lost blank merges two numbers, which
    // leaves three.
    const char* texts[] = {"",
                           "garbage",
                           "system:",
                           "system:Label",
                           "system:label ",
                           "system:blue",
                           "label",
                           "srgb:",
                           "srgb:1 0.9 0.9",
                           "srgb:1 0.9 0.9 1 1",
                           "srgb:1.1 0 0 1",
                           "srgb:-0.1 0 0 1",
                           "srgb:nan 0 0 1",
                           "srgb:0 inf 0 1",
                           "srgb:1,0.9,0.9,1",
                           "srgb:1 0.9 0.9 1x",
                           "srgb:0x1 0 0 1",
                           "srgb:10.9 0.9 1",
                           "SRGB:1 1 1 1",
                           "rgb:1 1 1 1"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ThemeColor::fromSettingsText(text).has_value());
    }
    // Out-of-range components given in code are clamped instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2 and 5 come down to 1 and -1 goes up to 0. NaN compares false with everything, so an
    // ordinary range check can let it through; here it has to become 0.
    EXPECT_EQ(ThemeColor::srgb(2, -1, nan, 5).settingsText(), "srgb:1 0 0 1");
    // Negative zero equals zero and passes a range check, but would be printed as "-0" without
    // extra care.
    EXPECT_EQ(ThemeColor::srgb(-0.0, 0, 0).settingsText(), "srgb:0 0 0 1");
}

} // namespace
} // namespace driftwell::ui
