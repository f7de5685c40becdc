/*
 * Keeps the text colour, background colour and bold flag of each log level, together with the log
 * font and its bold twin, and answers look-ups by a level's first character. The tables keyed by
 * letter are what gets loaded and saved; look-ups read arrays derived from them instead. Every
 * change therefore goes through a setter, which rebuilds the matching array. Loading lays stored
 * values over the defaults, and a level without an entry gets a system colour and the regular
 * font.
 */
#include "ui/level_appearance.h"

#include "store/settings_keys.h"
#include "ui/system_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace driftwell::ui {

namespace {

// The level must not be empty; callers check that first. The cast matters where char is signed:
// byte 0xE9 would otherwise be -23 instead of 233 and index outside the array.
std::size_t letterIndex(std::string_view level) {
    return static_cast<unsigned char>(level.front());
}

// A stored colour: its settings text, kept as a text or as the bytes of a blob.
std::optional<ThemeColor> decodeColor(const std::optional<store::SettingsValue>& value) {
    // An unset value and one of another type both give nothing, which makes loadLevelColors keep
    // its default.
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        return ThemeColor::fromSettingsText(*text);
    }
    if (const auto* blob = std::get_if<store::SettingsBlob>(&*value)) {
        const std::string text(blob->begin(), blob->end());
        return ThemeColor::fromSettingsText(text);
    }
    return std::nullopt;
}

bool fontFamilyInstalled(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The full name of a font: its family, then its style unless that is the plain one
// ("DejaVu Sans Mono", "DejaVu Sans Oblique").
QString fullFontName(const QFont& font) {
    // A font carrying any style name is not plain, even if that name is "Book", so the name is
    // written out and can be matched again on loading.
    const bool plain =
        font.styleName().isEmpty() && !font.italic() && font.weight() == QFont::Normal;
    // Without a style name the database words the weight and slant, so a bold "DejaVu Sans"
    // becomes "DejaVu Sans Bold".
    const QString style =
        font.styleName().isEmpty() ? QFontDatabase::styleString(font) : font.styleName();
    return plain || style.isEmpty() ? font.family() : font.family() + QLatin1Char(' ') + style;
}

// The installed font of a full name: a family, or a family and one of its styles.
std::optional<QFont> fontOfFullName(const QString& name) {
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // The whole name is tried as a family first, so "DejaVu Sans Mono" is not taken for "DejaVu
    // Sans" with a style "Mono".
    if (fontFamilyInstalled(name)) {
        return QFont(name);
    }
    const QStringList families = QFontDatabase::families();
    QString best;
    for (const QString& family : families) {
        // The longest matching family wins: "DejaVu Sans Mono Bold" begins with both "DejaVu Sans"
        // and "DejaVu Sans Mono", and only the longer leaves a real style. The size test requires
        // at least one character after the space.
        if (family.size() > best.size() && name.size() > family.size() + 1 &&
            name.startsWith(family + QLatin1Char(' '), Qt::CaseInsensitive)) {
            best = family;
        }
    }
    if (best.isEmpty()) {
        return std::nullopt;
    }
    // Skips the family and the space: for "DejaVu Sans Mono Bold" that is 16 + 1 characters,
    // leaving "Bold".
    const QString wanted = name.mid(best.size() + 1);
    for (const QString& style : QFontDatabase::styles(best)) {
        if (style.compare(wanted, Qt::CaseInsensitive) == 0) {
            // The database's font of that style has its weight and slant set as well.
            return QFontDatabase::font(best, style, store::kDefaultLogFontSize);
        }
    }
    return std::nullopt;
}

// The desktop's fixed font may be set bold or slanted; with a bold base, levels flagged bold would
// not stand out.
QFont monospacedSystemFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

} // namespace

