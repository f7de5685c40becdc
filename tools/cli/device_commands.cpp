/*
 * Parses the arguments of the device listing and log streaming commands and runs each as one
 * session on a main loop, with a connection manager that reports back through delegate callbacks.
 * The first callback with a device list either prints it and ends, or picks a target and connects;
 * log batches then get process names, pass the filter and go to the output buffer. An ending goes
 * through one function that keeps the first exit status and stops the loop. While streaming,
 * signals reach that same loop through a pipe and a helper thread, so session state is touched
 * only from callbacks and work posted there.
 */
#include "device_commands.h"

#include "adb/adb_manager.h"
#include "adb/device_names.h"
#include "base/run_loop_executor.h"
#include "filter_options.h"
#include "model/filter_chain.h"
#include "output_buffer.h"
#include "store/settings_keys.h"
#include "usb/usb_client_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace driftwell::cli {

// Const at namespace scope would be local to this file; the extern declaration in the header is
// what makes it linkable from elsewhere.
const char* const kDeviceCommandsUsage =
    "       driftwell-cli devices [--transport subprocess|tcp|usb]\n"
    "       driftwell-cli stream [--transport subprocess|tcp|usb] [--device SERIAL|NAME]\n"
    "                            [--all | --tail N] [--filter EXPRESSION]\n"
    "                            [--library FILE [--select NAME]] [--hide LETTERS]\n"
    "                            [--color auto|always|never] [--format raw|json]\n";

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Returns the status so that a parser can print and leave in one statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "driftwell-cli: %s\n", message.c_str());
    return kUsageError;
}

// Goes to standard error, which keeps standard output to device names or log records when it is
// piped.
void report(const std::string& message) {
    std::fprintf(stderr, "driftwell-cli: %s\n", message.c_str());
}

// The match is exact and case-sensitive: "usb" is accepted, "USB" gives nullopt.
std::optional<adb::TransportKind> transportFromName(std::string_view name) {
    if (name == "subprocess") {
        return adb::TransportKind::Subprocess;
    }
    if (name == "tcp") {
        return adb::TransportKind::TCP;
    }
    if (name == "usb") {
        return adb::TransportKind::USB;
    }
    return std::nullopt;
}

// Each name gets its line break in front, so the result can follow a colon directly and an empty
// list adds nothing.
std::string deviceList(const std::vector<std::string>& devices) {
    std::string text;
    for (const std::string& device : devices) {
        text += "\n  " + device;
    }
    return text;
}

