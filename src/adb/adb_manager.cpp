#include "adb/adb_manager.h"

#include "adb/adb_client.h"
#include "adb/adb_tool_locator.h"
#include "adb/child_process.h"
#include "adb/device_names.h"
#include "adb/diagnostics.h"
#include "adb/process_name_map.h"
#include "adb/stream_reader.h"
#include "base/utf8.h"
#include "store/settings_keys.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace driftwell::adb {

namespace {

constexpr std::string_view kProcessListCommand = "ps -A -o PID,NAME";

// A descriptor that closes itself when a queued task holding it is dropped unrun.
struct OwnedSocket {
    explicit OwnedSocket(int descriptor) : fd(descriptor) {}
    ~OwnedSocket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

std::optional<std::string> validText(std::optional<std::string> text) {
    if (text && !base::isValidUtf8(*text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// What stream threads (the socket or pipe reader, the USB callbacks) reach instead of the manager,
// so they never hold it: chunks of the current attempt go to the parse queue, anything else is
// dropped, and nothing passes once the manager is gone.
struct ADBManager::StreamGate {
    explicit StreamGate(base::Executor& exec, LogStreamIngestion* target)
        : executor(exec), ingestion(target) {}

    void chunk(std::uint64_t from, std::string bytes) {
        std::lock_guard lock(mutex);
        if (ingestion && from == attempt) {
            ingestion->parseLogData(std::move(bytes));
        }
    }

    // The stream has ended: reported on the main thread once the chunks before the end have been
    // parsed, so the last batch holds the stream's last lines.
    void end(std::uint64_t from) {
        std::lock_guard lock(mutex);
        if (!ingestion || from != attempt) {
            return;
        }
        ingestion->parseQueue().async([&exec = executor, weak = manager, from] {
            exec.postToMain([weak, from] {
                if (const auto self = weak.lock()) {
                    self->streamEnded(from);
                }
            });
        });
    }

    void setAttempt(std::uint64_t current) {
        std::lock_guard lock(mutex);
        attempt = current;
    }

    void close() {
        std::lock_guard lock(mutex);
        ingestion = nullptr;
    }

    base::Executor& executor;
    std::weak_ptr<ADBManager> manager;
    std::mutex mutex;
    LogStreamIngestion* ingestion; // null once the manager is gone
    std::uint64_t attempt = 0;
};

std::shared_ptr<ADBManager> ADBManager::create(base::Executor& executor,
                                               const store::SettingsStore& settings,
                                               Services services) {
    if (!services.startServer) {
        services.startServer = [] { return adb::ensureServerRunning(); };
    }
    if (!services.listDevices) {
        services.listDevices = [](std::string* error) {
            return ADBClient::listDevicesWithError(error);
        };
    }
    if (!services.openShellStream) {
        services.openShellStream = [](const std::string& serial, const std::string& command,
                                      std::string* error) {
            return ADBClient::openShellStreamOnSerial(serial, command, error);
        };
    }
    if (!services.runShellCommand) {
        services.runShellCommand = [](const std::string& command, const std::string& serial,
                                      std::string* error) {
            return ADBClient::runShellCommand(command, serial, error);
        };
    }
    if (!services.locateTool) {
        services.locateTool = [] { return adb::ensureADBPath(); };
    }
    auto manager = std::make_shared<ADBManager>(Passkey{}, executor, settings, std::move(services));
    manager->gate_->manager = manager;
    return manager;
}

ADBManager::ADBManager(Passkey, base::Executor& executor, const store::SettingsStore& settings,
                       Services services)
    : executor_(executor), settings_(settings),
      services_(std::make_shared<const Services>(std::move(services))),
      ingestion_(std::make_unique<LogStreamIngestion>(
          executor, [this](std::vector<model::LogEntryPtr> batch) { deliverBatch(batch); })),
      gate_(std::make_shared<StreamGate>(executor, ingestion_.get())) {}

ADBManager::~ADBManager() {
    tearDown(false);
    gate_->close();
}

ADBManager::Branch ADBManager::branch() const {
    if (transport_ == kTransportUSB) {
        return Branch::USB;
    }
    return transport_ == kTransportSubprocess ? Branch::Subprocess : Branch::TCP;
}

std::optional<std::string> ADBManager::ensureADBPath() {
    if (!adbPath_) {
        adbPath_ = services_->locateTool();
    }
    return adbPath_;
}

std::string ADBManager::serialFromDisplayName(std::string_view displayName) {
    return adb::serialFromDisplayName(displayName);
}

std::int64_t ADBManager::resolvedTailLines() const {
    return store::readStreamTailLines(settings_);
}

std::string ADBManager::logcatCommandLine() const {
    std::string command = "logcat -v threadtime";
    if (logMode_ == kLogModeTail) {
        command += " -T " + std::to_string(resolvedTailLines());
    }
    return command;
}

std::vector<std::string> ADBManager::logcatToolArguments(std::string_view serial) const {
    std::vector<std::string> args = {"-s", std::string(serial), "logcat", "-v", "threadtime"};
    if (logMode_ == kLogModeTail) {
        args.emplace_back("-T");
        args.push_back(std::to_string(resolvedTailLines()));
    }
    return args;
}

const std::string* ADBManager::appNameForPID(std::string_view pid) const {
    return ingestion_->appNameForPID(pid);
}

// ---------------------------------------------------------------------------------------------
// Device list

void ADBManager::postDevices(base::Executor& executor, std::weak_ptr<ADBManager> weak,
                             std::vector<std::string> devices) {
    executor.postToMain([weak = std::move(weak), devices = std::move(devices)] {
        if (const auto self = weak.lock(); self && self->delegate_) {
            self->delegate_->didUpdateDevices(*self, devices);
        }
    });
}

void ADBManager::refreshDevices() {
    switch (branch()) {
    case Branch::TCP:
        refreshDevicesViaTCP();
        break;
    case Branch::USB:
        refreshDevicesViaUSB();
        break;
    case Branch::Subprocess:
        refreshDevicesViaSubprocess();
        break;
    }
}

void ADBManager::refreshDevicesViaTCP() {
    executor_.runInBackground(
        [weak = weak_from_this(), &executor = executor_, services = services_] {
            if (weak.expired()) {
                return;
            }
            services->startServer();
            std::vector<std::string> names;
            if (const auto lines = services->listDevices(nullptr)) {
                for (const std::string& line : *lines) {
                    if (auto name = displayNameFromServerLine(line)) {
                        names.push_back(std::move(*name));
                    }
                }
            }
            postDevices(executor, weak, std::move(names));
        });
}

void ADBManager::refreshDevicesViaUSB() {
    executor_.runInBackground(
        [weak = weak_from_this(), &executor = executor_, factory = services_->usbClients] {
            if (weak.expired()) {
                return;
            }
            std::optional<std::vector<std::string>> names;
            if (factory) {
                names = factory->enumerateDevices();
            }
            postDevices(executor, weak, names.value_or(std::vector<std::string>{}));
        });
}

void ADBManager::refreshDevicesViaSubprocess() {
    const std::optional<std::string> path = ensureADBPath();
    if (!path) {
        postDevices(executor_, weak_from_this(), {});
        return;
    }
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_, path = *path] {
        if (weak.expired()) {
            return;
        }
        std::string output;
        std::vector<std::string> names;
        if (ChildProcess::run(path, {"devices", "-l"}, output, nullptr, nullptr)) {
            names = displayNamesFromToolOutput(base::dropInvalidUtf8(output));
        }
        postDevices(executor, weak, std::move(names));
    });
}

// ---------------------------------------------------------------------------------------------
// Connecting

void ADBManager::connectToDevice(std::string_view displayName) {
    const auto keepAlive = shared_from_this();
    if (isConnected_) {
        disconnect();
    }
    currentDevice_ = std::string(displayName);
    gate_->setAttempt(++attempt_);
    streamEndedEarly_ = false;
    ingestion_->resetForConnection();
    switch (branch()) {
    case Branch::TCP:
        connectViaTCP();
        break;
    case Branch::USB:
        connectViaUSB();
        break;
    case Branch::Subprocess:
        connectViaSubprocess();
        break;
    }
}

void ADBManager::connectViaTCP() {
    const std::string serial = serialFromDisplayName(currentDevice_.value_or(""));
    const std::string command = logcatCommandLine();
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_, services = services_,
                               serial, command, attempt = attempt_] {
        if (weak.expired()) {
            return;
        }
        auto fail = [&](std::string reason) {
            logDiagnostic(reason);
            executor.postToMain([weak, attempt, reason = std::move(reason)] {
                if (const auto self = weak.lock()) {
                    self->failConnect(attempt, reason);
                }
            });
        };
        if (!services->startServer()) {
            fail("adb server is not available");
            return;
        }
        std::string error;
        const int socket = services->openShellStream(serial, command, &error);
        if (socket < 0) {
            fail("Failed to open logcat stream: " + error);
            return;
        }
        executor.postToMain([weak, attempt, owned = std::make_shared<OwnedSocket>(socket)] {
            if (const auto self = weak.lock()) {
                self->finishTCPConnect(attempt, owned->release());
            }
        });
    });
}

void ADBManager::finishTCPConnect(std::uint64_t attempt, int socket) {
    if (attempt != attempt_) {
        ::close(socket);
        return;
    }
    logcatSocket_ = socket;
    logcatReader_ = std::make_unique<StreamReader>(
        socket,
        [gate = gate_, attempt](std::string bytes) { gate->chunk(attempt, std::move(bytes)); },
        [gate = gate_, attempt] { gate->end(attempt); }, ingestion_->roomCheck());
    becomeConnected();
}

void ADBManager::connectViaSubprocess() {
    const std::uint64_t attempt = attempt_;
    const std::optional<std::string> path = ensureADBPath();
    if (!path) {
        logDiagnostic("adb binary not found");
        failConnect(attempt, "adb binary not found");
        return;
    }
    const std::string serial = serialFromDisplayName(currentDevice_.value_or(""));
    std::string error;
    auto onEnd = [&executor = executor_, weak = weak_from_this(), attempt](int) {
        executor.postToMain([weak, attempt] {
            if (const auto self = weak.lock()) {
                self->childEnded(attempt);
            }
        });
    };
    logcatTask_ = ChildProcess::start(*path, logcatToolArguments(serial), &error, onEnd);
    if (!logcatTask_) {
        const std::string reason = "Failed to launch logcat: " + error;
        logDiagnostic(reason);
        isConnected_ = false;
        failConnect(attempt, reason);
        return;
    }
    logcatReader_ = std::make_unique<StreamReader>(
        logcatTask_->stdoutFd(),
        [gate = gate_, attempt](std::string bytes) { gate->chunk(attempt, std::move(bytes)); },
        [gate = gate_, attempt] { gate->end(attempt); }, ingestion_->roomCheck());
    becomeConnected();
}

void ADBManager::connectViaUSB() {
    const std::uint64_t attempt = attempt_;
    const std::string serial = serialFromDisplayName(currentDevice_.value_or(""));
    if (serial.empty()) {
        const std::string message = "No device selected. Click Refresh first.";
        if (delegate_) {
            delegate_->didFailWithError(*this, message);
        }
        failConnect(attempt, message);
        return;
    }
    const std::string command = logcatCommandLine();
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_,
                               factory = services_->usbClients, gate = gate_, serial, command,
                               attempt] {
        if (weak.expired()) {
            return;
        }
        auto fail = [&](std::string message) {
            executor.postToMain([weak, attempt, message = std::move(message)] {
                if (const auto self = weak.lock(); self && attempt == self->attempt_) {
                    if (self->delegate_) {
                        self->delegate_->didFailWithError(*self, message);
                    }
                    if (self->isConnected_) {
                        self->disconnect();
                    }
                    self->failConnect(attempt, message);
                }
            });
        };
        std::string error;
        std::shared_ptr<USBClientInterface> client =
            factory ? factory->connectToSerial(serial, &error) : nullptr;
        if (!client) {
            fail(error.empty() ? "Unknown USB connect failure" : error);
            return;
        }
        error.clear();
        const std::uint32_t stream = client->openShell(
            command, [gate, attempt](std::string bytes) { gate->chunk(attempt, std::move(bytes)); },
            [gate, attempt] { gate->end(attempt); }, &error);
        if (stream == 0) {
            client->disconnect();
            fail("Authenticated, but logcat stream failed to open: " +
                 (error.empty() ? std::string("unknown") : error));
            return;
        }
        executor.postToMain([weak, attempt, client] {
            if (const auto self = weak.lock()) {
                self->finishUSBConnect(attempt, client);
            } else {
                client->disconnect();
            }
        });
    });
}

