/*
 * Turns colours between three forms: a ThemeColor value, the QColor that is painted, and the text
 * kept in the settings. Fixed colours, from components, a QColor or a text, are all built by
 * srgb(), which keeps the components within 0...1. A named colour stays a name until resolve()
 * looks it up in a palette, so nothing stored has to change when the palette does. Writing and
 * reading the text share the prefixes and the name table, so a written colour reads back equal.
 */
#include "ui/theme_color.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace driftwell::ui {

namespace {

constexpr std::string_view kSystemPrefix = "system:";
constexpr std::string_view kSrgbPrefix = "srgb:";

// These names are the stored form: renaming one makes settings that hold the old name unreadable.
// The size is fixed, so it grows with the list.
constexpr std::array<std::pair<SystemColor, std::string_view>, 9> kSystemNames = {{
    {SystemColor::Label, "label"},
    {SystemColor::SecondaryLabel, "secondaryLabel"},
    {SystemColor::TertiaryLabel, "tertiaryLabel"},
    {SystemColor::ControlBackground, "controlBackground"},
    {SystemColor::SystemRed, "systemRed"},
    {SystemColor::SystemOrange, "systemOrange"},
    {SystemColor::PlaceholderText, "placeholderText"},
    {SystemColor::SelectedContentBackground, "selectedContentBackground"},
    {SystemColor::WindowBackground, "windowBackground"},
}};

// The label colour dimmed the way secondary and tertiary texts are: same hue, less opacity.
constexpr double kSecondaryLabelOpacity = 0.5;
constexpr double kTertiaryLabelOpacity = 0.26;

// NaN has its own test because it compares false with everything and would otherwise fall through
// both limits unchanged. Infinities end at 0 or 1.
double clampedComponent(double value) {
    if (std::isnan(value) || value <= 0) {
        return 0; // also turns -0 into 0
    }
    return value > 1 ? 1 : value;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// Multiplies the alpha instead of setting it, so a translucent label stays in proportion: 0.8 at
// opacity 0.5 gives 0.4.
QColor dimmed(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Without a format or precision to_chars writes the shortest digits that read back to the same
// double, whatever the locale. No double needs more than 24 characters that way, so the buffer
// cannot run out; the result has no terminating zero, hence the append by length.
void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// system_ keeps its default here, so the defaulted comparison of two fixed colours depends on
// their components alone.
ThemeColor ThemeColor::srgb(double red, double green, double blue, double alpha) {
    ThemeColor color;
    color.fixed_ = true;
    color.red_ = clampedComponent(red);
    color.green_ = clampedComponent(green);
    color.blue_ = clampedComponent(blue);
    color.alpha_ = clampedComponent(alpha);
    return color;
}

ThemeColor ThemeColor::fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return srgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

std::optional<SystemColor> ThemeColor::systemColor() const {
    if (fixed_) {
        return std::nullopt;
    }
    return system_;
}

// Roles are read from the palette's current colour group, so a caller gets disabled colours by
// setting that group first. The surface matters to the three label colours only.
QColor ThemeColor::resolve(const QPalette& palette, ColorSurface surface) const {
    if (fixed_) {
        return QColor::fromRgbF(static_cast<float>(red_), static_cast<float>(green_),
                                static_cast<float>(blue_), static_cast<float>(alpha_));
    }
    const QPalette::ColorRole labelRole =
        surface == ColorSurface::Cell ? QPalette::Text : QPalette::WindowText;
    switch (system_) {
    case SystemColor::Label:
        return palette.color(labelRole);
    case SystemColor::SecondaryLabel:
        return dimmed(palette.color(labelRole), kSecondaryLabelOpacity);
    case SystemColor::TertiaryLabel:
        return dimmed(palette.color(labelRole), kTertiaryLabelOpacity);
    case SystemColor::ControlBackground:
        return palette.color(QPalette::Base);
    case SystemColor::SystemRed:
        return isDark(palette) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case SystemColor::SystemOrange:
        return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case SystemColor::PlaceholderText:
        return palette.color(QPalette::PlaceholderText);
    case SystemColor::SelectedContentBackground:
        return palette.color(QPalette::Highlight);
    case SystemColor::WindowBackground:
        return palette.color(QPalette::Window);
    }
    // Reached only by a value outside the enumerators, which then draws as the label.
    return palette.color(labelRole);
}

std::string ThemeColor::settingsText() const {
    std::string text;
    if (!fixed_) {
        for (const auto& [color, name] : kSystemNames) {
            if (color == system_) {
                text.append(kSystemPrefix);
                text.append(name);
            }
        }
        return text;
    }
    text.append(kSrgbPrefix);
    appendNumber(text, red_);
    text += ' ';
    appendNumber(text, green_);
    text += ' ';
    appendNumber(text, blue_);
    text += ' ';
    appendNumber(text, alpha_);
    return text;
}

// Strict where srgb() is lenient: a component out of range rejects the whole text and is not
// clamped.
std::optional<ThemeColor> ThemeColor::fromSettingsText(std::string_view text) {
    if (text.starts_with(kSystemPrefix)) {
        const std::string_view name = text.substr(kSystemPrefix.size());
        for (const auto& [color, colorName] : kSystemNames) {
            if (colorName == name) {
                return ThemeColor(color);
            }
        }
        return std::nullopt;
    }
    if (!text.starts_with(kSrgbPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(kSrgbPrefix.size());
    std::array<double, 4> components{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::size_t start = pos;
        while (pos < text.size() && isSpace(text[pos])) {
            ++pos;
        }
        // Components are separated by white space; the first may follow the prefix directly.
        if (i > 0 && pos == start) {
            // from_chars stops at the first character it cannot use, so without this check "0.5.5"
            // would pass as two components, 0.5 and .5.
            return std::nullopt;
        }
        const auto result = std::from_chars(text.data() + pos, text.data() + text.size(),
                                            components[i], std::chars_format::general);
        // from_chars also accepts "nan" and "inf": the first needs the explicit test, the second
        // fails the upper limit.
        if (result.ec != std::errc() || std::isnan(components[i]) || components[i] < 0 ||
            components[i] > 1) {
            return std::nullopt;
        }
        pos = static_cast<std::size_t>(result.ptr - text.data());
    }
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    // In "srgb:1 0.9 0.9 1" the four numbers end at positions 1, 5, 9 and 11, the full length
    // after the prefix. A fifth component would leave text over and fail here.
    if (pos != text.size()) {
        return std::nullopt;
    }
    return srgb(components[0], components[1], components[2], components[3]);
}

} // namespace driftwell::ui
