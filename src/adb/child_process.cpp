/*
 * Starts a program with posix_spawn and follows it to its end through one State shared with two
 * threads. The waiter thread reaps the child, publishes the exit status, wakes whoever waits for
 * it and runs the termination handler; the drainer thread empties standard error. terminate(),
 * waitForExit() and setTerminationHandler() meet the waiter at State's mutex and its reaped flag,
 * while run() polls the exitedFd event beside standard output. State, and with it the descriptors,
 * lives until the object and both threads have let go of it.
 */
#include "adb/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace driftwell::adb {

namespace {

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// The code is an errno value, shown as text and in hexadecimal: code 2 ends in "(0x2)".
std::string failureText(const std::string& what, int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return what + ": " + std::strerror(code) + " (" + hex + ")";
}

// Takes the descriptor by reference and leaves -1 behind, so closing the same variable twice does
// nothing the second time.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Adds one to an eventfd counter. Nobody reads the counter back, so the descriptor stays readable
// and every later poll sees the event too.
void signalEvent(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// An exit code of 3 gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137.
int decodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Waits until fd is readable or an error/hang-up is reported; false when poll itself fails.
bool pollReadable(pollfd* fds, nfds_t count, int timeoutMs) {
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs);
        // A timeout (0) also counts as success, with every revents left at zero, so callers must
        // look at revents before they read.
        if (ready >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

// The pid and the descriptors are set before the threads start and stay unchanged while they run,
// so they are read without the lock. reaped, exitStatus, handler and handlerRan are guarded by
// mutex.
struct ChildProcess::State {
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int drainWakeFd = -1; // tells the stderr drainer to stop
    int exitedFd = -1;    // readable once the child has been reaped

    std::mutex mutex;
    std::condition_variable reapedChanged;
    bool reaped = false;
    int exitStatus = -1;
    TerminationHandler handler;
    bool handlerRan = false;

    std::thread waiter;
    std::thread drainer;

    // Runs when the last holder lets go, so no thread can be polling a descriptor that is closed
    // here.
    ~State() {
        closeFd(stdoutFd);
        closeFd(stderrFd);
        closeFd(drainWakeFd);
        closeFd(exitedFd);
    }

    // Waits without reaping first, so that the pid stays valid for terminate() until the
    // reap below, which happens under the lock that terminate() signals under.
    static void waitForChild(const std::shared_ptr<State>& state) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        TerminationHandler handler;
        int status = -1;
        {
            std::lock_guard lock(state->mutex);
            int raw = 0;
            pid_t got;
            do {
                // Returns without a long wait, because waitid above has already seen the child
                // end; holding the lock here does not stall other callers.
                got = ::waitpid(state->pid, &raw, 0);
            } while (got < 0 && errno == EINTR);
            status = got == state->pid ? decodeStatus(raw) : -1;
            state->exitStatus = status;
            state->reaped = true;
            // Moved out under the lock and marked as run, so a concurrent setTerminationHandler()
            // cannot run a second one. With no handler set, handlerRan stays false and one set
            // later still gets its call.
            if (state->handler && !state->handlerRan) {
                state->handlerRan = true;
                handler = std::move(state->handler);
            }
        }
        state->reapedChanged.notify_all();
        signalEvent(state->exitedFd);
        // Called with the lock released, so the handler may use methods that take it, such as
        // isRunning().
        if (handler) {
            handler(status);
        }
    }

    // Standard error is never looked at, but must be read: a full pipe would block the child.
    static void drainStandardError(const std::shared_ptr<State>& state) {
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{state->stderrFd, POLLIN, 0}, {state->drainWakeFd, POLLIN, 0}};
            // The wake event is checked first and ends the thread even when standard error still
            // has data or is held open by a descendant.
            if (!pollReadable(fds, 2, -1) || fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents != 0) {
                // One read for each poll: the pipe is in blocking mode, and a second read could
                // hang where the wake event is not seen.
                const ssize_t got = ::read(state->stderrFd, buffer, sizeof buffer);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                    return;
                }
            }
        }
    }
};

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& path,
                                                  const std::vector<std::string>& args,
                                                  std::string* error,
                                                  TerminationHandler onTermination) {
    auto state = std::make_shared<State>();
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        // Saved before the closes below, which may change errno. Descriptors that were never
        // opened are still -1 and are skipped.
        const int code = errno;
        closeFd(out[0]);
        closeFd(out[1]);
        setError(error, failureText("Cannot create pipes for " + path, code));
        return nullptr;
    }
    // From here State owns the reading ends and closes them on every early return; the writing
    // ends stay with this function.
    state->stdoutFd = out[0];
    state->stderrFd = err[0];
    state->drainWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->exitedFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->drainWakeFd < 0 || state->exitedFd < 0) {
        const int code = errno;
        closeFd(out[1]);
        closeFd(err[1]);
        setError(error, failureText("Cannot create events for " + path, code));
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 gives the child copies without the close-on-exec flag; the original pipe ends and the
    // events carry it and vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    // The child starts with no blocked signals and default dispositions, whatever this
    // process ignores (SIGPIPE, typically).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // Room for the path, the arguments and the closing null: two arguments need four entries. The
    // pointers refer to the caller's strings, which outlive the spawn call.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must not keep the writing ends: while one is open here, reading the pipe never
    // reaches end of file.
    closeFd(out[1]);
    closeFd(err[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        setError(error, failureText("Cannot start " + path, spawned));
        return nullptr;
    }
    // Both must be set before the waiter starts, as it uses the pid at once and may look for the
    // handler soon after.
    state->pid = pid;
    state->handler = std::move(onTermination);

    try {
        state->waiter = std::thread(&State::waitForChild, state);
    } catch (const std::system_error& failure) {
        ::kill(pid, SIGKILL);
        // No waiter exists to reap the child, so it is reaped here; otherwise it would remain a
        // zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        setError(error, failureText("Cannot watch " + path, failure.code().value()));
        return nullptr;
    }
    auto child = std::unique_ptr<ChildProcess>(new ChildProcess(state));
    try {
        state->drainer = std::thread(&State::drainStandardError, state);
    } catch (const std::system_error& failure) {
        setError(error, failureText("Cannot watch " + path, failure.code().value()));
        return nullptr; // the destructor terminates and reaps the child
    }
    return child;
}

// The order matters: terminate() returns once the child is reaped, the event then releases the
// drainer, and only after that are the threads joined. A std::thread still joinable when State is
// destroyed would end the whole program.
ChildProcess::~ChildProcess() {
    terminate();
    signalEvent(state_->drainWakeFd);
    if (state_->drainer.joinable()) {
        state_->drainer.join();
    }
    if (state_->waiter.joinable()) {
        // Destroyed from inside the termination handler: the waiter ends on its own, and the
        // state it holds stays alive until then.
        if (state_->waiter.get_id() == std::this_thread::get_id()) {
            state_->waiter.detach();
        } else {
            // Also waits for a handler that is still running on the waiter thread.
            state_->waiter.join();
        }
    }
}

int ChildProcess::stdoutFd() const {
    return state_->stdoutFd;
}

pid_t ChildProcess::pid() const {
    return state_->pid;
}

bool ChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return !state_->reaped;
}

