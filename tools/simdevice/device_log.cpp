/*
 * Keeps the log buffer as a range of record numbers, first_ to last_, and moves the two ends
 * instead of storing lines. The public methods that touch the range hold mutex_. Where a clock
 * makes the records, they first bring last_ up to date through advanceLocked, which counts from
 * clockStart_ and clockBase_. The first live reader to register sets those two, and the clock
 * makes nothing while no reader is registered.
 */
#include "device_log.h"

#include <algorithm>
#include <cmath>

namespace driftwell::simdevice {

DeviceLog::DeviceLog(std::uint64_t history, double rate, std::uint64_t capacity)
    : rate_(rate), capacity_(std::max<std::uint64_t>(capacity, 1)), last_(history) {
    trimLocked();
}

DeviceLog::DeviceLog(std::uint64_t history, double rate, std::uint64_t capacity,
                     std::shared_ptr<const CapturedLog> paced, std::uint64_t limit)
    : rate_(rate), capacity_(std::max<std::uint64_t>(capacity, 1)), pace_(std::move(paced)),
      limit_(limit), last_(limit != 0 ? std::min(history, limit) : history) {
    trimLocked();
}

// Inverse of pacedMadeBy, with the capture repeated end to end. With offsets 0, 10 and 25 ms and a
// loop of 40 ms, record 5 is the second of pass 1, so it is due at 40 + 10 = 50 ms.
std::int64_t DeviceLog::pacedMillis(std::uint64_t seq) const {
    if (seq == 0) {
        return 0;
    }
    const std::uint64_t n = pace_->size();
    const auto pass = static_cast<std::int64_t>((seq - 1) / n);
    return pass * pace_->loopMillis() + pace_->offsetMillis((seq - 1) % n);
}

std::uint64_t DeviceLog::pacedMadeBy(std::int64_t millis) const {
    const std::uint64_t n = pace_->size();
    const std::int64_t pass = millis / pace_->loopMillis();
    const std::int64_t within = millis - pass * pace_->loopMillis();
    // Records of this pass due by then: the offsets are non-decreasing and the first is 0.
    std::uint64_t low = 1, high = n; // the answer lies in [low, high]
    // Rounding middle up is what ends the search: with low 1 and high 2, rounding down would set
    // low to 1 again and again.
    while (low < high) {
        const std::uint64_t middle = (low + high + 1) / 2;
        if (pace_->offsetMillis(middle - 1) <= within) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return static_cast<std::uint64_t>(pass) * n + low;
}

void DeviceLog::advanceLocked(Clock::time_point now) {
    if (!timed() || liveReaders_ == 0) {
        return;
    }
    std::uint64_t made = 0;
    if (pace_) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart_).count();
        made = pacedMadeBy(pacedMillis(clockBase_) + elapsed);
    } else {
        const double seconds = std::chrono::duration<double>(now - clockStart_).count();
        made = clockBase_ + static_cast<std::uint64_t>(std::floor(seconds * rate_));
    }
    if (limit_ != 0) {
        made = std::min(made, limit_);
    }
    last_ = std::max(last_, made);
}

void DeviceLog::trimLocked() {
    // With last_ 250 and capacity 100, first_ becomes 151. The max keeps records dropped by
    // clear() from coming back.
    if (last_ >= capacity_) {
        first_ = std::max(first_, last_ - capacity_ + 1);
    }
}

DeviceLog::Span DeviceLog::snapshot(std::optional<std::uint64_t> tail, std::uint64_t* newest) {
    std::lock_guard lock(mutex_);
    advanceLocked(Clock::now());
    trimLocked();
    Span span{first_, last_};
    if (tail && !span.empty() && *tail < span.size()) {
        span.first = span.last - *tail + 1;
    }
    if (tail && *tail == 0) {
        span.first = span.last + 1;
    }
    if (newest) {
        *newest = last_;
    }
    return span;
}

void DeviceLog::clear() {
    std::lock_guard lock(mutex_);
    advanceLocked(Clock::now());
    first_ = last_ + 1;
}

void DeviceLog::addLiveReader() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    advanceLocked(now);
    // A later reader leaves the clock alone, since a restart would lose the part of a record
    // already elapsed.
    if (liveReaders_++ == 0) {
        clockStart_ = now;
        clockBase_ = last_;
    }
}

void DeviceLog::removeLiveReader() {
    std::lock_guard lock(mutex_);
    // Must come before the count drops: at zero readers advanceLocked does nothing, and the
    // records due since the last call would be lost.
    advanceLocked(Clock::now());
    --liveReaders_;
}

std::uint64_t DeviceLog::newest(std::uint64_t wanted) {
    std::lock_guard lock(mutex_);
    if (!timed()) {
        last_ = std::max(last_, limit_ != 0 ? std::min(wanted, limit_) : wanted);
    } else {
        advanceLocked(Clock::now());
    }
    return last_;
}

DeviceLog::Clock::time_point DeviceLog::dueTime(std::uint64_t seq) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Records up to clockBase_ exist already, and letting them through would wrap the unsigned
    // subtraction below.
    if (!timed() || liveReaders_ == 0 || seq <= clockBase_) {
        return now;
    }
    if (pace_) {
        // A millisecond late, so that the record is surely counted as made by then.
        return clockStart_ +
               std::chrono::milliseconds(pacedMillis(seq) - pacedMillis(clockBase_) + 1);
    }
    const double seconds = static_cast<double>(seq - clockBase_) / rate_;
    // A microsecond late, so that the record is surely counted as made by then.
    return clockStart_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) +
           std::chrono::microseconds(1);
}

} // namespace driftwell::simdevice