void ADBManager::finishUSBConnect(std::uint64_t attempt,
                                  std::shared_ptr<USBClientInterface> client) {
    if (attempt != attempt_) {
        client->disconnect();
        return;
    }
    usbClient_ = std::move(client);
    becomeConnected();
    if (streamEndedEarly_ && isConnected_ && attempt == attempt_) {
        disconnect();
    }
}

void ADBManager::failConnect(std::uint64_t attempt, const std::string& reason) {
    if (attempt == attempt_ && delegate_) {
        delegate_->didFailToConnect(*this, reason);
    }
}

void ADBManager::becomeConnected() {
    const std::uint64_t attempt = attempt_;
    isConnected_ = true;
    ingestion_->startFlushTimer();
    if (delegate_) {
        delegate_->adbManagerDidConnect(*this);
    }
    if (!isConnected_ || attempt != attempt_) {
        return; // the delegate disconnected meanwhile
    }
    refreshProcessMap();
    processMapTimer_ = executor_.startTimer(kProcessMapInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->refreshProcessMap();
        }
    });
}

std::size_t ADBManager::streamBacklogBytes() const {
    return ingestion_->backlogBytes();
}

void ADBManager::streamEnded(std::uint64_t attempt) {
    if (attempt != attempt_) {
        return;
    }
    if (isConnected_) {
        disconnect();
    } else {
        streamEndedEarly_ = true;
    }
}

