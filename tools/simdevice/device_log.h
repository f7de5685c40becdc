#pragma once
// The simulated device's log buffer as a range of sequence numbers (the lines themselves come
// from LogGenerator), and the clock that makes new records for live readers.

#include "captured_log.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace driftwell::simdevice {

class DeviceLog {
public:
    using Clock = std::chrono::steady_clock;

    // Records first..last, inclusive; empty when first > last.
    struct Span {
        std::uint64_t first = 1;
        std::uint64_t last = 0;
        bool empty() const { return first > last; }
        std::uint64_t size() const { return empty() ? 0 : last - first + 1; }
    };

    // history: records 1..history exist at the start. rate: records per second made while
    // a live reader is present, or 0 to make them as fast as readers take them. capacity:
    // the buffer keeps at most this many of the newest records.
    DeviceLog(std::uint64_t history, double rate, std::uint64_t capacity);
    // A replayed capture: records are made at the capture's own pace when paced (rate is then
    // unused), and none after record limit (0: no end).
    DeviceLog(std::uint64_t history, double rate, std::uint64_t capacity,
              std::shared_ptr<const CapturedLog> paced, std::uint64_t limit);

    // What a reader that starts now sees first: the whole buffer, or its last tail records.
    // newest is the newest record made so far (live reading continues after it).
    Span snapshot(std::optional<std::uint64_t> tail, std::uint64_t* newest = nullptr);
    // Empties the buffer; numbering goes on.
    void clear();

    // The clock runs while at least one live reader is registered.
    void addLiveReader();
    void removeLiveReader();
    // The newest record that exists now. At rate 0 records up to wanted are made first.
    std::uint64_t newest(std::uint64_t wanted = 0);
    // When record seq is made (rate above 0 and a live reader present; else now).
    Clock::time_point dueTime(std::uint64_t seq);

    double rate() const { return rate_; }
    // True when records are made by a clock (a rate or a capture's pace), false when they are
    // made as fast as readers take them.
    bool timed() const { return pace_ || rate_ > 0; }
    // True when no record seq will ever be made.
    bool exhausted(std::uint64_t seq) const { return limit_ != 0 && seq > limit_; }

private:
    void advanceLocked(Clock::time_point now);
    void trimLocked();
    // Milliseconds of record seq at the capture's pace (0 for record 0), and the newest
    // record due by millis.
    std::int64_t pacedMillis(std::uint64_t seq) const;
    std::uint64_t pacedMadeBy(std::int64_t millis) const;

    std::mutex mutex_;
    const double rate_;
    const std::uint64_t capacity_;
    const std::shared_ptr<const CapturedLog> pace_;
    const std::uint64_t limit_ = 0;
    std::uint64_t first_ = 1;
    std::uint64_t last_ = 0;
    int liveReaders_ = 0;
    Clock::time_point clockStart_{};
    std::uint64_t clockBase_ = 0;
};

// Registers a live reader for its lifetime.
class LiveReader {
public:
    explicit LiveReader(DeviceLog& log) : log_(log) { log_.addLiveReader(); }
    ~LiveReader() { log_.removeLiveReader(); }
    LiveReader(const LiveReader&) = delete;
    LiveReader& operator=(const LiveReader&) = delete;

private:
    DeviceLog& log_;
};

} // namespace driftwell::simdevice
