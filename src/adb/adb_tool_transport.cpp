/*
 * Runs the adb command-line tool for each operation: short runs for listings and shell commands,
 * whose whole output is collected, and a long-lived logcat child for a log stream. The tool's path
 * is looked up on first need and kept once found. The end of a stream can be noticed by its reader
 * or by the exit of its child, and a state shared between them lets one of the two report it.
 * Stream children are not in the request group, so cancelRequests leaves them to the stream's
 * destructor.
 */
#include "adb/adb_tool_transport.h"

#include "adb/adb_tool_locator.h"
#include "adb/child_process.h"
#include "adb/device_names.h"
#include "adb/stream_reader.h"
#include "base/utf8.h"

#include <utility>

namespace driftwell::adb {

namespace {

constexpr std::string_view kToolNotFound = "adb binary not found";

// Our commands are fixed words separated by single blanks; none needs quoting.
std::vector<std::string> words(std::string_view command) {
    std::vector<std::string> result;
    while (!command.empty()) {
        const auto end = command.find(' ');
        // A blank at the very front gives an empty word, which is skipped, so "logcat  -c" with
        // two blanks still yields "logcat" and "-c".
        if (end != 0) {
            result.emplace_back(command.substr(0, end));
        }
        if (end == std::string_view::npos) {
            break;
        }
        command.remove_prefix(end + 1);
    }
    return result;
}

// The logcat child and the thread that reads its output. The stream ends when the output
// does, or a grace period after the child has ended, when a descendant keeps the pipe open.
class ToolLogStream final : public LogStream {
public:
    // The stream and its reader's callback own this state, while the exit callback, the posted
    // task and the timer hold it weakly. An exit reported after the stream is gone therefore finds
    // nothing and does nothing.
    struct Shared {
        explicit Shared(base::Executor& exec, std::function<void()> end)
            : executor(exec), onEnd(std::move(end)) {}

        // Once, and never after the stream was closed.
        void end() {
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex);
                if (ended || closed) {
                    return;
                }
                ended = true;
                // The handler is copied under the lock but called after its release, so code it
                // reaches can take the same mutex without a deadlock.
                handler = onEnd;
            }
            handler();
        }

        base::Executor& executor;
        std::function<void()> onEnd;
        std::mutex mutex;
        bool ended = false;
        bool closed = false;
        base::TimerHandle graceTimer = base::kNoTimer; // main thread only
    };

    static std::unique_ptr<ToolLogStream> start(base::Executor& executor, const std::string& path,
                                                const std::vector<std::string>& args,
                                                LogStreamHandlers handlers, std::string* error) {
        auto shared = std::make_shared<Shared>(executor, std::move(handlers.onEnd));
        auto onExit = [weak = std::weak_ptr<Shared>(shared)](int) {
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            // graceTimer belongs to the main thread, so the exit callback does not touch it
            // directly. The stream may be destroyed before the posted task runs, hence the second
            // lock of the weak pointer.
            state->executor.postToMain([weak] {
                const auto live = weak.lock();
                if (!live || live->graceTimer != base::kNoTimer) {
                    return;
                }
                // If the child's exit starts the timer at 0 ms and the output ends at 20 ms, the
                // reader reports the end then, and the timer at 1000 ms finds ended set. If a
                // descendant holds the pipe open, the timer makes the report instead.
                live->graceTimer =
                    live->executor.startTimer(ADBToolTransport::kChildOutputGrace, [weak] {
                        if (const auto again = weak.lock()) {
                            // The handle is cleared before end() runs, so a destructor reached
                            // through the handler has no timer left to cancel. The local strong
                            // pointer keeps the state alive until end() returns.
                            again->executor.cancelTimer(
                                std::exchange(again->graceTimer, base::kNoTimer));
                            again->end();
                        }
                    });
            });
        };
        std::unique_ptr<ChildProcess> child = ChildProcess::start(path, args, error, onExit);
        if (!child) {
            return nullptr;
        }
        return std::unique_ptr<ToolLogStream>(
            new ToolLogStream(std::move(shared), std::move(child), std::move(handlers.onChunk),
                              std::move(handlers.mayRead)));
    }

