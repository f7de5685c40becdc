#include "ui/qt_executor.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace driftwell::ui {

namespace {

// Blocking work (adb requests, child processes, USB transfers) must not starve the pool on a
// machine with few cores.
constexpr int kMinimumBackgroundThreads = 8;

int timerInterval(std::chrono::milliseconds interval) {
    const auto count = interval.count();
    if (count <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<decltype(count)>(count, std::numeric_limits<int>::max()));
}

void stopAndDelete(QTimer* timer) {
    timer->stop();
    // Later, so that a timer cancelled from inside its own timeout is not deleted under Qt.
    timer->deleteLater();
}

} // namespace

QtExecutor::QtExecutor() : context_(std::make_unique<QObject>()) {
    pool_.setMaxThreadCount(std::max(kMinimumBackgroundThreads, QThread::idealThreadCount()));
}

QtExecutor::~QtExecutor() {
    // Background tasks may still post or start timers, so wait for them first.
    pool_.waitForDone();
    std::map<base::TimerHandle, TimerEntry> timers;
    {
        std::lock_guard lock(timersMutex_);
        timers.swap(timers_);
    }
    for (auto& [handle, entry] : timers) {
        entry.state->cancelled = true;
        delete entry.timer;
    }
    // Deleting the context drops the queued calls still aimed at it.
    context_.reset();
}

bool QtExecutor::onMainThread() const {
    return QThread::currentThread() == context_->thread();
}

void QtExecutor::postToMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

base::TimerHandle QtExecutor::startTimer(std::chrono::milliseconds interval,
                                         std::function<void()> fn) {
    const base::TimerHandle handle = nextHandle_.fetch_add(1);
    auto state = std::make_shared<TimerState>();
    state->fn = std::move(fn);
    {
        std::lock_guard lock(timersMutex_);
        timers_.emplace(handle, TimerEntry{std::move(state), nullptr});
    }
    const int intervalMs = timerInterval(interval);
    if (onMainThread()) {
        createTimer(handle, intervalMs);
    } else {
        QMetaObject::invokeMethod(
            context_.get(), [this, handle, intervalMs] { createTimer(handle, intervalMs); },
            Qt::QueuedConnection);
    }
    return handle;
}

void QtExecutor::createTimer(base::TimerHandle handle, int intervalMs) {
    std::lock_guard lock(timersMutex_);
    const auto it = timers_.find(handle);
    if (it == timers_.end()) {
        return; // cancelled before it could be set up
    }
    auto* timer = new QTimer(context_.get());
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [state = it->second.state] {
        if (!state->cancelled) {
            state->fn();
        }
    });
    it->second.timer = timer;
    timer->start();
}

void QtExecutor::cancelTimer(base::TimerHandle handle) {
    TimerEntry entry;
    {
        std::lock_guard lock(timersMutex_);
        const auto it = timers_.find(handle);
        if (it == timers_.end()) {
            return;
        }
        entry = std::move(it->second);
        timers_.erase(it);
    }
    entry.state->cancelled = true;
    if (entry.timer == nullptr) {
        return;
    }
    if (onMainThread()) {
        stopAndDelete(entry.timer);
    } else {
        QTimer* timer = entry.timer;
        QMetaObject::invokeMethod(
            timer, [timer] { stopAndDelete(timer); }, Qt::QueuedConnection);
    }
}

void QtExecutor::runInBackground(std::function<void()> fn) {
    pool_.start(std::move(fn));
}

int QtExecutor::backgroundThreadCount() const {
    return pool_.maxThreadCount();
}

} // namespace driftwell::ui
