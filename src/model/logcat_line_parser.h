#pragma once
// Finds the fields of one logcat line: the "threadtime" form, and the same form with the app
// name in square brackets after the tag. Hand-written; gives exactly the matches of the two
// line patterns under Unicode regular-expression rules (\d any decimal digit, \s any white
// space, "." anything but a line terminator, "$" also before one final line terminator).

#include <cstdint>
#include <string_view>

namespace driftwell::model {

struct LineFields {
    enum class Form : std::uint8_t { Unrecognised, Plain, Bracketed };
    Form form = Form::Unrecognised;
    bool ascii = false; // the whole line is ASCII
    // Byte offsets into the line; the timestamp starts at 0 and the level is one byte.
    std::uint32_t timestampEnd = 0;
    std::uint32_t pidStart = 0, pidEnd = 0;
    std::uint32_t tidStart = 0, tidEnd = 0;
    std::uint32_t levelStart = 0;
    std::uint32_t tagStart = 0, tagEnd = 0;
    std::uint32_t appStart = 0, appEnd = 0; // empty unless Bracketed
    std::uint32_t messageStart = 0, messageEnd = 0;
};

// line must be valid UTF-8 (invalid bytes are treated as ordinary characters, never read past
// the end) and shorter than 4 GiB.
LineFields parseLogcatLine(std::string_view line);

// The same, copying the line's bytes to copy (line.size() bytes, not overlapping the line) in
// the same pass that first reads them.
LineFields parseLogcatLineCopying(std::string_view line, char* copy);

} // namespace driftwell::model
