#include "usb/usb_clock.h"

#include <thread>

namespace driftwell::usb {

namespace {

class SystemClock final : public UsbClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration duration) override { std::this_thread::sleep_for(duration); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline, const std::function<bool()>& ready) override {
        return wake.wait_until(lock, deadline, ready);
    }
};

} // namespace

std::shared_ptr<UsbClock> UsbClock::system() {
    static const std::shared_ptr<UsbClock> clock = std::make_shared<SystemClock>();
    return clock;
}

void ClockSemaphore::release() {
    // Notified under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard lock(mutex_);
    ++count_;
    wake_.notify_all();
}

bool ClockSemaphore::acquireFor(UsbClock::Duration timeout) {
    std::unique_lock lock(mutex_);
    const UsbClock::TimePoint deadline = clock_->now() + timeout;
    if (!clock_->waitUntil(lock, wake_, deadline, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

} // namespace driftwell::usb
