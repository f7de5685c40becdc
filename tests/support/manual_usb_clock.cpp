#include "support/manual_usb_clock.h"

namespace driftwell::support {

namespace {
// A waiter re-checks this often on its own, so a notification lost between its check and its
// wait costs at most this long.
constexpr std::chrono::milliseconds kRecheck{2};
} // namespace

ManualUsbClock::TimePoint ManualUsbClock::now() {
    std::lock_guard lock(mutex_);
    return TimePoint{} + elapsed_;
}

void ManualUsbClock::sleepFor(Duration duration) {
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
    }
    advance(duration);
}

void ManualUsbClock::advance(Duration duration) {
    // Under the lock: a waiter unregisters under it before its condition variable can go.
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
    for (std::condition_variable* wake : waiting_) {
        wake->notify_all();
    }
}

bool ManualUsbClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                               TimePoint deadline, const std::function<bool()>& ready) {
    {
        std::lock_guard own(mutex_);
        waiting_.insert(&wake);
        deadlines_.insert(deadline);
        ++waiters_;
    }
    changed_.notify_all();
    bool result = false;
    while (true) {
        if (ready()) {
            result = true;
            break;
        }
        if (now() >= deadline) {
            break;
        }
        wake.wait_for(lock, kRecheck);
    }
    {
        std::lock_guard own(mutex_);
        --waiters_;
        deadlines_.erase(deadlines_.find(deadline));
        // Another waiter may share the condition variable; it stays registered with it.
        waiting_.erase(waiting_.find(&wake));
    }
    return result;
}

void ManualUsbClock::awaitWaiters(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiters_ >= count; });
}

void ManualUsbClock::awaitDeadline(TimePoint deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return deadlines_.count(deadline) > 0; });
}

std::vector<ManualUsbClock::Duration> ManualUsbClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

ManualUsbClock::Duration ManualUsbClock::elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

} // namespace driftwell::support
