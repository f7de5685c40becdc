#include "device_log.h"

#include <algorithm>
#include <cmath>

namespace driftwell::simdevice {

DeviceLog::DeviceLog(std::uint64_t history, double rate, std::uint64_t capacity)
    : rate_(rate), capacity_(std::max<std::uint64_t>(capacity, 1)), last_(history) {
    trimLocked();
}

void DeviceLog::advanceLocked(Clock::time_point now) {
    if (rate_ <= 0 || liveReaders_ == 0) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - clockStart_).count();
    const auto made = clockBase_ + static_cast<std::uint64_t>(std::floor(seconds * rate_));
    last_ = std::max(last_, made);
}

void DeviceLog::trimLocked() {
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
    if (liveReaders_++ == 0) {
        clockStart_ = now;
        clockBase_ = last_;
    }
}

void DeviceLog::removeLiveReader() {
    std::lock_guard lock(mutex_);
    advanceLocked(Clock::now());
    --liveReaders_;
}

std::uint64_t DeviceLog::newest(std::uint64_t wanted) {
    std::lock_guard lock(mutex_);
    if (rate_ <= 0) {
        last_ = std::max(last_, wanted);
    } else {
        advanceLocked(Clock::now());
    }
    return last_;
}

DeviceLog::Clock::time_point DeviceLog::dueTime(std::uint64_t seq) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (rate_ <= 0 || liveReaders_ == 0 || seq <= clockBase_) {
        return now;
    }
    const double seconds = static_cast<double>(seq - clockBase_) / rate_;
    // A microsecond late, so that the record is surely counted as made by then.
    return clockStart_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) +
           std::chrono::microseconds(1);
}

} // namespace driftwell::simdevice
