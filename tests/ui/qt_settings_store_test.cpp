/*
 * Checks that settings written through a Qt-backed store come back with the same value and kind.
 * Most tests write with one store and then read through the pair that reopened() returns, because
 * a store that still holds its values in memory says little about the text on disk. The file keeps
 * no type for values such as booleans, so the typed reads have to recover it, while texts and
 * arrays must keep their kind even in objectForKey. Further tests put the program's own read and
 * write functions on top, feed in text written by hand, provoke a failing flush and use the
 * default location.
 */
#include "ui/qt_settings_store.h"

#include "store/settings_keys.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace driftwell::ui {
namespace {

using store::SettingsArray;
using store::SettingsBlob;
using store::SettingsValue;

// A store written and flushed, then two readers: another store on the same file, and one on a
// copy of the file, which Qt has to parse afresh (its own file cache cannot serve it).
class QtSettingsStoreTest : public testing::Test {
protected:
    std::string path() const { return dir_.filePath("settings.conf"); }

    // Needs a settings file on disk, as copy_file throws when its source is missing, so a writer
    // must have flushed or been destroyed before. Overwriting lets one test call this twice.
    std::vector<std::unique_ptr<QtSettingsStore>> reopened() {
        std::filesystem::copy_file(path(), dir_.filePath("copy.conf"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::unique_ptr<QtSettingsStore>> stores;
        stores.push_back(std::make_unique<QtSettingsStore>(path()));
        // Comes last, so that reopened().back() is the reader that had to parse the text.
        stores.push_back(std::make_unique<QtSettingsStore>(dir_.filePath("copy.conf")));
        return stores;
    }

    // GoogleTest builds a new fixture for each test, so every test starts in its own directory
    // without settings from another.
    support::TempDir dir_;
};

TEST_F(QtSettingsStoreTest, ScalarsSurviveTheFile) {
    // Zero bytes at both ends and in the middle would cut the data short if it were handled as a C
    // string; 255 is not valid UTF-8, and the backslash and newline need escaping in an INI file.
    const SettingsBlob blob = {0, 1, 0, 255, '\\', '\n', 0};
    {
        QtSettingsStore writer(path());
        writer.setInteger("Zero", 0);
        writer.setInteger("Negative", -42);
        // 9223372036854775807 has no exact double, so a detour through floating point would round
        // it up to 9223372036854775808 and fail the check below.
        writer.setInteger("Largest", std::numeric_limits<std::int64_t>::max());
        writer.setBool("False", false);
        writer.setBool("True", true);
        writer.setFloat("Float", 11.5f);
        // This value has an exact double but needs more digits than a float holds, so it shows
        // whether the full precision is written.
        writer.setDouble("Double", 1734567890.125);
        writer.setData("Blob", blob);
        writer.setData("EmptyBlob", {});
        std::string error;
        ASSERT_TRUE(writer.flush(&error)) << error;
        // Before any reload the values keep their types.
        EXPECT_TRUE(std::holds_alternative<bool>(*writer.objectForKey("False")));
    }
    for (const auto& reader : reopened()) {
        SCOPED_TRACE(reader->filePath());
        // Zero, false and an empty blob are easily confused with an absent key, so presence is
        // checked apart from the values.
        for (const char* key : {"Zero", "False", "EmptyBlob"}) {
            EXPECT_TRUE(reader->objectForKey(key).has_value()) << key;
        }
        EXPECT_FALSE(reader->objectForKey("Missing").has_value());
        EXPECT_EQ(reader->integerForKey("Zero"), 0);
        EXPECT_EQ(reader->integerForKey("Negative"), -42);
        EXPECT_EQ(reader->integerForKey("Largest"), std::numeric_limits<std::int64_t>::max());
        EXPECT_FALSE(reader->boolForKey("False"));
        EXPECT_TRUE(reader->boolForKey("True"));
        EXPECT_EQ(reader->floatForKey("Float"), 11.5f);
        EXPECT_EQ(reader->doubleForKey("Double"), 1734567890.125);
        EXPECT_EQ(reader->dataForKey("Blob"), blob);
        EXPECT_TRUE(reader->dataForKey("EmptyBlob").empty());
    }
    // The fresh parse really lost the types, which the typed reads above made up for.
    EXPECT_EQ(reopened().back()->objectForKey("False"), SettingsValue(std::string("false")));
}

TEST_F(QtSettingsStoreTest, TextsComeBackExactly) {
    // Each text could be mistaken for something else in an INI file. Number-like texts must stay
    // texts, or "007" would lose its zeros. A leading @ marks typed values in QSettings and is
    // doubled to escape it, so both "@foo" and "@@bar" are tried. Commas separate list items, a
    // semicolon can start a comment, and outer blanks are dropped unless quoted.
    const std::vector<std::string> texts = {"123",
                                            "007",
                                            "-1.5e3",
                                            "true",
                                            "@foo",
                                            "@@bar",
                                            "@ByteArray(x)",
                                            "@Invalid()",
                                            "a, b",
                                            "x=y;z",
                                            " padded ",
                                            "",
                                            "Grüße ✓",
                                            "line1\nline2",
                                            "back\\slash",
                                            "\"quoted\"",
                                            "{{1, 2}, {3, 4}}"};
    {
        QtSettingsStore writer(path());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            writer.setString("Text" + std::to_string(i), texts[i]);
        }
        ASSERT_TRUE(writer.flush());
    }
    for (const auto& reader : reopened()) {
        SCOPED_TRACE(reader->filePath());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto value = reader->objectForKey("Text" + std::to_string(i));
            ASSERT_TRUE(value.has_value()) << texts[i];
            // Has to stop the test on failure, because std::get throws when the value holds
            // another kind, such as an array made from "a, b".
            ASSERT_TRUE(std::holds_alternative<std::string>(*value)) << texts[i];
            EXPECT_EQ(std::get<std::string>(*value), texts[i]);
        }
    }
}

TEST_F(QtSettingsStoreTest, ArraysOfAnyLengthStayArrays) {
    // Lengths 0 and 1 are the delicate ones: Qt's own list notation writes a single item like a
    // plain text and an empty list as @Invalid(). The last case puts a comma and a leading @
    // inside the elements.
    const std::vector<std::vector<std::string>> arrays = {{}, {"E"}, {"E", "W"}, {"a, b", "@x"}};
    {
        QtSettingsStore writer(path());
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            writer.setStringArray("Array" + std::to_string(i), arrays[i]);
        }
        ASSERT_TRUE(writer.flush());
    }
    for (const auto& reader : reopened()) {
        SCOPED_TRACE(reader->filePath());
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            const auto value = reader->objectForKey("Array" + std::to_string(i));
            ASSERT_TRUE(value.has_value()) << i;
            EXPECT_TRUE(std::holds_alternative<SettingsArray>(*value)) << i;
            EXPECT_EQ(reader->stringArrayForKey("Array" + std::to_string(i)), arrays[i]);
        }
    }
}

