/*
 * Pins how settings are read from a store and what the writers put there. The reader tests are
 * mostly tables: a row may put one raw value under the key of a fresh in-memory store, and the
 * reader's result must equal the expected one. This way a row can hold a value of a type that the
 * key's own writer does not store. The writer tests go the other way: they call a writer, then
 * look at the raw value under the key, at what a reader makes of it, or at both. No store is
 * shared between tests, so their order does not matter.
 */
#include "store/settings_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace driftwell::store {
namespace {

// NaN makes every ordered comparison false, so a reader that only asked "is it below the minimum?"
// would let it through. The float tables use it to demand the default instead.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row: what the key holds (none = absent) and what the reader must give.
template <typename T> struct ReadCase {
    const char* label;
    std::optional<SettingsValue> stored;
    T expected;
};

// Callers name T themselves, because it cannot be deduced from a plain function or lambda passed
// as a std::function, nor from the nested braces of the rows.
template <typename T>
void checkReader(std::string_view key, const std::function<T(const SettingsStore&)>& reader,
                 std::initializer_list<ReadCase<T>> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(key) + ": " + c.label);
        // A new store for each row keeps a value from one row from standing in for an absent key
        // in the next.
        InMemorySettingsStore store;
        if (c.stored) {
            // setObject takes the value in whatever type the row holds, which is how blobs and
            // arrays get under number keys.
            store.setObject(key, *c.stored);
        }
        EXPECT_EQ(reader(store), c.expected);
    }
}

// Six letters times three families give 18 keys, checked for exact spelling and for order.
// Settings are found by these texts, so changing one would leave values stored under the old key
// unread.
TEST(SettingsKeys, LevelKeyFamiliesWalkTheLettersInOrder) {
    std::vector<std::string> keys;
    for (const auto letter : kLevelKeyOrder) {
        keys.push_back(levelTextColorKey(letter));
        keys.push_back(levelBackgroundColorKey(letter));
        keys.push_back(levelBoldKey(letter));
    }
    const std::vector<std::string> expected = {
        "LevelColor_text_E", "LevelColor_bg_E",   "LevelBold_E",       "LevelColor_text_F",
        "LevelColor_bg_F",   "LevelBold_F",       "LevelColor_text_W", "LevelColor_bg_W",
        "LevelBold_W",       "LevelColor_text_I", "LevelColor_bg_I",   "LevelBold_I",
        "LevelColor_text_D", "LevelColor_bg_D",   "LevelBold_D",       "LevelColor_text_V",
        "LevelColor_bg_V",   "LevelBold_V"};
    EXPECT_EQ(keys, expected);
}

TEST(SettingsKeys, IntegerKeys) {
    using I = std::int64_t;
    // The 500000 default applies to an absent key only. A value that is present but no number
    // converts to 0, and 0 means no limit, so the two cases differ widely.
    checkReader<I>(kMaxLogEntriesKey, readMaxLogEntries,
                   {{"absent", std::nullopt, 500000},
                    {"stored 0 means no limit", I{0}, 0},
                    {"stored value", I{10000}, 10000},
                    {"negative is not range-checked on reading", I{-3}, -3},
                    {"bool", true, 1},
                    {"numeric text", std::string("100000"), 100000},
                    {"double", 50000.9, 50000},
                    {"non-number present", SettingsBlob{1}, 0}});
    // Reading keeps numbers outside the range, such as 7 or -1, while writeADBTransport turns 3
    // and -1 into 0. Code that uses the read value has to cope with unknown numbers.
    checkReader<I>(kADBTransportKey, readADBTransport,
                   {{"absent is the adb tool", std::nullopt, 0},
                    {"stored 0", I{0}, 0},
                    {"usb", I{2}, 2},
                    {"out of range kept", I{7}, 7},
                    {"negative kept", I{-1}, -1},
                    {"numeric text", std::string("1"), 1},
                    {"wrong type", std::string("usb"), 0}});
    // The result is the reverse of the stored number: a stored 1 gives 0, and other values, an
    // absent key included, give 1. The conversion to an integer comes first, so true and the text
    // "1" also count as 1 and give 0.
    checkReader<I>(kLogModeKey, readManagerLogMode,
                   {{"absent is tail", std::nullopt, 1},
                    {"stored 0 is tail", I{0}, 1},
                    {"stored 1 is all", I{1}, 0},
                    {"any other value is tail", I{2}, 1},
                    {"negative is tail", I{-1}, 1},
                    {"bool true is all", true, 0},
                    {"numeric text", std::string("1"), 0},
                    {"wrong type", SettingsArray{}, 1}});
    // Two readers share this key. This one hands back the stored number unchanged, with 0 for an
    // absent key.
    checkReader<I>(
        kFromNowTailLinesKey, readFromNowTailLines,
        {{"absent", std::nullopt, 0}, {"raw", I{-5}, -5}, {"raw big", I{250000}, 250000}});
    // The second reader gives a usable line count: zero or less becomes 10, and more than 100000
    // becomes 100000. A stored 250000 therefore reads as 250000 above but as 100000 here, and -5
    // reads as 10.
    checkReader<I>(kFromNowTailLinesKey, readStreamTailLines,
                   {{"absent", std::nullopt, 10},
                    {"zero", I{0}, 10},
                    {"negative", I{-5}, 10},
                    {"one", I{1}, 1},
                    {"in range", I{250}, 250},
                    {"at the cap", I{100000}, 100000},
                    {"above the cap", I{250000}, 100000},
                    {"numeric text", std::string("500"), 500},
                    {"wrong type", SettingsBlob{}, 10}});
}

