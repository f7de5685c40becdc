#pragma once
// The core's Executor over the Qt event loop: queued calls and QTimers on the main thread, and
// a thread pool of its own for blocking background work. Create it on the main thread after
// the QApplication.

#include "base/executor.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class QTimer;

namespace driftwell::ui {

class QtExecutor final : public base::Executor {
public:
    QtExecutor();
    // Cancels every timer and waits for the background tasks, which must not block forever.
    // Calls posted but not yet run are dropped.
    ~QtExecutor() override;

    QtExecutor(const QtExecutor&) = delete;
    QtExecutor& operator=(const QtExecutor&) = delete;

    // All safe from any thread. A timer started or cancelled off the main thread is set up or
    // stopped there on a later turn; its function never runs after cancelTimer returned.
    void postToMain(std::function<void()> fn) override;
    base::TimerHandle startTimer(std::chrono::milliseconds interval,
                                 std::function<void()> fn) override;
    void cancelTimer(base::TimerHandle handle) override;
    void runInBackground(std::function<void()> fn) override;

    // How many background tasks may run at once.
    int backgroundThreadCount() const;

private:
    struct TimerState {
        std::atomic<bool> cancelled{false};
        std::function<void()> fn;
    };
    struct TimerEntry {
        std::shared_ptr<TimerState> state;
        QTimer* timer = nullptr; // null until created on the main thread
    };

    bool onMainThread() const;
    void createTimer(base::TimerHandle handle, int intervalMs);

    std::unique_ptr<QObject> context_; // lives on the main thread; target of queued calls
    std::atomic<base::TimerHandle> nextHandle_{1};
    std::mutex timersMutex_;
    std::map<base::TimerHandle, TimerEntry> timers_;
    QThreadPool pool_;
};

} // namespace driftwell::ui