// Slots hold a colour's position plus one, so 0 can mean no colour. Clearing the colours
// invalidates pointers that find returned earlier.
void LevelAppearance::LetterIndex::rebuild(const ColorTable& table) {
    slot.fill(0);
    colors.clear();
    for (const auto& [letter, color] : table) {
        // Look-ups go by one character, so only one-character keys can ever match.
        if (letter.size() == 1) {
            colors.push_back(color);
            // Taken after the push, so the first colour gets slot 1. One-character keys are unique
            // in the table, so the count stays within 256 and fits 16 bits.
            slot[letterIndex(letter)] = static_cast<std::uint16_t>(colors.size());
        }
    }
}

// Only the first character counts, and case matters: "Error" finds the entry of "E", "error" does
// not.
const ThemeColor* LevelAppearance::LetterIndex::find(std::string_view level) const {
    if (level.empty()) {
        return nullptr;
    }
    const std::uint16_t n = slot[letterIndex(level)];
    return n == 0 ? nullptr : &colors[n - 1u];
}

// Gives usable colours and a font before anything is loaded. The size is set before setLogFont,
// because that call copies the font into the bold one.
LevelAppearance::LevelAppearance() {
    setLevelTextColors(defaultTextColors());
    setLevelBgColors(defaultBgColors());
    QFont font = monospacedSystemFont();
    setFontPoints(font, store::kDefaultLogFontSize);
    setLogFont(font);
}

LevelAppearance::ColorTable LevelAppearance::defaultTextColors() {
    return {
        {"E", SystemColor::SystemRed},    {"F", SystemColor::SystemRed},
        {"W", SystemColor::SystemOrange}, {"I", ThemeColor::srgb(0, 0.6, 0)},
        {"D", SystemColor::Label},        {"V", SystemColor::SecondaryLabel},
    };
}

LevelAppearance::ColorTable LevelAppearance::defaultBgColors() {
    return {
        {"E", ThemeColor::srgb(1.0, 0.9, 0.9)},   {"F", ThemeColor::srgb(1.0, 0.9, 0.9)},
        {"W", ThemeColor::srgb(1.0, 0.96, 0.88)}, {"I", SystemColor::ControlBackground},
        {"D", SystemColor::ControlBackground},    {"V", ThemeColor::srgb(0.96, 0.96, 0.96)},
    };
}

// Starts from the defaults, not from the present colours, so a level whose setting is gone returns
// to its default. Entries for letters outside kLevelKeyOrder that were set earlier are dropped.
void LevelAppearance::loadLevelColors(const store::SettingsStore& store) {
    ColorTable text = defaultTextColors();
    ColorTable background = defaultBgColors();
    BoldTable bold;
    for (const std::string_view letter : store::kLevelKeyOrder) {
        const std::string key(letter);
        if (auto color = decodeColor(store.objectForKey(store::levelTextColorKey(letter)))) {
            text[key] = *color;
        }
        if (auto color = decodeColor(store.objectForKey(store::levelBackgroundColorKey(letter)))) {
            background[key] = *color;
        }
        // A stored false is kept as an entry, so saving writes it again; a level with no stored
        // flag gets no entry and is not bold.
        if (const auto flag = store::readLevelBold(store, letter)) {
            bold[key] = *flag;
        }
    }
    setLevelTextColors(std::move(text));
    setLevelBgColors(std::move(background));
    setLevelBoldFlags(std::move(bold));
}

// A level missing from a table leaves its stored setting untouched. The flush comes last, after
// all values are set, and its result is what the caller gets.
bool LevelAppearance::saveLevelColors(store::SettingsStore& store, std::string* error) const {
    for (const std::string_view letter : store::kLevelKeyOrder) {
        if (const auto it = textColors_.find(letter); it != textColors_.end()) {
            store.setString(store::levelTextColorKey(letter), it->second.settingsText());
        }
        if (const auto it = bgColors_.find(letter); it != bgColors_.end()) {
            store.setString(store::levelBackgroundColorKey(letter), it->second.settingsText());
        }
    }
    for (const std::string_view letter : store::kLevelKeyOrder) {
        if (const auto it = boldFlags_.find(letter); it != boldFlags_.end()) {
            store::writeLevelBold(store, letter, it->second);
        }
    }
    return store.flush(error);
}

