#pragma once
// The look of log rows by level: text colour, row background and bold flag per level letter,
// and the log font, with their defaults, loading and saving. The look-ups run for every table
// cell and avoid allocations.

#include "store/settings_store.h"
#include "ui/theme_color.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::ui {

class LevelAppearance {
public:
    // Level letter to colour, and to bold flag (a missing entry means not bold).
    using ColorTable = std::map<std::string, ThemeColor, std::less<>>;
    using BoldTable = std::map<std::string, bool, std::less<>>;

    // The default colours, no bold level and the monospaced system font at 11 points.
    LevelAppearance();

    static ColorTable defaultTextColors();
    static ColorTable defaultBgColors();

    // Starts from the defaults and takes every stored colour that decodes (the settings text
    // of ThemeColor, as a text or a blob) and every stored bold flag, in the key order E, F,
    // W, I, D, V.
    void loadLevelColors(const store::SettingsStore& store);
    // Stores the colours as settings texts and the bold flags of the levels that have one,
    // then flushes; false (with a reason) when the flush fails.
    bool saveLevelColors(store::SettingsStore& store, std::string* error = nullptr) const;
    // The stored font when it is installed, else the monospaced system font; at the stored size
    // (11 when absent or below 8). The name is the font's full name: its family, followed by
    // its style when that is not the plain one ("DejaVu Sans Oblique").
    void loadLogFont(const store::SettingsStore& store);
    // Stores the full name and the size in points and flushes.
    void saveLogFont(store::SettingsStore& store) const;

    const ColorTable& levelTextColors() const { return textColors_; }
    const ColorTable& levelBgColors() const { return bgColors_; }
    const BoldTable& levelBoldFlags() const { return boldFlags_; }
    void setLevelTextColors(ColorTable colors);
    void setLevelBgColors(ColorTable colors);
    void setLevelBoldFlags(BoldTable flags);
    void setLevelTextColor(std::string_view letter, ThemeColor color);
    void setLevelBgColor(std::string_view letter, ThemeColor color);
    void setLevelBold(std::string_view letter, bool bold);
    void setLogFont(const QFont& font);

    // By the level's first character; an empty level or one without an entry gets the label
    // colour (on cells: the palette's Text) and the control background.
    QColor colorForLevel(std::string_view level, const QPalette& palette,
                         ColorSurface surface = ColorSurface::Cell) const;
    QColor bgColorForLevel(std::string_view level, const QPalette& palette) const;
    bool isBold(std::string_view level) const;

    const QFont& logFont() const { return logFont_; }
    // The bold variant of the log font for a bold level.
    const QFont& fontForLevel(std::string_view level) const;

private:
    // One slot per byte value: 0 means no entry, n the colour at index n - 1.
    struct LetterIndex {
        std::array<std::uint16_t, 256> slot{};
        std::vector<ThemeColor> colors;

        void rebuild(const ColorTable& table);
        const ThemeColor* find(std::string_view level) const;
    };

    void rebuildBoldIndex();

    ColorTable textColors_;
    ColorTable bgColors_;
    BoldTable boldFlags_;
    LetterIndex textIndex_;
    LetterIndex bgIndex_;
    std::array<bool, 256> boldByLetter_{};
    QFont logFont_;
    QFont boldLogFont_;
};

} // namespace driftwell::ui
