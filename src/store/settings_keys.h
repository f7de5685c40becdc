#pragma once
// Every key of the preferences store in one place, with the readers and writers that apply
// each key's default, range and presence rule. No defaults are registered with the store:
// each reader supplies its own.

#include "store/settings_store.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace driftwell::store {

inline constexpr std::string_view kMainWindowFrameKey = "MainWindowFrame";
inline constexpr std::string_view kLevelColorPrefix = "LevelColor_";
inline constexpr std::string_view kLevelTextColorPrefix = "LevelColor_text_";
inline constexpr std::string_view kLevelBackgroundColorPrefix = "LevelColor_bg_";
inline constexpr std::string_view kLevelBoldPrefix = "LevelBold_";
inline constexpr std::string_view kLogFontNameKey = "LogFontName";
inline constexpr std::string_view kLogFontSizeKey = "LogFontSize";
inline constexpr std::string_view kMessageColumnWidthKey = "MessageColumnWidth";
inline constexpr std::string_view kToolbarIconModeKey = "ToolbarIconMode";
inline constexpr std::string_view kMaxLogEntriesKey = "MaxLogEntries";
inline constexpr std::string_view kLogModeKey = "LogMode";
inline constexpr std::string_view kADBTransportKey = "ADBTransport";
inline constexpr std::string_view kDisabledLogLevelsKey = "DisabledLogLevels";
inline constexpr std::string_view kFromNowTailLinesKey = "FromNowTailLines";
inline constexpr std::string_view kSkippedUpdateVersionKey = "SkippedUpdateVersion";
inline constexpr std::string_view kLastUpdateCheckDateKey = "LastUpdateCheckDate";

// The order in which level colours and bold flags are loaded and saved.
inline constexpr std::array<std::string_view, 6> kLevelKeyOrder = {"E", "F", "W", "I", "D", "V"};

std::string levelTextColorKey(std::string_view letter);       // "LevelColor_text_E"
std::string levelBackgroundColorKey(std::string_view letter); // "LevelColor_bg_E"
std::string levelBoldKey(std::string_view letter);            // "LevelBold_E"

inline constexpr std::int64_t kDefaultMaxLogEntries = 500000;
inline constexpr float kDefaultLogFontSize = 11.0f;
inline constexpr float kMinimumLogFontSize = 8.0f;
inline constexpr float kDefaultMessageColumnWidth = 1000.0f;
inline constexpr float kMinimumMessageColumnWidth = 200.0f;
inline constexpr float kMaximumMessageColumnWidth = 5000.0f; // the slider's end
inline constexpr std::int64_t kDefaultTailLines = 10;
inline constexpr std::int64_t kMaximumTailLines = 100000;
inline constexpr std::int64_t kTransportCount = 3; // 0 adb tool, 1 adb server, 2 USB

// The rectangle text of the main window, or none when the key holds no text.
std::optional<std::string> readMainWindowFrameText(const SettingsStore& store);
void writeMainWindowFrameText(SettingsStore& store, std::string text);

// The bold flag of one level; none when the key is absent (the level has no bold entry).
std::optional<bool> readLevelBold(const SettingsStore& store, std::string_view letter);
void writeLevelBold(SettingsStore& store, std::string_view letter, bool bold);

// The stored font name; empty means the monospaced system font.
std::string readLogFontName(const SettingsStore& store);
// Point size: 11 when absent, below 8 or not a finite number.
float readLogFontSize(const SettingsStore& store);
// Stores name and size together and flushes the store.
void writeLogFont(SettingsStore& store, std::string name, float size);

// Width of the Message column: 1000 when absent, below 200 or not a finite number.
float readMessageColumnWidth(const SettingsStore& store);
void writeMessageColumnWidth(SettingsStore& store, float width);

// True (symbols on the toolbar) when absent; a stored false stays in force.
bool readToolbarIconMode(const SettingsStore& store);
void writeToolbarIconMode(SettingsStore& store, bool iconMode);

// Most records kept, 0 meaning no limit; 500000 when absent, a stored 0 stays 0.
std::int64_t readMaxLogEntries(const SettingsStore& store);
// Stores the limit, a negative one as 0, and returns what was stored.
std::int64_t writeMaxLogEntries(SettingsStore& store, std::int64_t limit);

// A stored 1 means the whole log buffer ("All"); anything else, absence included, "Tail".
bool readLogModeIsAll(const SettingsStore& store);
// The connection manager's log mode for the stored value: 0 for All, 1 for Tail.
std::int64_t readManagerLogMode(const SettingsStore& store);
// Stores 1 for All and 0 for Tail.
void writeLogModeAll(SettingsStore& store, bool all);

// The transport index; 0 when absent. A stored value is taken without a range test.
std::int64_t readADBTransport(const SettingsStore& store);
// Stores a pop-up index, one outside 0...2 as 0, and returns what was stored.
std::int64_t writeADBTransport(SettingsStore& store, std::int64_t index);

// The hidden level letters; array elements that are not texts are ignored.
std::set<std::string> readDisabledLogLevels(const SettingsStore& store);
void writeDisabledLogLevels(SettingsStore& store, const std::set<std::string>& levels);

// The stored tail length as is (0 when absent).
std::int64_t readFromNowTailLines(const SettingsStore& store);
// The number of lines a Tail-mode stream starts with: below 1 gives 10, above 100000 gives
// 100000.
std::int64_t clampStreamTailLines(std::int64_t stored);
std::int64_t readStreamTailLines(const SettingsStore& store);
// What the preferences field shows for a stored value: below 1 gives 10.
std::int64_t tailLinesForField(std::int64_t stored);
// Stores the field's value clamped to 1...100000 and returns what was stored.
std::int64_t writeFromNowTailLines(SettingsStore& store, std::int64_t fieldValue);

// The version the user chose to skip; empty when none.
std::string readSkippedUpdateVersion(const SettingsStore& store);
void writeSkippedUpdateVersion(SettingsStore& store, std::string version);
void removeSkippedUpdateVersion(SettingsStore& store);

// Seconds since 1970-01-01 00:00 UTC of the last automatic update check; 0 when absent.
double readLastUpdateCheckDate(const SettingsStore& store);
void writeLastUpdateCheckDate(SettingsStore& store, double secondsSince1970);

} // namespace driftwell::store
