#pragma once
// The simulated device's log: a seeded process table and, for every sequence number, one
// logcat threadtime line. A line depends only on the seed and its number, so the history and
// the live log of every stream agree, and tests can rebuild any line they expect.

#include "log_content.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::simdevice {

struct SimProcess {
    int pid = 0;
    int ppid = 0;
    std::string user;
    std::string name;
    std::vector<int> tids;         // the main thread (pid) first
    std::vector<std::string> tags; // the tags its lines use
};

class LogGenerator {
public:
    explicit LogGenerator(std::uint64_t seed, LogContent content = LogContent::Default);

    std::uint64_t seed() const { return seed_; }
    LogContent content() const { return content_; }
    // Sorted by pid.
    const std::vector<SimProcess>& processes() const { return processes_; }

    // Record seq (from 1) as a threadtime line, without its line feed. Its message begins
    // with "seq=<seq> ".
    std::string line(std::uint64_t seq) const;
    // The same with its line feed, appended to out.
    void appendLine(std::uint64_t seq, std::string& out) const;
    // A section line ("--------- beginning of system") that logcat shows just before record
    // seq, or an empty view. Few records have one.
    std::string_view sectionBefore(std::uint64_t seq) const;

    // The number in "seq=N" of a line made here, if it has one.
    static std::optional<std::uint64_t> sequenceOf(std::string_view line);

private:
    std::uint64_t mix(std::uint64_t seq, std::uint64_t salt) const;

    std::uint64_t seed_;
    LogContent content_;
    std::int64_t baseMillis_; // time of record 0, in milliseconds since the start of a year
    std::vector<SimProcess> processes_;
};

} // namespace driftwell::simdevice