void ADBManager::childEnded(std::uint64_t attempt) {
    if (attempt != attempt_ || !isConnected_) {
        return;
    }
    // The reader normally sees the end of the pipe right after the child's last output; the
    // timer covers a descendant that keeps the pipe open.
    if (childGraceTimer_ == base::kNoTimer) {
        childGraceTimer_ = executor_.startTimer(kChildOutputGrace, [weak = weak_from_this(),
                                                                    attempt] {
            if (const auto self = weak.lock()) {
                self->executor_.cancelTimer(std::exchange(self->childGraceTimer_, base::kNoTimer));
                self->gate_->end(attempt); // after what was read has been parsed
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Disconnecting, clearing, process names

void ADBManager::disconnect() {
    tearDown(true);
}

void ADBManager::tearDown(bool sendEvents) {
    const auto keepAlive = weak_from_this().lock(); // null while being destroyed
    if (processMapTimer_ != base::kNoTimer) {
        executor_.cancelTimer(std::exchange(processMapTimer_, base::kNoTimer));
    }
    if (childGraceTimer_ != base::kNoTimer) {
        executor_.cancelTimer(std::exchange(childGraceTimer_, base::kNoTimer));
    }
    ingestion_->stopFlushTimer();
    const bool wasConnected = isConnected_;
    if (logcatReader_) {
        logcatReader_->stop();
        logcatReader_.reset();
    }
    if (logcatSocket_ >= 0) {
        ::close(std::exchange(logcatSocket_, -1));
    }
    if (logcatTask_) {
        logcatTask_->terminate();
        logcatTask_.reset();
    }
    if (usbClient_) {
        usbClient_->disconnect();
        usbClient_.reset();
    }
    isConnected_ = false;
    currentDevice_.reset();
    gate_->setAttempt(++attempt_);
    streamEndedEarly_ = false;
    if (!sendEvents) {
        return;
    }
    ingestion_->flushPendingEntries();
    if (wasConnected && delegate_) {
        delegate_->adbManagerDidDisconnect(*this);
    }
}

void ADBManager::deliverBatch(const std::vector<model::LogEntryPtr>& batch) {
    if (delegate_) {
        delegate_->didReceiveLogEntries(*this, batch);
    }
}

void ADBManager::clearLog() {
    if (!currentDevice_) {
        return;
    }
    const std::string serial = serialFromDisplayName(*currentDevice_);
    switch (branch()) {
    case Branch::USB:
        if (usbClient_) {
            executor_.runInBackground([weak = weak_from_this(), client = usbClient_] {
                if (weak.expired()) {
                    return;
                }
                std::string error;
                client->runShellCollect("logcat -c", &error);
                if (!error.empty()) {
                    logDiagnostic("USB clearLog: " + error);
                }
            });
        }
        break;
    case Branch::TCP:
        executor_.runInBackground([weak = weak_from_this(), services = services_, serial] {
            if (weak.expired()) {
                return;
            }
            std::string error;
            services->runShellCommand("logcat -c", serial, &error);
            if (!error.empty()) {
                logDiagnostic("clearLog: " + error);
            }
        });
        break;
    case Branch::Subprocess:
        if (const std::optional<std::string> path = ensureADBPath()) {
            executor_.runInBackground([weak = weak_from_this(), path = *path, serial] {
                if (weak.expired()) {
                    return;
                }
                std::string output;
                ChildProcess::run(path, {"-s", serial, "logcat", "-c"}, output, nullptr, nullptr);
            });
        }
        break;
    }
}

void ADBManager::refreshProcessMap() {
    if (!currentDevice_) {
        return;
    }
    const std::string serial = serialFromDisplayName(*currentDevice_);
    std::function<std::optional<std::string>()> read;
    switch (branch()) {
    case Branch::USB:
        if (!usbClient_) {
            return;
        }
        read = [client = usbClient_] {
            return client->runShellCollect(kProcessListCommand, nullptr);
        };
        break;
    case Branch::TCP:
        read = [services = services_, serial] {
            return services->runShellCommand(std::string(kProcessListCommand), serial, nullptr);
        };
        break;
    case Branch::Subprocess:
        read = [services = services_, path = adbPath_, serial]() -> std::optional<std::string> {
            const std::optional<std::string> tool = path ? path : services->locateTool();
            std::string output;
            if (!tool ||
                !ChildProcess::run(*tool, {"-s", serial, "shell", "ps", "-A", "-o", "PID,NAME"},
                                   output, nullptr, nullptr)) {
                return std::nullopt;
            }
            return output;
        };
        break;
    }
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_, read] {
        if (weak.expired()) {
            return;
        }
        const std::optional<std::string> text = validText(read());
        if (!text) {
            return; // the map keeps what it had
        }
        executor.postToMain([weak, map = parseProcessList(*text)] {
            if (const auto self = weak.lock()) {
                self->ingestion_->replaceProcessMap(map);
            }
        });
    });
}

} // namespace driftwell::adb
