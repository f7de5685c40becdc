#pragma once
// Buffered writing to standard output, and the JSON form of a record.

#include "model/log_entry.h"
#include "model/logcat_line_parser.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace driftwell::cli {

class OutputBuffer {
public:
    OutputBuffer() { text_.reserve(kFlushAt + 4096); }
    ~OutputBuffer() { flush(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::string& text() { return text_; }
    void maybeFlush() {
        if (text_.size() >= kFlushAt) {
            flush();
        }
    }
    // False when standard output could not be written (a closed pipe, a full disk).
    bool flush();
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    std::string text_;
    bool failed_ = false;
};

// Appends text as a JSON string literal (quotes included).
void appendJsonString(std::string& out, std::string_view text);

// One line of JSON with the keys "timestamp", "app", "pid", "tid", "tag", "level", "message",
// "rawLine", in that order, followed by a line feed.
void appendRecordJson(std::string& out, const model::LogEntry& entry);

// The same object from texts, and from a line and its parsed fields without a record.
struct RecordTexts {
    std::string_view timestamp, app, pid, tid, tag, level, message, rawLine;
};
void appendFieldsJson(std::string& out, const RecordTexts& texts);
void appendLineJson(std::string& out, std::string_view line, const model::LineFields& fields);

} // namespace driftwell::cli