// Before the reap the handler replaces the one that is waiting; after it the handler runs here,
// unless one has run already. An empty handler is ignored, so it cannot clear an earlier one.
void ChildProcess::setTerminationHandler(TerminationHandler handler) {
    std::unique_lock lock(state_->mutex);
    if (state_->handlerRan || !handler) {
        return;
    }
    if (!state_->reaped) {
        state_->handler = std::move(handler);
        return;
    }
    // Marked before the lock is released, so of two threads arriving after the reap only one runs
    // its handler.
    state_->handlerRan = true;
    const int status = state_->exitStatus;
    lock.unlock();
    handler(status);
}

void ChildProcess::terminate() {
    std::unique_lock lock(state_->mutex);
    if (state_->reaped) {
        return;
    }
    // Signalled under the lock: the waiter reaps under it too, so the pid is still ours.
    ::kill(state_->pid, SIGTERM);
    const auto grace = std::chrono::milliseconds(kTerminateGraceMilliseconds);
    // Waiting releases the lock, which the waiter needs in order to reap. The predicate keeps a
    // spurious wake-up from passing for the child's end.
    if (!state_->reapedChanged.wait_for(lock, grace, [&] { return state_->reaped; })) {
        ::kill(state_->pid, SIGKILL);
        state_->reapedChanged.wait(lock, [&] { return state_->reaped; });
    }
}

int ChildProcess::waitForExit() {
    std::unique_lock lock(state_->mutex);
    state_->reapedChanged.wait(lock, [&] { return state_->reaped; });
    return state_->exitStatus;
}

bool ChildProcess::run(const std::string& path, const std::vector<std::string>& args,
                       std::string& output, int* exitStatus, std::string* error,
                       RequestGroup* group, std::chrono::milliseconds timeout) {
    output.clear();
    auto child = start(path, args, error);
    if (!child) {
        return false;
    }
    const pid_t pid = child->pid();
    // A refusal means the group takes no more children, so this one is ended before any output is
    // read.
    if (group && !group->addChild(pid)) {
        child->terminate();
        setError(error, "Cancelled");
        return false;
    }
    const bool limited = timeout.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    const int fd = child->stdoutFd();
    const int exitedFd = child->state_->exitedFd;
    char buffer[65536];
    // Reads until end of file, or until the child is gone and what it wrote has been read: a
    // descendant that keeps the pipe open (a daemon it started) is not waited for.
    auto readOnce = [&]() {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        return got < 0 && errno == EINTR;
    };
    for (;;) {
        int wait = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Checked on every pass, so a child that writes without pause still reaches its
            // deadline. A remainder under one millisecond is cut to 0 and counts as expired.
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {exitedFd, POLLIN, 0}};
        if (!pollReadable(fds, 2, wait)) {
            break;
        }
        // Output comes before the exit event: as long as there is something to read, the child's
        // end is not acted on.
        if (fds[0].revents != 0) {
            if (!readOnce()) {
                break;
            }
            continue;
        }
        if (fds[1].revents != 0) {
            // The child may have written and ended while poll was looking, so the pipe is emptied
            // once more. The zero timeout stops as soon as nothing is waiting, even if a
            // descendant keeps the pipe open.
            pollfd rest{fd, POLLIN, 0};
            while (pollReadable(&rest, 1, 0) && rest.revents != 0 && readOnce()) {
            }
            break;
        }
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    if (group) {
        group->removeChild(pid);
    }
    // After a timeout the child has just been sent SIGKILL, so this wait ends with its reap.
    const int status = child->waitForExit();
    if (exitStatus) {
        *exitStatus = status;
    }
    if (timedOut) {
        // Only the file name goes into the message: "/usr/bin/adb" gives "adb", and a path without
        // a slash is used whole.
        const auto slash = path.rfind('/');
        setError(error,
                 path.substr(slash == std::string::npos ? 0 : slash + 1) + kDidNotAnswerText);
        return false;
    }
    // Checked after the child's end, because output cut short by a cancellation looks like an
    // ordinary end of file in the loop.
    if (group && group->cancelled()) {
        setError(error, "Cancelled");
        return false;
    }
    // True means the child ran to its end, not that it succeeded; a non-zero code is reported
    // through exitStatus alone.
    return true;
}

} // namespace driftwell::adb