TEST(SettingsKeys, BooleanKeys) {
    // The default of true depends on the key being absent, not on the value being readable: an
    // array under the key converts to false and does not bring the default back.
    checkReader<bool>(kToolbarIconModeKey, readToolbarIconMode,
                      {{"absent shows symbols", std::nullopt, true},
                       {"stored false keeps text buttons", false, false},
                       {"stored true", true, true},
                       {"integer 0", std::int64_t{0}, false},
                       {"integer 2", std::int64_t{2}, true},
                       {"text NO", std::string("NO"), false},
                       {"text YES", std::string("YES"), true},
                       {"present but not a boolean", SettingsArray{}, false}});
    for (const auto letter : kLevelKeyOrder) {
        // The optional result keeps "no entry" apart from a stored false, which a plain bool could
        // not. The lambda binds the letter, since the table's reader takes just a store.
        checkReader<std::optional<bool>>(
            levelBoldKey(letter),
            [letter](const SettingsStore& s) { return readLevelBold(s, letter); },
            {{"absent: no bold entry", std::nullopt, std::nullopt},
             {"stored false", false, false},
             {"stored true", true, true},
             {"integer 0", std::int64_t{0}, false},
             {"text", std::string("true"), true}});
    }
}

TEST(SettingsKeys, FloatKeys) {
    // A size below 8 is replaced by the default and not raised to the minimum, so 7.99 gives 11
    // and not 8. The double 1e300 becomes infinity as a float, and that must give the default too,
    // although it is not below 8.
    checkReader<float>(kLogFontSizeKey, readLogFontSize,
                       {{"absent", std::nullopt, 11.0f},
                        {"zero", 0.0f, 11.0f},
                        {"below 8", 6.0f, 11.0f},
                        {"just below 8", 7.99f, 11.0f},
                        {"at 8", 8.0f, 8.0f},
                        {"stored size", 14.5f, 14.5f},
                        {"negative", -12.0f, 11.0f},
                        {"integer", std::int64_t{13}, 13.0f},
                        {"double", 12.0, 12.0f},
                        {"numeric text", std::string("9.5"), 9.5f},
                        {"not a number", kNaN, 11.0f},
                        {"beyond the float range", 1e300, 11.0f},
                        {"wrong type", std::string("large"), 11.0f}});
    // There is a lower bound but no upper one: 150 falls back to 1000, while 9000 is kept. A blob
    // converts to 0, which is under 200, so it ends at the default as well.
    checkReader<float>(kMessageColumnWidthKey, readMessageColumnWidth,
                       {{"absent", std::nullopt, 1000.0f},
                        {"zero", 0.0f, 1000.0f},
                        {"below 200", 150.0f, 1000.0f},
                        {"at 200", 200.0f, 200.0f},
                        {"unrounded", 1234.5f, 1234.5f},
                        {"beyond the slider is kept", 9000.0f, 9000.0f},
                        {"not a number", kNaN, 1000.0f},
                        {"wrong type", SettingsBlob{1}, 1000.0f}});
    checkReader<double>(kLastUpdateCheckDateKey, readLastUpdateCheckDate,
                        {{"absent", std::nullopt, 0.0},
                         {"stored", 1.7e9, 1.7e9},
                         {"integer", std::int64_t{1700000000}, 1.7e9}});
}

