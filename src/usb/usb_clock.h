#pragma once
// The time source of the USB transport: deadlines, sleeps and semaphore waits. The system
// clock in the program; tests drive a manual one, so 90 s time-outs take milliseconds.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace driftwell::usb {

class UsbClock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~UsbClock() = default;

    virtual TimePoint now() = 0;
    virtual void sleepFor(Duration duration) = 0;
    // With lock held on entry and exit: waits on wake until ready() or until deadline by this
    // clock. Gives ready().
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           TimePoint deadline, const std::function<bool()>& ready) = 0;
    // The process-wide steady clock.
    static std::shared_ptr<UsbClock> system();
};

// A counting semaphore whose timed waits follow a UsbClock.
class ClockSemaphore {
public:
    explicit ClockSemaphore(std::shared_ptr<UsbClock> clock) : clock_(std::move(clock)) {}

    void release();
    // True when a count was taken within timeout.
    bool acquireFor(UsbClock::Duration timeout);

private:
    std::shared_ptr<UsbClock> clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t count_ = 0;
};

} // namespace driftwell::usb