    ~ToolLogStream() override {
        {
            // Setting closed first keeps a deliberate close from being reported as an end of the
            // stream. The reader then goes before the child, since it reads the child's output
            // descriptor. The destructor belongs on the main thread because it touches graceTimer.
            std::lock_guard lock(shared_->mutex);
            shared_->closed = true;
        }
        if (shared_->graceTimer != base::kNoTimer) {
            shared_->executor.cancelTimer(std::exchange(shared_->graceTimer, base::kNoTimer));
        }
        reader_.reset();
        child_->terminate();
    }

private:
    ToolLogStream(std::shared_ptr<Shared> shared, std::unique_ptr<ChildProcess> child,
                  std::function<void(std::string)> onChunk, std::function<bool()> mayRead)
        : shared_(std::move(shared)), child_(std::move(child)) {
        reader_ = std::make_unique<StreamReader>(child_->stdoutFd(), std::move(onChunk),
                                                 [shared = shared_] { shared->end(); },
                                                 std::move(mayRead));
    }

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<ChildProcess> child_;
    std::unique_ptr<StreamReader> reader_;
};

} // namespace

ADBToolTransport::ADBToolTransport(base::Executor& executor,
                                   std::function<std::optional<std::string>()> locateTool)
    : executor_(executor), locateTool_(std::move(locateTool)) {
    if (!locateTool_) {
        locateTool_ = [] { return ensureADBPath(); };
    }
}

std::optional<std::string> ADBToolTransport::adbPath() {
    // The lock is held during the search, so a second caller waits and uses the result instead of
    // searching too. locateTool_ must not call back into adbPath, which would deadlock.
    std::lock_guard lock(pathMutex_);
    if (!path_) {
        path_ = locateTool_();
    }
    return path_;
}

std::optional<std::vector<std::string>> ADBToolTransport::listDevices(std::string* error) {
    // No tool, or one that cannot be started, lists no devices; a tool that hangs is an error.
    const std::optional<std::string> path = adbPath();
    if (!path) {
        return std::vector<std::string>{};
    }
    std::string output;
    std::string failure;
    if (!ChildProcess::run(*path, {"devices", "-l"}, output, nullptr, &failure, &requests_,
                           answerTimeout())) {
        // The timeout is recognised by its text alone. Any other failed run gives an empty list
        // and leaves error untouched.
        if (failure.find(kDidNotAnswerText) == std::string::npos) {
            return std::vector<std::string>{};
        }
        if (error) {
            *error = failure;
        }
        return std::nullopt;
    }
    // Invalid bytes are dropped rather than failing the listing, so one odd description does not
    // hide the other devices.
    return displayNamesFromToolOutput(base::dropInvalidUtf8(output));
}

std::unique_ptr<LogStream> ADBToolTransport::openLogStream(const std::string& serial,
                                                           const LogcatRequest& request,
                                                           LogStreamHandlers handlers,
                                                           OpenFailure* failure) {
    const std::optional<std::string> path = adbPath();
    if (!path) {
        *failure = {std::string(kToolNotFound), false};
        return nullptr;
    }
    // adb expects -s and the serial ahead of its subcommand, so the request's arguments are
    // appended after them.
    std::vector<std::string> args = {"-s", serial};
    for (std::string& arg : logcatArguments(request)) {
        args.push_back(std::move(arg));
    }
    std::string error;
    // Neither the request group nor a time limit is passed on, because a log stream runs until it
    // is closed or its output ends.
    auto stream = ToolLogStream::start(executor_, *path, args, std::move(handlers), &error);
    if (!stream) {
        *failure = {"Failed to launch logcat: " + error, false};
    }
    return stream;
}

std::optional<std::string> ADBToolTransport::runShellCommand(const std::string& serial,
                                                             std::string_view command,
                                                             std::string* error) {
    const std::optional<std::string> path = adbPath();
    if (!path) {
        if (error) {
            *error = kToolNotFound;
        }
        return std::nullopt;
    }
    // The tool has a logcat command of its own, which the log stream uses too: a logcat
    // command goes the same way, every other one through the device's shell.
    std::vector<std::string> args = {"-s", serial};
    const std::vector<std::string> parts = words(command);
    // For serial S1, "logcat -c" becomes "-s S1 logcat -c", while "ps -A" becomes "-s S1 shell ps
    // -A". The empty test must come first, since front() on an empty vector is undefined.
    if (parts.empty() || parts.front() != "logcat") {
        args.emplace_back("shell");
    }
    args.insert(args.end(), parts.begin(), parts.end());
    std::string output;
    if (!ChildProcess::run(*path, args, output, nullptr, error, &requests_, answerTimeout())) {
        return std::nullopt;
    }
    if (!base::isValidUtf8(output)) {
        return std::nullopt;
    }
    return output;
}

} // namespace driftwell::adb
