#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in the terminal) into a call on the
// main thread, so that the program ends as a quit does: the streams are disconnected and their
// `adb logcat` children ended, where the default action would leave those children streaming
// on. A second signal of the same kind while that runs takes the default action.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace driftwell::app {

class TerminationSignals {
public:
    // One at a time: onSignal runs on the thread that made the object, from its event loop,
    // once per signal caught.
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the signals could not be taken (the default actions stay).
    bool installed() const { return installed_; }

private:
    void readSignal();

    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

} // namespace driftwell::app
