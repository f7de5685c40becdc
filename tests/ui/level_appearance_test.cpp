/*
 * Checks how text colours, background colours, bold flags and the log font get from a settings
 * store into a LevelAppearance, how they are looked up by level, and how they are written back.
 * The tests put values in through setters or raw settings keys, then compare both the stored
 * tables and the resolved QColor or QFont. Colours are resolved against a palette built here, so
 * the desktop theme does not decide the result. Font checks depend on what is installed, so they
 * search the font database and skip, or check less, when nothing fits. The save tests go first
 * through memory and then through a real file, which is read back.
 */
#include "ui/level_appearance.h"

#include "store/settings_keys.h"
#include "support/temp_dir.h"
#include "ui/qt_settings_store.h"
#include "ui/system_font.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace driftwell::ui {
namespace {

using store::InMemorySettingsStore;

// Window text (0) and cell text (20) differ, so a comparison tells which of the two roles a label
// colour was resolved from. Window (236) and Base (255) do the same for backgrounds.
QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Text, QColor(20, 20, 20));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    return palette;
}

// Goes through ThemeColor's own conversion, so a component such as 0.9 is rounded to a QColor just
// as in the values it is compared with. The palette can be a default one because an sRGB colour
// does not depend on it.
QColor rgbF(double r, double g, double b) {
    return ThemeColor::srgb(r, g, b).resolve(QPalette());
}

// Asked of the font database at run time, because the family differs from one machine to the next.
QString fixedFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// An installed family other than the monospaced system font, or an empty text.
QString otherInstalledFamily() {
    for (const QString& family : QFontDatabase::families()) {
        if (family.compare(fixedFamily(), Qt::CaseInsensitive) != 0) {
            return family;
        }
    }
    // Callers must test for the empty text: it is the answer on a machine that has only the fixed
    // font.
    return {};
}