// An empty or unknown font name falls back to the system's fixed font but keeps the stored size,
// which also replaces the size fontOfFullName asked for.
void LevelAppearance::loadLogFont(const store::SettingsStore& store) {
    const float size = store::readLogFontSize(store);
    const std::optional<QFont> stored =
        fontOfFullName(QString::fromStdString(store::readLogFontName(store)));
    QFont font = stored ? *stored : monospacedSystemFont();
    setFontPoints(font, size);
    setLogFont(font);
}

// Stores the name in the family-and-style form that fontOfFullName takes apart on loading.
void LevelAppearance::saveLogFont(store::SettingsStore& store) const {
    store::writeLogFont(store, fullFontName(logFont_).toStdString(),
                        static_cast<float>(fontPoints(logFont_)));
}

// The index holds copies of the colours, so a table changed without the rebuild would not show in
// look-ups.
void LevelAppearance::setLevelTextColors(ColorTable colors) {
    textColors_ = std::move(colors);
    textIndex_.rebuild(textColors_);
}

void LevelAppearance::setLevelBgColors(ColorTable colors) {
    bgColors_ = std::move(colors);
    bgIndex_.rebuild(bgColors_);
}

void LevelAppearance::setLevelBoldFlags(BoldTable flags) {
    boldFlags_ = std::move(flags);
    rebuildBoldIndex();
}

// Adds the letter or replaces its colour. A key longer than one character is stored, but no
// look-up finds it.
void LevelAppearance::setLevelTextColor(std::string_view letter, ThemeColor color) {
    textColors_.insert_or_assign(std::string(letter), color);
    textIndex_.rebuild(textColors_);
}

void LevelAppearance::setLevelBgColor(std::string_view letter, ThemeColor color) {
    bgColors_.insert_or_assign(std::string(letter), color);
    bgIndex_.rebuild(bgColors_);
}

void LevelAppearance::setLevelBold(std::string_view letter, bool bold) {
    boldFlags_.insert_or_assign(std::string(letter), bold);
    rebuildBoldIndex();
}

void LevelAppearance::setLogFont(const QFont& font) {
    logFont_ = font;
    boldLogFont_ = font;
    // A style name would win over the weight: keep its slant and make it bold.
    if (!font.styleName().isEmpty()) {
        // Asks for the slant of the font actually matched, since a style name such as "Oblique"
        // need not set the font's own italic flag.
        boldLogFont_.setItalic(QFontInfo(font).italic());
        boldLogFont_.setStyleName(QString());
    }
    boldLogFont_.setBold(true);
}

void LevelAppearance::rebuildBoldIndex() {
    // Clears everything first, so a letter no longer in the table stops being bold.
    boldByLetter_.fill(false);
    for (const auto& [letter, bold] : boldFlags_) {
        if (letter.size() == 1) {
            boldByLetter_[letterIndex(letter)] = bold;
        }
    }
}

QColor LevelAppearance::colorForLevel(std::string_view level, const QPalette& palette,
                                      ColorSurface surface) const {
    const ThemeColor* color = textIndex_.find(level);
    return (color != nullptr ? *color : ThemeColor(SystemColor::Label)).resolve(palette, surface);
}

QColor LevelAppearance::bgColorForLevel(std::string_view level, const QPalette& palette) const {
    const ThemeColor* color = bgIndex_.find(level);
    return (color != nullptr ? *color : ThemeColor(SystemColor::ControlBackground))
        .resolve(palette, ColorSurface::Cell);
}

bool LevelAppearance::isBold(std::string_view level) const {
    // The emptiness test must stay first, as letterIndex reads the first character.
    return !level.empty() && boldByLetter_[letterIndex(level)];
}

// Picks one of two prepared fonts, so none is built per call. The reference is to a member, and a
// later setLogFont changes what it shows.
const QFont& LevelAppearance::fontForLevel(std::string_view level) const {
    return isBold(level) ? boldLogFont_ : logFont_;
}

} // namespace driftwell::ui