// Ctrl-C and SIGTERM reach the main loop through a pipe: the handler only writes one byte, and a
// thread turns it into work for the main thread. A second interrupt ends the program at once.
class InterruptWatcher {
public:
    // If the pipe cannot be made, no handler is installed and no thread starts: signals keep their
    // earlier action, and the -1 descriptors tell the destructor there is nothing to undo.
    InterruptWatcher(base::Executor& executor, std::function<void()> onInterrupt) {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        // Set before the handlers are installed, so that the first signal already finds a
        // descriptor to write to.
        writeFd_ = fds_[1];
        struct sigaction action {};
        action.sa_handler = &InterruptWatcher::handle;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls that can be restarted carry on after the handler, instead
        // of failing with EINTR throughout the program.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
        // The thread blocks in read until a byte comes: 'i' from the handler, 'q' from the
        // destructor. It does not run onInterrupt itself but posts it, since the session's state
        // belongs to the main thread.
        thread_ = std::thread([this, &executor, onInterrupt = std::move(onInterrupt)] {
            int interrupts = 0;
            for (;;) {
                char byte = 0;
                const ssize_t n = ::read(fds_[0], &byte, 1);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0 || byte == 'q') {
                    return;
                }
                if (++interrupts > 1) {
                    // Leaves without destructors or flushing, so it works even when the main loop
                    // is stuck; output still buffered is lost. 130 is the shell convention of 128
                    // plus SIGINT's number, 2.
                    std::_Exit(130);
                }
                executor.postToMain(onInterrupt);
            }
        });
    }
    // The order matters: the old actions come back first so that no new signal writes to the pipe,
    // then 'q' ends the thread, and the descriptors close only after the join because the thread
    // reads from one of them.
    ~InterruptWatcher() {
        if (fds_[0] < 0) {
            return;
        }
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        const char quit = 'q';
        while (::write(fds_[1], &quit, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        writeFd_ = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // The thread holds this and the object owns the descriptors, so a copy would close them twice.
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // Set by the handler itself, so a stream that ends because the same Ctrl-C also reached the
    // adb child still counts as interrupted.
    static bool signalled() { return signalled_ != 0; }

private:
    // Runs in signal context, where only async-signal-safe calls such as write are allowed: no
    // locks, allocation or posting to the executor here. errno is put back because the interrupted
    // code may be about to test it.
    static void handle(int) {
        const int saved = errno;
        signalled_ = 1;
        const char byte = 'i';
        if (writeFd_ >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(writeFd_, &byte, 1);
        }
        errno = saved;
    }

    // Static because a signal handler gets no object. The handlers therefore serve a single
    // watcher at a time.
    static inline volatile std::sig_atomic_t writeFd_ = -1;
    // Not reset when a watcher goes: once a signal has been handled, it stays set for the life of
    // the process.
    static inline volatile std::sig_atomic_t signalled_ = 0;
    // Read end, then write end; -1 means the pipe was not made.
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    std::thread thread_;
};

enum class Format { Raw, Json };

struct StreamOptions {
    adb::TransportKind transport = adb::TransportKind::Subprocess;
    std::optional<std::string> device;
    bool all = false;
    // Empty when --tail was not given, which lets the parser detect a clash with --all and lets
    // the session fall back to the default count.
    std::optional<std::int64_t> tail;
    // The final decision, already worked out from --color, the format and the terminal.
    bool color = false;
    Format format = Format::Raw;
};

// Terminal escape for a level's colour, after the window's defaults: errors red, warnings
// orange (yellow here), info green, debug plain, verbose dimmed.
std::string_view levelColor(std::string_view level) {
    if (level.empty()) {
        return {};
    }
    switch (level[0]) {
    case 'F':
        return "\x1b[1;31m";
    case 'E':
        return "\x1b[31m";
    case 'W':
        return "\x1b[33m";
    case 'I':
        return "\x1b[32m";
    case 'V':
        return "\x1b[2m";
    // Debug and unknown letters get no escape, and the caller then prints the line without a reset
    // sequence.
    default:
        return {};
    }
}

// Runs one manager on a plain main loop: lists devices, and for stream connects and prints.
class DeviceSession final : public adb::ADBManagerDelegate {
public:
    DeviceSession(StreamOptions options, bool streaming,
                  std::optional<model::FilterChain::Predicate> passes)
        : options_(std::move(options)), streaming_(streaming), passes_(std::move(passes)) {}

    // Blocks until finish() stops the loop, and returns the status that finish() recorded.
    int run() {
        adb::ADBManager::Services services;
        // A USB client factory is made only when that transport was chosen.
        if (options_.transport == adb::TransportKind::USB) {
            services.usbClients = std::make_shared<usb::USBClientFactoryImpl>();
        }
        manager_ = adb::ADBManager::create(executor_, std::move(services));
        manager_->setDelegate(this);
        manager_->setTransport(options_.transport);
        manager_->setLogMode(options_.all ? adb::LogMode::All : adb::LogMode::Tail);
        manager_->setTailLines(options_.tail.value_or(store::kDefaultTailLines));
        {
            std::optional<InterruptWatcher> watcher;
            // Listing installs no handlers, so Ctrl-C keeps the action the process already had.
            if (streaming_) {
                watcher.emplace(executor_, [this] { interrupt(); });
            }
            // Posted rather than called, so the first refresh starts inside the running loop.
            executor_.postToMain([this] { manager_->refreshDevices(); });
            executor_.run();
            manager_.reset(); // on the main thread, before the loop's workers go
        }
        out_.flush();
        return status_;
    }

    void didUpdateDevices(adb::ADBManager& manager,
                          const std::vector<std::string>& devices) override {
        // The listing is complete after one update. An empty list still exits with 0: the notice
        // goes to standard error and standard output stays empty.
        if (!streaming_) {
            for (const std::string& device : devices) {
                out_.text().append(device).push_back('\n');
            }
            if (devices.empty()) {
                report("No devices are currently available.");
            }
            finish(out_.flush() ? 0 : writeFailed());
            return;
        }
        // Device updates can come again while connecting or streaming. target_ is set at the first
        // choice and never cleared, so a later list does not start a second connection.
        if (manager.isConnected() || target_) {
            return;
        }
        DevicePick pick = pickDevice(devices, options_.device);
        if (!pick.target) {
            report(pick.message);
            finish(kFailed);
            return;
        }
        // Stored before connecting, because the callbacks for success, failure and disconnect name
        // the device from it.
        target_ = *pick.target;
        manager.connectToDevice(*target_);
    }

    void didFailToListDevices(adb::ADBManager&, const std::string& message) override {
        report(message);
        finish(kFailed);
    }

    void adbManagerDidConnect(adb::ADBManager&) override {
        report("streaming " + target_.value_or("") + " (Ctrl-C to stop)");
    }

    void didReceiveLogEntries(adb::ADBManager& manager,
                              const std::vector<model::LogEntryPtr>& entries) override {
        // Batches that arrive after finish(), for example after a failed write, are dropped.
        if (finished_) {
            return;
        }
        std::string& text = out_.text();
        // The process names as they are now, read once for the batch.
        const adb::LogStreamIngestion::AppNameLookup appNameForPID = manager.appNameLookup();
        for (const model::LogEntryPtr& entry : entries) {
            // Lines parsed before the first process list arrived get their name now.
            if (appNameForPID && entry->app().empty()) {
                if (const std::string* app = appNameForPID(entry->pid())) {
                    entry->setApp(app);
                }
            }
            // Tested after the name is filled in, so that a filter on the process name sees it.
            if (passes_ && !(*passes_)(*entry)) {
                continue;
            }
            if (options_.format == Format::Json) {
                appendRecordJson(text, *entry);
            } else if (const std::string_view color =
                           options_.color ? levelColor(entry->level()) : std::string_view();
                       !color.empty()) {
                text.append(color).append(entry->rawLine()).append("\x1b[0m\n");
            } else {
                text.append(entry->rawLine()).push_back('\n');
            }
            out_.maybeFlush();
        }
        // Flushed at the end of every batch, so that lines do not wait in the buffer while the
        // device is quiet.
        if (!out_.flush()) {
            finish(writeFailed());
        }
        // Released on the thread that made them: freeing there does not contend with its
        // allocations for the allocator's lock.
        manager.ingestion().parseQueue().async([batch = entries] {});
    }

    void adbManagerDidDisconnect(adb::ADBManager&) override {
        // A disconnect that finish() itself asked for needs no message and must not change the
        // status.
        if (finished_) {
            return;
        }
        // interrupted_ is set only once the posted work has run, while signalled() is true from
        // the moment of the signal. Testing both gives status 0 even if the disconnect event
        // overtakes the posted interrupt.
        if (interrupted_ || InterruptWatcher::signalled()) {
            finish(0);
            return;
        }
        report("the log stream of " + target_.value_or("the device") + " ended");
        finish(kFailed);
    }

    void didFailToConnect(adb::ADBManager&, const std::string& reason) override {
        report("cannot connect to " + target_.value_or("the device") + ": " + reason);
        finish(kFailed);
    }

private:
    // Runs on the main loop. When connected it leaves finished_ false, so the last batch is still
    // printed and adbManagerDidDisconnect() ends the session with 0. While listing or connecting
    // there is no stream to drain, so it ends at once.
    void interrupt() {
        interrupted_ = true;
        if (manager_ && manager_->isConnected()) {
            manager_->disconnect(); // the last batch, then the disconnect event ends the loop
        } else {
            finish(0);
        }
    }

    // A closed pipe can lead here instead of killing the process, because both commands ignore
    // SIGPIPE before they start the session.
    int writeFailed() {
        report("cannot write to standard output");
        return kFailed;
    }

    // The first call decides the status and later ones do nothing. finished_ is set before
    // disconnect() so that a disconnect callback, even one made during that call, does not report
    // the stream as having ended by itself.
    void finish(int status) {
        if (finished_) {
            return;
        }
        finished_ = true;
        status_ = status;
        if (manager_ && manager_->isConnected()) {
            manager_->disconnect();
        }
        executor_.stop();
    }

    base::RunLoopExecutor executor_; // first: outlives the manager
    StreamOptions options_;
    bool streaming_;
    // Empty for listing; without a predicate every entry is printed.
    std::optional<model::FilterChain::Predicate> passes_;
    OutputBuffer out_;
    std::shared_ptr<adb::ADBManager> manager_;
    std::optional<std::string> target_;
    bool interrupted_ = false;
    bool finished_ = false;
    int status_ = 0;
};

// The whole text must be a number in range: "500" passes, while "500x" stops before the end, "+5"
// and "" do not parse, and "0" is too small. value may have been changed even when the result is
// false.
bool parseTail(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 1 && value <= store::kMaximumTailLines;
}

} // namespace

DevicePick pickDevice(const std::vector<std::string>& devices,
                      const std::optional<std::string>& wanted) {
    // A wanted device that is not found never falls back to the only attached one. The target is
    // the full listed string even when just the serial matched, and the first match wins.
    if (wanted) {
        for (const std::string& device : devices) {
            if (device == *wanted || adb::serialFromDisplayName(device) == *wanted) {
                return {device, {}};
            }
        }
    } else if (devices.size() == 1) {
        return {devices.front(), {}};
    }
    // Checked before the wanted name, so an empty list gives the same advice whether or not a
    // device was named.
    if (devices.empty()) {
        return {std::nullopt, "No devices are currently available.\nMake sure USB debugging is "
                              "enabled and the device is authorized."};
    }
    if (wanted) {
        return {std::nullopt,
                "\"" + *wanted + "\" is not available. Attached devices:" + deviceList(devices)};
    }
    return {std::nullopt,
            "Multiple devices are connected. Choose one with --device:" + deviceList(devices)};
}

int runDevices(const std::vector<std::string>& args) {
    StreamOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The bounds test is part of the condition, so a trailing --transport falls to the next
        // branch and is reported as lacking its value.
        if (args[i] == "--transport" && i + 1 < args.size()) {
            const auto transport = transportFromName(args[++i]);
            if (!transport) {
                return usageError("unknown transport " + args[i] + " (subprocess, tcp or usb)");
            }
            options.transport = *transport;
        } else if (args[i] == "--transport") {
            return usageError("option --transport needs a value");
        } else {
            return usageError("unknown argument " + args[i]);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    DeviceSession session(std::move(options), false, std::nullopt);
    return session.run();
}

int runStream(const std::vector<std::string>& args) {
    StreamOptions options;
    FilterOptions filters;
    std::optional<std::string> color;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--all") {
            options.all = true;
            continue;
        }
        // Sorting out options that take a value first lets one check cover a missing value for all
        // of them; a new option must be added here as well as to the chain below.
        const bool takesValue = arg == "--transport" || arg == "--device" || arg == "--tail" ||
                                arg == "--filter" || arg == "--library" || arg == "--select" ||
                                arg == "--hide" || arg == "--color" || arg == "--format";
        if (!takesValue) {
            return usageError("unknown argument " + arg);
        }
        if (i + 1 >= args.size()) {
            return usageError("option " + arg + " needs a value");
        }
        // The next argument is taken as it stands, even if it looks like an option: "--device
        // --all" asks for a device called "--all". A repeated option replaces its earlier value.
        const std::string& value = args[++i];
        if (arg == "--transport") {
            const auto transport = transportFromName(value);
            if (!transport) {
                return usageError("unknown transport " + value + " (subprocess, tcp or usb)");
            }
            options.transport = *transport;
        } else if (arg == "--device") {
            options.device = value;
        } else if (arg == "--tail") {
            std::int64_t lines = 0;
            if (!parseTail(value, lines)) {
                return usageError("--tail needs a number of lines from 1 to 100000");
            }
            options.tail = lines;
        } else if (arg == "--filter") {
            filters.expression = value;
        } else if (arg == "--library") {
            filters.libraryPath = value;
        } else if (arg == "--select") {
            filters.selectName = value;
        } else if (arg == "--hide") {
            filters.hidden = value;
        } else if (arg == "--color") {
            if (value != "auto" && value != "always" && value != "never") {
                return usageError("--color takes auto, always or never");
            }
            color = value;
        } else if (arg == "--format") {
            if (value != "raw" && value != "json") {
                return usageError("--format takes raw or json");
            }
            options.format = value == "json" ? Format::Json : Format::Raw;
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (options.all && options.tail) {
        return usageError("--all and --tail exclude each other");
    }
    const std::string colorMode = color.value_or("auto");
    const char* term = std::getenv("TERM");
    // JSON is never coloured, not even with "always". "auto" needs a terminal, NO_COLOR absent
    // (set but empty counts as present) and a TERM other than "dumb"; "always" skips those three
    // tests.
    options.color =
        options.format == Format::Raw &&
        (colorMode == "always" || (colorMode == "auto" && ::isatty(STDOUT_FILENO) == 1 &&
                                   std::getenv("NO_COLOR") == nullptr &&
                                   !(term != nullptr && std::string_view(term) == "dumb")));

    // The chain is pointed at this library, so it is declared first and both stay alive here until
    // the session has run.
    model::FilterList library;
    model::FilterChain chain;
    if (std::string error; !buildFilterChain(filters, library, chain, &error)) {
        return usageError(error);
    }
    ::signal(SIGPIPE, SIG_IGN);
    DeviceSession session(std::move(options), true, chain.makePredicate());
    return session.run();
}

} // namespace driftwell::cli