TEST(LevelAppearance, EmptyStoreGivesTheDefaults) {
    InMemorySettingsStore store;
    LevelAppearance appearance;
    appearance.loadLevelColors(store);
    appearance.loadLogFont(store);
    const QPalette palette = lightPalette();

    // Expected colours are held resolved, so named and sRGB defaults are compared in the same way.
    struct Case {
        const char* level;
        QColor text;
        QColor background;
    };
    const Case cases[] = {
        {"E", QColor(0xFF, 0x3B, 0x30), rgbF(1.0, 0.9, 0.9)},
        {"F", QColor(0xFF, 0x3B, 0x30), rgbF(1.0, 0.9, 0.9)},
        {"W", QColor(0xFF, 0x95, 0x00), rgbF(1.0, 0.96, 0.88)},
        {"I", rgbF(0, 0.6, 0), QColor(255, 255, 255)},
        {"D", QColor(20, 20, 20), QColor(255, 255, 255)},
        {"V", ThemeColor(SystemColor::SecondaryLabel).resolve(palette, ColorSurface::Cell),
         rgbF(0.96, 0.96, 0.96)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // No surface is passed, so the cell surface applies: D must give the palette's Text (20),
        // not its WindowText (0).
        EXPECT_EQ(appearance.colorForLevel(c.level, palette), c.text);
        EXPECT_EQ(appearance.bgColorForLevel(c.level, palette), c.background);
        EXPECT_FALSE(appearance.isBold(c.level));
    }
    EXPECT_EQ(appearance.levelTextColors(), LevelAppearance::defaultTextColors());
    EXPECT_EQ(appearance.levelBgColors(), LevelAppearance::defaultBgColors());
    // The table holds only levels that were given a flag, so the defaults are an empty table and
    // not six false entries. isBold answers false for a level that is missing.
    EXPECT_TRUE(appearance.levelBoldFlags().empty());
    // The named defaults stay named, so they follow a dark palette too.
    EXPECT_EQ(appearance.levelTextColors().at("W"), ThemeColor(SystemColor::SystemOrange));
    EXPECT_EQ(appearance.levelBgColors().at("I"), ThemeColor(SystemColor::ControlBackground));

    EXPECT_EQ(appearance.logFont().family(), fixedFamily());
    EXPECT_DOUBLE_EQ(fontPoints(appearance.logFont()), 11.0);
    EXPECT_FALSE(appearance.logFont().bold());
    EXPECT_FALSE(appearance.logFont().italic());
}

// Nothing is loaded here: a newly built appearance must already hold the default tables.
TEST(LevelAppearance, LooksUpByTheFirstCharacterWithLabelAndControlBackgroundFallbacks) {
    LevelAppearance appearance;
    const QPalette palette = lightPalette();
    // An empty level, an unknown one, the wrong case, a byte above ASCII and a control character.
    // Where char is signed, "\xff" is a negative number, so a table indexed by the raw char would
    // be read out of bounds.
    for (const char* level : {"", "X", "e", "\xff", "\x01"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(appearance.colorForLevel(level, palette), QColor(20, 20, 20));
        EXPECT_EQ(appearance.colorForLevel(level, palette, ColorSurface::Window), QColor(0, 0, 0));
        EXPECT_EQ(appearance.bgColorForLevel(level, palette), QColor(255, 255, 255));
        EXPECT_FALSE(appearance.isBold(level));
        // Compares addresses: a level that is not bold gets the log font object itself, not an
        // equal copy.
        EXPECT_EQ(&appearance.fontForLevel(level), &appearance.logFont());
    }
    // Only the W counts, so the whole word gives the same orange as "W".
    EXPECT_EQ(appearance.colorForLevel("Warning", palette), QColor(0xFF, 0x95, 0x00));

    // The fast look-up follows every change of the tables.
    auto text = LevelAppearance::defaultTextColors();
    // A level taken out of the table falls to the label colour (20), not back to its default
    // orange. Adding X shows that the table also takes letters that have no default.
    text.erase("W");
    text["X"] = ThemeColor::srgb(0, 0, 1);
    appearance.setLevelTextColors(text);
    EXPECT_EQ(appearance.colorForLevel("W", palette), QColor(20, 20, 20));
    EXPECT_EQ(appearance.colorForLevel("X", palette), QColor(0, 0, 255));
    appearance.setLevelBgColor("E", SystemColor::WindowBackground);
    // WindowBackground resolves to the palette's Window role, hence 236 and not the 255 of Base.
    EXPECT_EQ(appearance.bgColorForLevel("E", palette), QColor(236, 236, 236));
    appearance.setLevelTextColor("D", ThemeColor::srgb(1, 0, 1));
    EXPECT_EQ(appearance.colorForLevel("D", palette), QColor(255, 0, 255));
    appearance.setLevelBold("I", true);
    EXPECT_TRUE(appearance.isBold("I"));
    EXPECT_TRUE(appearance.fontForLevel("I").bold());
    EXPECT_EQ(appearance.fontForLevel("I").family(), appearance.logFont().family());
    appearance.setLevelBoldFlags({{"I", false}});
    EXPECT_FALSE(appearance.isBold("I"));
    EXPECT_FALSE(appearance.fontForLevel("I").bold());
}

TEST(LevelAppearance, StoredValuesReplaceOnlyTheirLevel) {
    InMemorySettingsStore store;
    // The text form is red, green, blue and alpha from 0 to 1, so this is opaque blue and equals
    // srgb(0, 0, 1) below.
    store.setString(store::levelTextColorKey("W"), "srgb:0 0 1 1");
    const std::string label = "system:label";
    // The same kind of colour text, but stored as bytes: the loader has to accept both forms.
    store.setData(store::levelBackgroundColorKey("E"), {label.begin(), label.end()});
    store::writeLevelBold(store, "E", true);
    store::writeLevelBold(store, "W", false);
    store.setString(store::levelBoldKey("D"), "true"); // as a reloaded file gives it back
    LevelAppearance appearance;
    appearance.loadLevelColors(store);

    auto expectedText = LevelAppearance::defaultTextColors();
    expectedText["W"] = ThemeColor::srgb(0, 0, 1);
    EXPECT_EQ(appearance.levelTextColors(), expectedText);
    auto expectedBg = LevelAppearance::defaultBgColors();
    expectedBg["E"] = SystemColor::Label;
    EXPECT_EQ(appearance.levelBgColors(), expectedBg);
    // W is in the table with false because false was stored for it, while F is absent because
    // nothing was. isBold gives false for both, so only the table shows the difference.
    EXPECT_EQ(appearance.levelBoldFlags(),
              (LevelAppearance::BoldTable{{"D", true}, {"E", true}, {"W", false}}));
    EXPECT_TRUE(appearance.isBold("E"));
    EXPECT_FALSE(appearance.isBold("W"));
    EXPECT_FALSE(appearance.isBold("F"));
    EXPECT_TRUE(appearance.fontForLevel("E").bold());
    EXPECT_FALSE(appearance.fontForLevel("W").bold());
}

TEST(LevelAppearance, UndecodableColoursKeepTheDefault) {
    const std::string garbage = "\xff\x00garbage";
    // Covers text that is no colour, a well-formed colour whose red of 2 is outside 0 to 1,
    // undecodable bytes, and values of other types. The array holds a text that would decode on
    // its own, so it is the container that must be refused.
    const store::SettingsValue values[] = {
        std::string("garbage"),
        std::string("srgb:2 0 0 1"),
        std::string(""),
        store::SettingsBlob(garbage.begin(), garbage.end()),
        store::SettingsBlob{},
        std::int64_t{5},
        true,
        store::SettingsArray{std::string("system:label")},
    };
    for (const auto& value : values) {
        InMemorySettingsStore store;
        store.setObject(store::levelTextColorKey("E"), value);
        store.setObject(store::levelBackgroundColorKey("E"), value);
        LevelAppearance appearance;
        appearance.setLevelTextColors({}); // load must start from the defaults again
        appearance.loadLevelColors(store);
        EXPECT_EQ(appearance.levelTextColors(), LevelAppearance::defaultTextColors());
        EXPECT_EQ(appearance.levelBgColors(), LevelAppearance::defaultBgColors());
    }
}

TEST(LevelAppearance, FontFollowsTheSizeAndNameRules) {
    {
        InMemorySettingsStore store;
        // A size of 6 is refused and gives the default 11; it is not raised to some minimum. The 9
        // used further down is accepted.
        store.setFloat(store::kLogFontSizeKey, 6.0f);
        LevelAppearance appearance;
        appearance.loadLogFont(store);
        EXPECT_DOUBLE_EQ(fontPoints(appearance.logFont()), 11.0);
        EXPECT_EQ(appearance.logFont().family(), fixedFamily());
    }
    {
        InMemorySettingsStore store;
        store.setString(store::kLogFontNameKey, "No Such Font Family Anywhere");
        // Name and size are judged separately: the unknown family falls back to the fixed font,
        // but 14.5 still applies.
        store.setFloat(store::kLogFontSizeKey, 14.5f);
        LevelAppearance appearance;
        appearance.loadLogFont(store);
        EXPECT_EQ(appearance.logFont().family(), fixedFamily());
        EXPECT_DOUBLE_EQ(fontPoints(appearance.logFont()), 14.5);
        EXPECT_DOUBLE_EQ(fontPoints(appearance.fontForLevel("E")), 14.5);
    }
    const QString installed = otherInstalledFamily();
    if (installed.isEmpty()) {
        // Ends the test here, so only the checks below need a second family; the two blocks above
        // have already run.
        GTEST_SKIP() << "only the monospaced system font is installed";
    }
    InMemorySettingsStore store;
    store.setString(store::kLogFontNameKey, installed.toStdString());
    store.setFloat(store::kLogFontSizeKey, 9.0f);
    LevelAppearance appearance;
    // Set before the font is loaded, so the bold font for W has to be renewed by the load and not
    // just made for the first time.
    appearance.setLevelBold("W", true);
    appearance.loadLogFont(store);
    EXPECT_EQ(appearance.logFont().family(), installed);
    EXPECT_DOUBLE_EQ(fontPoints(appearance.logFont()), 9.0);
    // The cached bold variant follows the new font.
    EXPECT_EQ(appearance.fontForLevel("W").family(), installed);
    EXPECT_TRUE(appearance.fontForLevel("W").bold());
}

TEST(LevelAppearance, AFontWithAStyleComesBackWithIt) {
    // An installed family with a slanted style, as a user may pick in the font dialog.
    QString family;
    QString style;
    for (const QString& candidate : QFontDatabase::families()) {
        for (const QString& s : QFontDatabase::styles(candidate)) {
            // The weight limit keeps out styles that are bold already; with one of those, the bold
            // check on the variant below would prove nothing.
            if (QFontDatabase::italic(candidate, s) &&
                QFontDatabase::weight(candidate, s) <= QFont::Normal) {
                family = candidate;
                style = s;
                break;
            }
        }
        // The inner break leaves only the loop over styles; this one stops the search through the
        // families.
        if (!family.isEmpty()) {
            break;
        }
    }
    if (family.isEmpty()) {
        GTEST_SKIP() << "no installed font has a slanted style";
    }
    QFont picked = QFontDatabase::font(family, style, 12);
    setFontPoints(picked, 12);
    LevelAppearance saved;
    saved.setLogFont(picked);
    InMemorySettingsStore store;
    saved.saveLogFont(store);
    // Family and style share one string: family "Some Sans" with style "Oblique" is stored as
    // "Some Sans Oblique", and loading has to find both parts again.
    EXPECT_EQ(store::readLogFontName(store), (family + " " + style).toStdString());

    LevelAppearance loaded;
    loaded.setLevelBold("E", true);
    loaded.loadLogFont(store);
    // QFontInfo describes the font that was really matched, whereas QFont only repeats what was
    // asked for.
    EXPECT_EQ(QFontInfo(loaded.logFont()).family(), QFontInfo(picked).family());
    EXPECT_TRUE(QFontInfo(loaded.logFont()).italic());
    EXPECT_DOUBLE_EQ(fontPoints(loaded.logFont()), 12);
    // Its bold variant keeps the slant.
    EXPECT_TRUE(QFontInfo(loaded.fontForLevel("E")).bold());
    EXPECT_TRUE(QFontInfo(loaded.fontForLevel("E")).italic());

    // A plain font is stored by its family alone; a style the family lacks falls back.
    LevelAppearance plain;
    plain.saveLogFont(store);
    EXPECT_EQ(store::readLogFontName(store), plain.logFont().family().toStdString());
    store.setString(store::kLogFontNameKey, (family + " No Such Style").toStdString());
    // loaded still holds the slanted font from above, so the fixed family shows that a name that
    // cannot be resolved replaces the old font and does not leave it in place.
    loaded.loadLogFont(store);
    EXPECT_EQ(loaded.logFont().family(), fixedFamily());
}

TEST(LevelAppearance, SavingFlushesAndWritesOnlyTheLevelsThatHaveValues) {
    InMemorySettingsStore store;
    LevelAppearance appearance;
    // An explicit false is a value and gets written; E, which never had a flag, must leave no key
    // behind.
    appearance.setLevelBold("W", false);
    auto text = LevelAppearance::defaultTextColors();
    text.erase("V");
    appearance.setLevelTextColors(text);
    std::string error;
    EXPECT_TRUE(appearance.saveLevelColors(store, &error)) << error;
    // All the colour and bold keys go out with a single flush. The count runs on, so the font save
    // below brings it to 2.
    EXPECT_EQ(store.flushCount(), 1);
    // A named colour is saved by its name, not as the orange it resolves to, so it stays a named
    // colour after loading.
    EXPECT_EQ(store.stringForKey(store::levelTextColorKey("W")), "system:systemOrange");
    EXPECT_EQ(store.stringForKey(store::levelBackgroundColorKey("W")), "srgb:1 0.96 0.88 1");
    EXPECT_FALSE(store.objectForKey(store::levelTextColorKey("V")).has_value());
    EXPECT_TRUE(store.objectForKey(store::levelBackgroundColorKey("V")).has_value());
    EXPECT_EQ(store::readLevelBold(store, "W"), std::optional<bool>(false));
    EXPECT_FALSE(store::readLevelBold(store, "E").has_value());

    appearance.saveLogFont(store);
    EXPECT_EQ(store.flushCount(), 2);
    EXPECT_EQ(store::readLogFontName(store), appearance.logFont().family().toStdString());
    EXPECT_EQ(store::readLogFontSize(store), 11.0f);

    // A store that cannot be written reports it.
    support::TempDir dir;
    // A directory sits where the settings file should go, so writing fails whatever rights the
    // test runs with.
    std::filesystem::create_directory(dir.filePath("taken.conf"));
    QtSettingsStore unwritable(dir.filePath("taken.conf"));
    EXPECT_FALSE(appearance.saveLevelColors(unwritable, &error));
    EXPECT_FALSE(error.empty());
}

TEST(LevelAppearance, SaveThenLoadRoundTripsThroughTheSettingsFile) {
    support::TempDir dir;
    const std::string path = dir.filePath("settings.conf");
    LevelAppearance saved;
    saved.setLevelTextColor("W", ThemeColor::srgb(0.1, 0.2, 0.3, 0.5));
    saved.setLevelBgColor("E", SystemColor::SelectedContentBackground);
    // Channels such as 200/255 have no short decimal form, so the stored text must keep enough
    // digits for the loaded colour to compare equal.
    saved.setLevelTextColor("I", ThemeColor::fromQColor(QColor(12, 200, 99)));
    // Every level has a flag, most of them false: each false must come back as a stored false and
    // not as a missing entry.
    saved.setLevelBoldFlags(
        {{"E", true}, {"F", true}, {"W", false}, {"I", false}, {"D", false}, {"V", false}});
    const QString installed = otherInstalledFamily();
    QFont font = installed.isEmpty() ? saved.logFont() : QFont(installed);
    setFontPoints(font, 13.5);
    saved.setLogFont(font);
    {
        // The store is destroyed before the file is copied and opened again, so everything it
        // holds has been written by then.
        QtSettingsStore store(path);
        ASSERT_TRUE(saved.saveLevelColors(store));
        saved.saveLogFont(store);
    }
    // A copy makes Qt parse the file afresh, with the value types lost.
    std::filesystem::copy_file(path, dir.filePath("copy.conf"));
    for (const std::string& file : {path, dir.filePath("copy.conf")}) {
        SCOPED_TRACE(file);
        QtSettingsStore store(file);
        LevelAppearance loaded;
        loaded.loadLevelColors(store);
        loaded.loadLogFont(store);
        EXPECT_EQ(loaded.levelTextColors(), saved.levelTextColors());
        EXPECT_EQ(loaded.levelBgColors(), saved.levelBgColors());
        EXPECT_EQ(loaded.levelBoldFlags(), saved.levelBoldFlags());
        EXPECT_TRUE(loaded.isBold("F"));
        EXPECT_FALSE(loaded.isBold("W"));
        EXPECT_DOUBLE_EQ(fontPoints(loaded.logFont()), 13.5);
        if (!installed.isEmpty()) {
            EXPECT_EQ(loaded.logFont().family(), installed);
        }
    }
}

} // namespace
} // namespace driftwell::ui
