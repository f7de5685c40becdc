/*
 * Turns captured log text into an index that a replay can walk without copying lines. readFile
 * loads the bytes and hands them to fromText, which walks the text once and stores byte positions
 * and a running time offset for each record. The text stays in the log object next to the index,
 * so the views given out by record and sectionsBefore point into it and last only as long as that
 * object. Failures come back as a null pointer, with a reason if the caller passed a place for
 * one.
 */
#include "captured_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace driftwell::simdevice {

namespace {

bool fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return false;
}

constexpr std::int64_t kYearMillis = 365LL * 86400000;
constexpr std::int64_t kHalfYearMillis = kYearMillis / 2;

// Days before each month in a 365-day year, since the stamps carry no year. February 29 and March
// 1 therefore both become day 59, counted from 0.
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Milliseconds since the start of a (non-leap) year of "MM-DD HH:MM:SS.mmm" at the start of a
// threadtime line.
std::optional<std::int64_t> timeOfLine(std::string_view line) {
    // The length test must come first: it keeps the fixed index reads here and in number() inside
    // the line.
    if (line.size() < 18 || line[2] != '-' || line[5] != ' ' || line[8] != ':' || line[11] != ':' ||
        line[14] != '.') {
        return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const char c = line[at + k];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto month = number(0, 2), day = number(3, 2), hour = number(6, 2), minute = number(9, 2),
               second = number(12, 2), milli = number(15, 3);
    // The month is the one field with a range check, because it indexes kMonthStart; other fields
    // only shift the sum.
    if (!month || !day || !hour || !minute || !second || !milli || *month < 1 || *month > 12) {
        return std::nullopt;
    }
    // "01-02 00:00:01.500" gives 0 + 2 - 1 = 1 day, so 86400000 + 1500 = 86401500 ms.
    const std::int64_t days = kMonthStart[*month - 1] + *day - 1;
    return (((days * 24 + *hour) * 60 + *minute) * 60 + *second) * 1000 + *milli;
}

} // namespace

std::shared_ptr<const CapturedLog> CapturedLog::readFile(const std::string& path,
                                                         std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fail(error, "cannot read " + path);
        return nullptr;
    }
    // Collected apart from error, so that the path can be put in front of it.
    std::string reason;
    auto log = fromText(std::move(text).str(), &reason);
    if (!log) {
        fail(error, path + ": " + reason);
    }
    return log;
}

std::shared_ptr<const CapturedLog> CapturedLog::fromText(std::string text, std::string* error) {
    // Record keeps its positions in 32 bits, so a longer text could not be indexed.
    if (text.size() > UINT32_MAX) {
        fail(error, "larger than 4 GB");
        return nullptr;
    }
    auto log = std::shared_ptr<CapturedLog>(new CapturedLog);
    log->text_ = std::move(text);
    // Taken after the move, so the view covers the log's own copy of the text.
    const std::string_view all = log->text_;
    std::size_t sectionsStart = 0;
    bool inSections = false;
    std::optional<std::int64_t> previousTime;
    std::int64_t offset = 0;
    for (std::size_t begin = 0; begin < all.size();) {
        std::size_t end = all.find('\n', begin);
        const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view line = all.substr(begin, end - begin);
        if (line.empty() || line == "\r") {
            // skipped, like the viewer skips them
        } else if (line.starts_with("-----")) {
            // Only the first line of a run of section lines sets the start; later ones extend the
            // run up to the next record.
            if (!inSections) {
                sectionsStart = begin;
                inSections = true;
            }
        } else {
            // A line without a stamp leaves both offset and previousTime alone, so the next
            // stamped line is measured from the last stamped one.
            if (const auto time = timeOfLine(line)) {
                if (previousTime) {
                    std::int64_t pause = *time - *previousTime;
                    // From 12-31 23:59:59.000 to 01-01 00:00:01.000 the difference is -31535998000
                    // ms; adding a year gives 2000. A smaller step back is taken as a clock change
                    // and counts as 0 below.
                    if (pause < -kHalfYearMillis) {
                        pause += kYearMillis; // from December into January
                    }
                    offset += pause < 0 ? 0 : std::min(pause, kMaxPauseMillis);
                }
                previousTime = time;
            }
            Record record;
            // Without section lines both positions are equal, which makes sectionsBefore return an
            // empty view.
            record.sectionsStart = static_cast<std::uint32_t>(inSections ? sectionsStart : begin);
            record.start = static_cast<std::uint32_t>(begin);
            record.length = static_cast<std::uint32_t>(line.size());
            record.offset = offset;
            log->records_.push_back(record);
            inSections = false;
        }
        begin = next;
    }
    if (log->records_.empty()) {
        fail(error, "no log lines");
        return nullptr;
    }
    const std::size_t n = log->records_.size();
    const std::int64_t last = log->records_.back().offset;
    // Offsets 0, 100 and 300 give a mean of 300 / 2 = 150 and a loop of 450 ms. A single record
    // gives 0 + 1 = 1 ms, so a loop never has zero length.
    const std::int64_t meanPause = n > 1 ? last / static_cast<std::int64_t>(n - 1) : 0;
    log->loopMillis_ = last + std::max<std::int64_t>(meanPause, 1);
    return log;
}

// The index is not checked and must be below size(). A carriage return at the line's end is still
// part of the view.
std::string_view CapturedLog::record(std::size_t index) const {
    const Record& r = records_[index];
    return std::string_view(text_).substr(r.start, r.length);
}

std::string_view CapturedLog::sectionsBefore(std::size_t index) const {
    const Record& r = records_[index];
    return std::string_view(text_).substr(r.sectionsStart, r.start - r.sectionsStart);
}

} // namespace driftwell::simdevice