TEST(SettingsKeys, TextKeys) {
    using OptText = std::optional<std::string>;
    // The frame reader does not parse the text, so "garbage" comes back as it is. Only a missing
    // key or a value without a text form gives no result.
    checkReader<OptText>(
        kMainWindowFrameKey, readMainWindowFrameText,
        {{"absent", std::nullopt, std::nullopt},
         {"text", std::string("{{10, 20}, {1200, 700}}"), std::string("{{10, 20}, {1200, 700}}")},
         {"unreadable text is still a text", std::string("garbage"), std::string("garbage")},
         {"blob is no text", SettingsBlob{1, 2}, std::nullopt}});
    // Unlike the frame reader, this one returns an empty text both for an absent key and for a
    // wrong type, so a caller cannot tell these apart.
    checkReader<std::string>(kLogFontNameKey, readLogFontName,
                             {{"absent", std::nullopt, ""},
                              {"stored", std::string("DejaVuSansMono"), "DejaVuSansMono"},
                              {"wrong type", SettingsArray{}, ""}});
    checkReader<std::string>(kSkippedUpdateVersionKey, readSkippedUpdateVersion,
                             {{"absent", std::nullopt, ""}, {"stored", std::string("1.2"), "1.2"}});
}

TEST(SettingsKeys, DisabledLevelsIgnoreNonTextElements) {
    using Levels = std::set<std::string>;
    // Elements that are not texts are skipped one by one without discarding the rest, and the set
    // merges duplicates. A bare text "E" is not taken as a list of one.
    checkReader<Levels>(
        kDisabledLogLevelsKey, readDisabledLogLevels,
        {{"absent: nothing hidden", std::nullopt, Levels{}},
         {"number beside E", SettingsArray{std::int64_t{5}, std::string("E")}, Levels{"E"}},
         {"several", SettingsArray{std::string("V"), true, std::string("D")}, Levels{"V", "D"}},
         {"duplicates", SettingsArray{std::string("E"), std::string("E")}, Levels{"E"}},
         {"not an array", std::string("E"), Levels{}}});

    InMemorySettingsStore store;
    writeDisabledLogLevels(store, {"W", "E"});
    EXPECT_EQ(readDisabledLogLevels(store), (Levels{"E", "W"}));
    // Writing an empty set must leave the key present instead of removing it. The reader gives an
    // empty set in both cases, so the presence is checked through objectForKey.
    writeDisabledLogLevels(store, {});
    ASSERT_TRUE(store.objectForKey(kDisabledLogLevelsKey).has_value());
    EXPECT_TRUE(readDisabledLogLevels(store).empty());
}

TEST(SettingsKeys, WritersApplyTheirRanges) {
    // One table row: a writer call, the key it writes to, and the number expected both as its
    // return value and in the store.
    struct WriteCase {
        const char* label;
        std::function<std::int64_t(SettingsStore&)> write;
        std::string_view key;
        std::int64_t stored;
    };
    // The writers correct their input in different ways. A negative limit becomes 0, an unknown
    // transport falls back to 0, and a tail length is moved to the nearest end of 1 to 100000. A
    // tail of 0 is thus written as 1, although readStreamTailLines turns a stored 0 into 10.
    const WriteCase cases[] = {
        {"limit", [](SettingsStore& s) { return writeMaxLogEntries(s, 100000); }, kMaxLogEntriesKey,
         100000},
        {"no limit", [](SettingsStore& s) { return writeMaxLogEntries(s, 0); }, kMaxLogEntriesKey,
         0},
        {"negative limit", [](SettingsStore& s) { return writeMaxLogEntries(s, -1); },
         kMaxLogEntriesKey, 0},
        {"transport usb", [](SettingsStore& s) { return writeADBTransport(s, 2); },
         kADBTransportKey, 2},
        {"transport 3", [](SettingsStore& s) { return writeADBTransport(s, 3); }, kADBTransportKey,
         0},
        {"transport -1", [](SettingsStore& s) { return writeADBTransport(s, -1); },
         kADBTransportKey, 0},
        {"tail 0", [](SettingsStore& s) { return writeFromNowTailLines(s, 0); },
         kFromNowTailLinesKey, 1},
        {"tail -5", [](SettingsStore& s) { return writeFromNowTailLines(s, -5); },
         kFromNowTailLinesKey, 1},
        {"tail 500", [](SettingsStore& s) { return writeFromNowTailLines(s, 500); },
         kFromNowTailLinesKey, 500},
        {"tail 250000", [](SettingsStore& s) { return writeFromNowTailLines(s, 250000); },
         kFromNowTailLinesKey, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InMemorySettingsStore store;
        // The return value must be the corrected number and not the argument, so a caller learns
        // what was stored without reading it back.
        EXPECT_EQ(c.write(store), c.stored);
        const auto value = store.objectForKey(c.key);
        // Both ASSERT checks guard the std::get below: the first against an empty optional, the
        // second against another type, for which std::get would throw.
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(*value));
        EXPECT_EQ(std::get<std::int64_t>(*value), c.stored);
    }
}

