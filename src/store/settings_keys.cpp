/*
 * Ties each preference to its key and puts defaults and ranges around the typed reads and writes
 * of SettingsStore. A typed read gives 0, false or an empty text for an absent key, so a reader
 * with another default either tests presence first or treats too low a value as unset. Writers
 * that correct their input return what they stored, so the caller can show the value in force.
 * Only writeLogFont flushes the store.
 */
#include "store/settings_keys.h"

#include <cmath>
#include <utility>
#include <vector>

namespace driftwell::store {

namespace {

std::string joined(std::string_view prefix, std::string_view letter) {
    std::string key;
    key.reserve(prefix.size() + letter.size());
    key.append(prefix);
    key.append(letter);
    return key;
}

bool isPresent(const SettingsStore& store, std::string_view key) {
    return store.objectForKey(key).has_value();
}

} // namespace

std::string levelTextColorKey(std::string_view letter) {
    return joined(kLevelTextColorPrefix, letter);
}

std::string levelBackgroundColorKey(std::string_view letter) {
    return joined(kLevelBackgroundColorPrefix, letter);
}

std::string levelBoldKey(std::string_view letter) {
    return joined(kLevelBoldPrefix, letter);
}

// An absent key, an array and a blob all give none, but a stored empty text comes back as an empty
// text.
std::optional<std::string> readMainWindowFrameText(const SettingsStore& store) {
    const auto value = store.objectForKey(kMainWindowFrameKey);
    if (!value) {
        return std::nullopt;
    }
    return textFromValue(*value);
}

void writeMainWindowFrameText(SettingsStore& store, std::string text) {
    store.setString(kMainWindowFrameKey, std::move(text));
}

std::optional<bool> readLevelBold(const SettingsStore& store, std::string_view letter) {
    const std::string key = levelBoldKey(letter);
    // boolForKey gives false for an absent key too, so without this test a level with no entry
    // would look like one stored as not bold.
    if (!isPresent(store, key)) {
        return std::nullopt;
    }
    return store.boolForKey(key);
}

void writeLevelBold(SettingsStore& store, std::string_view letter, bool bold) {
    store.setBool(levelBoldKey(letter), bold);
}

std::string readLogFontName(const SettingsStore& store) {
    return store.stringForKey(kLogFontNameKey);
}

float readLogFontSize(const SettingsStore& store) {
    // An absent key reads as 0 and so falls below the minimum, which makes a presence test
    // needless. A stored 7.5 gives 11, and 8 stays 8.
    const float size = store.floatForKey(kLogFontSizeKey);
    // Not-a-number or infinity would reach the font system; treat them like a size too small.
    if (!std::isfinite(size) || size < kMinimumLogFontSize) {
        return kDefaultLogFontSize;
    }
    return size;
}

void writeLogFont(SettingsStore& store, std::string name, float size) {
    store.setString(kLogFontNameKey, std::move(name));
    store.setFloat(kLogFontSizeKey, size);
    store.flush();
}

float readMessageColumnWidth(const SettingsStore& store) {
    const float width = store.floatForKey(kMessageColumnWidthKey);
    if (!std::isfinite(width) || width < kMinimumMessageColumnWidth) {
        return kDefaultMessageColumnWidth;
    }
    return width;
}

void writeMessageColumnWidth(SettingsStore& store, float width) {
    store.setFloat(kMessageColumnWidthKey, width);
}

bool readToolbarIconMode(const SettingsStore& store) {
    // Without this test an absent key would read as false and the default of true would be lost.
    if (!isPresent(store, kToolbarIconModeKey)) {
        return true;
    }
    return store.boolForKey(kToolbarIconModeKey);
}

void writeToolbarIconMode(SettingsStore& store, bool iconMode) {
    store.setBool(kToolbarIconModeKey, iconMode);
}

std::int64_t readMaxLogEntries(const SettingsStore& store) {
    // 0 is a real setting here, so absence cannot be told from the value read and needs its own
    // test.
    if (!isPresent(store, kMaxLogEntriesKey)) {
        return kDefaultMaxLogEntries;
    }
    return store.integerForKey(kMaxLogEntriesKey);
}

std::int64_t writeMaxLogEntries(SettingsStore& store, std::int64_t limit) {
    const std::int64_t stored = limit < 0 ? 0 : limit;
    store.setInteger(kMaxLogEntriesKey, stored);
    return stored;
}

bool readLogModeIsAll(const SettingsStore& store) {
    // The integer conversion applies, so a stored true or the text "1" also counts as All.
    return store.integerForKey(kLogModeKey) == 1;
}

std::int64_t readManagerLogMode(const SettingsStore& store) {
    // The numbering is the reverse of the stored one: a stored 1 gives 0, while a stored 0 or 2
    // gives 1.
    return readLogModeIsAll(store) ? 0 : 1;
}

void writeLogModeAll(SettingsStore& store, bool all) {
    store.setInteger(kLogModeKey, all ? 1 : 0);
}

std::int64_t readADBTransport(const SettingsStore& store) {
    if (!isPresent(store, kADBTransportKey)) {
        return 0;
    }
    return store.integerForKey(kADBTransportKey);
}

std::int64_t writeADBTransport(SettingsStore& store, std::int64_t index) {
    // The upper bound is exclusive: index 2 is kept, while 3 and -1 become 0.
    const std::int64_t stored = (index < 0 || index >= kTransportCount) ? 0 : index;
    store.setInteger(kADBTransportKey, stored);
    return stored;
}

std::set<std::string> readDisabledLogLevels(const SettingsStore& store) {
    const std::vector<std::string> letters = store.stringArrayForKey(kDisabledLogLevelsKey);
    // The set sorts the letters and drops duplicates, so a stored W, D, W becomes D, W.
    return std::set<std::string>(letters.begin(), letters.end());
}

void writeDisabledLogLevels(SettingsStore& store, const std::set<std::string>& levels) {
    store.setStringArray(kDisabledLogLevelsKey,
                         std::vector<std::string>(levels.begin(), levels.end()));
}

std::int64_t readFromNowTailLines(const SettingsStore& store) {
    return store.integerForKey(kFromNowTailLinesKey);
}

// An absent key reads as 0 and takes the first branch. So 0 and -5 give 10, 250 stays 250 and
// 200000 gives 100000.
std::int64_t clampStreamTailLines(std::int64_t stored) {
    if (stored < 1) {
        return kDefaultTailLines;
    }
    return stored > kMaximumTailLines ? kMaximumTailLines : stored;
}

std::int64_t readStreamTailLines(const SettingsStore& store) {
    return clampStreamTailLines(readFromNowTailLines(store));
}

// There is no upper limit here, unlike in clampStreamTailLines: a stored 200000 is shown as it is.
std::int64_t tailLinesForField(std::int64_t stored) {
    return stored < 1 ? kDefaultTailLines : stored;
}

std::int64_t writeFromNowTailLines(SettingsStore& store, std::int64_t fieldValue) {
    // Too low an entry becomes 1, not the default of 10 that the readers use for a low stored
    // value. Entering 0 stores 1, and the stream then starts with 1 line.
    std::int64_t stored = fieldValue < 1 ? 1 : fieldValue;
    if (stored > kMaximumTailLines) {
        stored = kMaximumTailLines;
    }
    store.setInteger(kFromNowTailLinesKey, stored);
    return stored;
}

std::string readSkippedUpdateVersion(const SettingsStore& store) {
    return store.stringForKey(kSkippedUpdateVersionKey);
}

void writeSkippedUpdateVersion(SettingsStore& store, std::string version) {
    store.setString(kSkippedUpdateVersionKey, std::move(version));
}

// After this readSkippedUpdateVersion gives an empty text, just as when no version was ever
// stored.
void removeSkippedUpdateVersion(SettingsStore& store) {
    store.removeObjectForKey(kSkippedUpdateVersionKey);
}

double readLastUpdateCheckDate(const SettingsStore& store) {
    return store.doubleForKey(kLastUpdateCheckDateKey);
}

void writeLastUpdateCheckDate(SettingsStore& store, double secondsSince1970) {
    store.setDouble(kLastUpdateCheckDateKey, secondsSince1970);
}

} // namespace driftwell::store
