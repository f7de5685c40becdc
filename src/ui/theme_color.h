#pragma once
// A colour as the settings keep it: either a named system colour that follows the palette
// (and so the light or dark appearance) or a fixed sRGB colour with alpha.

#include <QColor>
#include <QPalette>

#include <optional>
#include <string>
#include <string_view>

namespace driftwell::ui {

enum class SystemColor {
    Label,
    SecondaryLabel,
    TertiaryLabel,
    ControlBackground,
    SystemRed,
    SystemOrange,
    PlaceholderText,
    SelectedContentBackground,
    WindowBackground,
};

// Where a colour is drawn: the label colours take the palette's Text role on cells (which
// are drawn on Base) and WindowText elsewhere.
enum class ColorSurface { Window, Cell };

class ThemeColor {
public:
    // The label colour.
    ThemeColor() = default;
    // Implicit: a named colour is a ThemeColor wherever one is expected.
    ThemeColor(SystemColor color) : system_(color) {}
    // Components from 0 to 1; values outside are clamped, NaN counts as 0.
    static ThemeColor srgb(double red, double green, double blue, double alpha = 1.0);
    // A fixed colour from any QColor, converted to sRGB.
    static ThemeColor fromQColor(const QColor& color);

    bool isSystem() const { return !fixed_; }
    // The named colour, or none for a fixed one.
    std::optional<SystemColor> systemColor() const;

    QColor resolve(const QPalette& palette, ColorSurface surface = ColorSurface::Window) const;

    // "system:label", "system:systemOrange", ... or "srgb:1 0.9 0.9 1" (red, green, blue,
    // alpha in their shortest exact form).
    std::string settingsText() const;
    // The colour of a settings text; none for anything else (unknown names, a wrong number
    // of components, components outside 0...1 or not numbers).
    static std::optional<ThemeColor> fromSettingsText(std::string_view text);

    bool operator==(const ThemeColor&) const = default;

private:
    bool fixed_ = false;
    SystemColor system_ = SystemColor::Label;
    double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 1;
};

} // namespace driftwell::ui