// Zero and negative numbers become 10, as in readStreamTailLines, but there is no cap here: 250000
// stays 250000.
TEST(SettingsKeys, TailLengthForTheField) {
    EXPECT_EQ(tailLinesForField(0), 10);
    EXPECT_EQ(tailLinesForField(-5), 10);
    EXPECT_EQ(tailLinesForField(1), 1);
    EXPECT_EQ(tailLinesForField(250000), 250000);
}

TEST(SettingsKeys, LogModeIsWrittenAsZeroOrOne) {
    InMemorySettingsStore store;
    writeLogModeAll(store, true);
    // std::get also fixes the stored type: it would throw if the writer stored a bool, even though
    // the readers would accept one.
    EXPECT_EQ(std::get<std::int64_t>(*store.objectForKey(kLogModeKey)), 1);
    EXPECT_TRUE(readLogModeIsAll(store));
    // The two readers of this key use opposite senses: with "all" stored as 1, the manager's mode
    // is 0.
    EXPECT_EQ(readManagerLogMode(store), 0);
    writeLogModeAll(store, false);
    EXPECT_EQ(std::get<std::int64_t>(*store.objectForKey(kLogModeKey)), 0);
    EXPECT_FALSE(readLogModeIsAll(store));
    EXPECT_EQ(readManagerLogMode(store), 1);
}

TEST(SettingsKeys, DeletingToolbarIconModeBringsSymbolsBack) {
    InMemorySettingsStore store;
    writeToolbarIconMode(store, false);
    EXPECT_FALSE(readToolbarIconMode(store));
    // Removing the key is not the same as storing false: it makes the key absent, and then the
    // default of true applies again.
    store.removeObjectForKey(kToolbarIconModeKey);
    EXPECT_TRUE(readToolbarIconMode(store));
}

TEST(SettingsKeys, FontIsStoredTogetherAndFlushed) {
    InMemorySettingsStore store;
    writeLogFont(store, "DejaVuSansMono", 13.0f);
    // Name and size are two keys, yet the writer must flush exactly once for the pair.
    EXPECT_EQ(store.flushCount(), 1);
    EXPECT_EQ(readLogFontName(store), "DejaVuSansMono");
    ASSERT_TRUE(std::holds_alternative<float>(*store.objectForKey(kLogFontSizeKey)));
    EXPECT_EQ(readLogFontSize(store), 13.0f);
}

TEST(SettingsKeys, UpdateKeys) {
    InMemorySettingsStore store;
    writeSkippedUpdateVersion(store, "2.0.1");
    EXPECT_EQ(readSkippedUpdateVersion(store), "2.0.1");
    removeSkippedUpdateVersion(store);
    // readSkippedUpdateVersion would return an empty text for a stored empty text too, so the raw
    // lookup is what proves the key is gone.
    EXPECT_EQ(store.objectForKey(kSkippedUpdateVersionKey), std::nullopt);

    writeLastUpdateCheckDate(store, 1712345678.25);
    // The type matters here: near 1.7e9 neighbouring floats are 128 apart, so a float could not
    // hold the .25 that the next check expects back.
    ASSERT_TRUE(std::holds_alternative<double>(*store.objectForKey(kLastUpdateCheckDateKey)));
    EXPECT_EQ(readLastUpdateCheckDate(store), 1712345678.25);
}

} // namespace
} // namespace driftwell::store
