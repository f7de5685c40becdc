#pragma once
// A logcat line read through its parsed fields with the accessors of a record (LogEntry), for
// the tests that look at many lines and keep none of them: nothing is copied or allocated.
// Refers to the line, which must outlive it.

#include "model/logcat_line_parser.h"

#include <string_view>

namespace driftwell::model {

class LineRecord {
public:
    // line: valid UTF-8 without its line feed; fields: parseLogcatLine(line).
    LineRecord(std::string_view line, const LineFields& fields);

    std::string_view timestamp() const { return field(0, fields_.timestampEnd); }
    std::string_view app() const { return field(fields_.appStart, fields_.appEnd); }
    std::string_view pid() const { return field(fields_.pidStart, fields_.pidEnd); }
    std::string_view tid() const { return field(fields_.tidStart, fields_.tidEnd); }
    std::string_view tag() const { return field(fields_.tagStart, fields_.tagEnd); }
    std::string_view level() const { return field(fields_.levelStart, fields_.levelStart + 1); }
    std::string_view message() const {
        return recognised() ? field(fields_.messageStart, fields_.messageEnd) : line_;
    }
    std::string_view rawLine() const { return line_; }

    // As for LogEntry.
    bool rawLineIsAscii() const { return fields_.ascii; }
    bool rawLineHasSpecialCase() const { return specialCase_; }

private:
    bool recognised() const { return fields_.form != LineFields::Form::Unrecognised; }
    std::string_view field(std::uint32_t start, std::uint32_t end) const {
        return recognised() && end > start ? line_.substr(start, end - start) : std::string_view();
    }

    std::string_view line_;
    LineFields fields_;
    bool specialCase_ = false;
};

} // namespace driftwell::model
