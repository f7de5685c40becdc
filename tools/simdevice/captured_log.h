#pragma once
// A captured logcat threadtime file, replayed as the simulated device's log: its records in
// file order, the section lines before them, and when each was written relative to the first
// (from the time stamps), so the replay can keep the file's own pace.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::simdevice {

class CapturedLog {
public:
    // Pauses longer than this between two records play as this long.
    static constexpr std::int64_t kMaxPauseMillis = 10000;

    // Reads a file; fails, with a reason, when it cannot be read or holds no record.
    static std::shared_ptr<const CapturedLog> readFile(const std::string& path,
                                                       std::string* error = nullptr);
    // The same from text already in memory.
    static std::shared_ptr<const CapturedLog> fromText(std::string text,
                                                       std::string* error = nullptr);

    // Records: every line that is neither empty nor a section line, without its line feed.
    std::size_t size() const { return records_.size(); }
    std::string_view record(std::size_t index) const;
    // The section lines ("--------- beginning of ...") just before a record, each with its
    // line feed, or an empty view.
    std::string_view sectionsBefore(std::size_t index) const;
    // Milliseconds from the first record to this one at the file's pace: the time stamps'
    // differences (across a new year too), a step back counted as 0, a line without a time stamp as
    // its predecessor's time, pauses cut to kMaxPauseMillis.
    std::int64_t offsetMillis(std::size_t index) const { return records_[index].offset; }
    // The time from the first record of one pass to the first of the next, when looping: the
    // last record's offset plus the mean pause between records (at least 1 ms).
    std::int64_t loopMillis() const { return loopMillis_; }

private:
    struct Record {
        std::uint32_t sectionsStart = 0, start = 0, length = 0;
        std::int64_t offset = 0;
    };
    std::string text_;
    std::vector<Record> records_;
    std::int64_t loopMillis_ = 1;
};

} // namespace driftwell::simdevice