TEST_F(QtSettingsStoreTest, OverwritingAndRemovingReplaceEitherForm) {
    QtSettingsStore store(path());
    store.setStringArray("Key", {"E", "W", "I"});
    // Shrinks the array from three elements to one; "W" and "I" must not linger behind the new
    // "D".
    store.setStringArray("Key", {"D"});
    EXPECT_EQ(store.stringArrayForKey("Key"), std::vector<std::string>{"D"});
    // A text and an array stored under one key must not coexist: the later write wins in both
    // directions, first text over array, then array over text.
    store.setString("Key", "text");
    EXPECT_EQ(store.objectForKey("Key"), SettingsValue(std::string("text")));
    store.setStringArray("Key", {"V"});
    EXPECT_EQ(store.objectForKey("Key"), SettingsValue(SettingsArray{std::string("V")}));
    store.removeObjectForKey("Key");
    EXPECT_FALSE(store.objectForKey("Key").has_value());
    store.setInteger("Other", 3);
    store.removeObjectForKey("Other");
    store.removeObjectForKey("NeverThere");
    store.setString("Kept", "so that there is a file");
    ASSERT_TRUE(store.flush());
    for (const auto& reader : reopened()) {
        EXPECT_FALSE(reader->objectForKey("Key").has_value());
        EXPECT_FALSE(reader->objectForKey("Other").has_value());
        EXPECT_TRUE(reader->objectForKey("Kept").has_value());
    }
}

TEST_F(QtSettingsStoreTest, CoreReadersSeeStoredFalseAndZero) {
    {
        // There is no flush here, so the values have to reach the disk when the writer is
        // destroyed at the end of the block, before reopened() copies the file.
        QtSettingsStore writer(path());
        // False differs from the default, which is true as the end of this test shows, so a reader
        // that took a stored false for an absent key would be caught.
        store::writeToolbarIconMode(writer, false);
        store::writeMaxLogEntries(writer, 0);
        store::writeADBTransport(writer, 0);
        store::writeLevelBold(writer, "W", false);
        store::writeDisabledLogLevels(writer, {"E"});
        store::writeLogFont(writer, "", 6.0f);
        store::writeMainWindowFrameText(writer, "{{100, 200}, {1200, 700}}");
    }
    for (const auto& reader : reopened()) {
        SCOPED_TRACE(reader->filePath());
        EXPECT_FALSE(store::readToolbarIconMode(*reader));
        EXPECT_EQ(store::readMaxLogEntries(*reader), 0);
        EXPECT_EQ(store::readADBTransport(*reader), 0);
        EXPECT_EQ(store::readLevelBold(*reader, "W"), std::optional<bool>(false));
        // No value was written for "E", and the reader reports that as nullopt, distinct from the
        // false stored for "W".
        EXPECT_EQ(store::readLevelBold(*reader, "E"), std::nullopt);
        EXPECT_EQ(store::readDisabledLogLevels(*reader), std::set<std::string>{"E"});
        // The size written above was 6, yet 11 comes back: the reader replaces this size instead
        // of passing it on.
        EXPECT_EQ(store::readLogFontSize(*reader), 11.0f);
        EXPECT_EQ(store::readMainWindowFrameText(*reader),
                  std::optional<std::string>("{{100, 200}, {1200, 700}}"));
    }
    // Deleting the key brings the default back.
    QtSettingsStore store(path());
    store.removeObjectForKey(store::kToolbarIconModeKey);
    EXPECT_TRUE(store::readToolbarIconMode(store));
    // There is no file at this path, so the store is empty and the reader falls back to its
    // default.
    EXPECT_EQ(store::readMaxLogEntries(QtSettingsStore(dir_.filePath("empty.conf"))),
              store::kDefaultMaxLogEntries);
}

