#pragma once
// What the messages of a synthetic log are made of: plain ASCII, the simulated device's classic
// mix, or text like a real phone's (CJK, emoji, accented Latin, Cyrillic and Greek, Arabic and
// Hebrew, multi-KB payloads and crash stack traces). Shared by the simulated device and the
// benchmark corpora, so both measure the same text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::simdevice {

enum class LogContent { Ascii, Default, Mixed };

// "ascii", "default", "mixed".
std::optional<LogContent> logContentFromName(std::string_view name);

enum class MessageKind { Ascii, Cjk, Emoji, Accented, RightToLeft, Long };

// The kind of a mixed-content message from a uniform number: 30% CJK, 5% emoji, 10% accented
// Latin / Cyrillic / Greek, 2% Arabic / Hebrew, 1% lines of 2-4 KB, the rest ASCII.
MessageKind mixedMessageKind(std::uint64_t uniform);

// A message of that kind, about targetBytes long (Long ignores it), chosen by hash; ASCII
// words such as "timeout" and "activity" occur in every kind. Valid UTF-8 without line breaks.
void appendMessage(MessageKind kind, std::uint64_t hash, std::size_t targetBytes, std::string& out);

// A crash stack trace is this many lines, one per logcat record.
inline constexpr std::uint64_t kStackTraceLines = 40;
// A mixed log shows one trace in each run of this many lines.
inline constexpr std::uint64_t kStackTracePeriod = 2000;
// Where in its period a trace starts.
inline constexpr std::uint64_t kStackTraceStart = 1000;

// Line index (0 to kStackTraceLines - 1) of a Java crash trace: the exception, then frames
// that begin with a tab ("\tat ..."), a "Caused by:" part and "... N more".
void appendStackTraceLine(std::uint64_t index, std::uint64_t hash, std::string& out);

} // namespace driftwell::simdevice
