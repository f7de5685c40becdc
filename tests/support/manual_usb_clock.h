#pragma once
// A UsbClock the test moves by hand: sleeps pass at once and are recorded, timed waits end
// when the test advances past their deadline.

#include "usb/usb_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace driftwell::support {

class ManualUsbClock final : public usb::UsbClock {
public:
    TimePoint now() override;
    // Moves the clock on by duration and records it.
    void sleepFor(Duration duration) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline, const std::function<bool()>& ready) override;

    void advance(Duration duration);
    // Blocks until at least count threads are inside waitUntil.
    void awaitWaiters(std::size_t count);
    // Blocks until a thread waits for exactly this deadline.
    void awaitDeadline(TimePoint deadline);
    std::vector<Duration> sleeps() const;
    Duration elapsed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Duration elapsed_{0};
    std::vector<Duration> sleeps_;
    std::multiset<std::condition_variable*> waiting_;
    std::size_t waiters_ = 0;
    std::multiset<TimePoint> deadlines_;
};

} // namespace driftwell::support