TEST_F(QtSettingsStoreTest, ReadsFilesWrittenByHand) {
    // Keys under [General] are top-level keys to QSettings. The other groups use its array layout,
    // with elements counted from 1 as 1\value and a separate size. Their sizes do not match their
    // elements: the first lacks element 2, the second claims 2000000000 elements but has one, and
    // the third has a negative size.
    dir_.writeFile("settings.conf", "[General]\n"
                                    "ToolbarIconMode=false\n"
                                    "MaxLogEntries=0\n"
                                    "LogFontSize=6\n"
                                    "NativeList=a, b\n"
                                    "NativeEmpty=@Invalid()\n"
                                    "Rect=@Rect(1 2 3 4)\n"
                                    "\n"
                                    "[DisabledLogLevels]\n"
                                    "1\\value=E\n"
                                    "3\\value=W\n"
                                    "size=3\n"
                                    "\n"
                                    "[Huge]\n"
                                    "1\\value=x\n"
                                    "size=2000000000\n"
                                    "\n"
                                    "[Broken]\n"
                                    "size=-4\n"
                                    "1\\value=y\n");
    QtSettingsStore store(path());
    EXPECT_FALSE(store::readToolbarIconMode(store));
    EXPECT_EQ(store::readMaxLogEntries(store), 0);
    EXPECT_EQ(store::readLogFontSize(store), 11.0f);
    // Missing element 2 is skipped, not read as an empty text.
    EXPECT_EQ(store.stringArrayForKey("DisabledLogLevels"), (std::vector<std::string>{"E", "W"}));
    // The claimed size does not show in the result, which holds just the element that is there.
    EXPECT_EQ(store.stringArrayForKey("Huge"), std::vector<std::string>{"x"});
    // With size -4 the key still counts as present, but as an empty array; the element "y" is
    // ignored.
    EXPECT_EQ(store.objectForKey("Broken"), SettingsValue(SettingsArray{}));
    // An unquoted comma makes a list in Qt's notation, so this reads as two elements without the
    // blank between them.
    EXPECT_EQ(store.stringArrayForKey("NativeList"), (std::vector<std::string>{"a", "b"}));
    // Unescaped, @Invalid() is read as an empty array, whereas the same characters stored with
    // setString come back as text.
    EXPECT_EQ(store.objectForKey("NativeEmpty"), SettingsValue(SettingsArray{}));
    // A type the program never writes is present but unreadable as text.
    ASSERT_TRUE(store.objectForKey("Rect").has_value());
    EXPECT_EQ(store.stringForKey("Rect"), "");
}

TEST_F(QtSettingsStoreTest, FlushReportsAFileThatCannotBeWritten) {
    // A directory where the file should be: not writable whoever runs the test.
    std::filesystem::create_directory(dir_.filePath("taken.conf"));
    // Opening the store and setting a value raise no error here; the problem is reported by flush.
    QtSettingsStore store(dir_.filePath("taken.conf"));
    store.setBool("Key", true);
    std::string error;
    EXPECT_FALSE(store.flush(&error));
    // The message has to contain the path, so that a reader of the error can tell which file is
    // meant.
    EXPECT_NE(error.find("taken.conf"), std::string::npos) << error;
    EXPECT_FALSE(store.flush()); // no error text wanted: no crash either
}

TEST(QtSettingsStoreDefault, UsesTheApplicationsFileInTheUserConfigPlace) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Must stop the test when the variable is unset, because building a std::string from a null
    // pointer is undefined.
    ASSERT_NE(configHome, nullptr); // set by the test main
    QtSettingsStore store;
    EXPECT_EQ(store.filePath(), std::string(configHome) + "/com.orvanta.logcat.conf");
    store.setString("DefaultStoreProbe", "yes");
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(QtSettingsStore(store.filePath()).stringForKey("DefaultStoreProbe"), "yes");
    // This store lies outside the per-test directory, so the probe key is removed again and the
    // removal flushed, leaving no trace for later runs or tests.
    store.removeObjectForKey("DefaultStoreProbe");
    EXPECT_TRUE(store.flush());
}

} // namespace
} // namespace driftwell::ui
