#pragma once
// A child process started with posix_spawn from an argument vector (never a shell): standard
// output on a pipe for the caller, standard error drained and discarded, standard input
// /dev/null. A waiter thread reaps it and reports its end.

#include "adb/request_group.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace driftwell::adb {

class ChildProcess {
public:
    // Exit status given to handlers: the exit code, 128 + the signal number when a signal ended
    // the child, or -1 when the status could not be collected.
    using TerminationHandler = std::function<void(int exitStatus)>;

    // Starts path with args (argv[0] is path). onTermination, when given, is in place before
    // the child can end. Null, with the reason in error, when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::string& path,
                                               const std::vector<std::string>& args,
                                               std::string* error,
                                               TerminationHandler onTermination = {});

    // Runs a short-lived child to its end, collecting its standard output while it runs. Output
    // that descendants write after the child has ended is not waited for. False, with the reason
    // in error, when it cannot be started, when it has not ended after timeout (zero: no limit;
    // it is then killed) or when group was cancelled meanwhile (it is killed too).
    static bool run(const std::string& path, const std::vector<std::string>& args,
                    std::string& output, int* exitStatus, std::string* error,
                    RequestGroup* group = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

    // Terminates the child if running, reaps it, closes every descriptor and joins the threads.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reading end of the child's standard output; owned by this object.
    int stdoutFd() const;
    pid_t pid() const;
    // False once the child has ended and been reaped.
    bool isRunning() const;

    // Called once, on the waiter thread, after the child has been reaped. When the child has
    // already been reaped, runs at once on the calling thread. A handler that already ran is not
    // replaced. Must not destroy this object.
    void setTerminationHandler(TerminationHandler handler);

    // SIGTERM, then SIGKILL when the child is still there after the grace period; returns once
    // it is reaped. Idempotent.
    void terminate();
    // Blocks until the child has been reaped; gives its exit status.
    int waitForExit();

    static constexpr int kTerminateGraceMilliseconds = 500;

private:
    struct State;
    explicit ChildProcess(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace driftwell::adb
