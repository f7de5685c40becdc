#include "adb/adb_manager.h"

#include "adb/adb_server_transport.h"
#include "adb/adb_tool_transport.h"
#include "adb/device_names.h"
#include "adb/diagnostics.h"
#include "adb/process_name_map.h"
#include "adb/request_group.h"
#include "adb/usb_transport.h"
#include "base/utf8.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace driftwell::adb {

namespace {

// A stream that closes itself when a queued task holding it is dropped unrun.
struct PendingStream {
    explicit PendingStream(std::unique_ptr<LogStream> opened) : stream(std::move(opened)) {}
    std::unique_ptr<LogStream> stream;
};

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

ADBManager::Transports ADBManager::makeTransports(base::Executor& executor, Services services) {
    return {
        std::make_shared<ADBToolTransport>(executor, std::move(services.locateTool)),
        std::make_shared<ADBServerTransport>(ADBServerTransport::Calls{
            services.startServer
                ? [start = std::move(services.startServer)](std::string*) { return start(); }
                : std::function<bool(std::string*)>(),
            std::move(services.listDevices), std::move(services.openShellStream),
            std::move(services.runShellCommand)}),
        std::make_shared<USBTransport>(std::move(services.usbClients)),
    };
}

std::shared_ptr<ADBManager> ADBManager::create(base::Executor& executor, Services services) {
    return create(executor, makeTransports(executor, std::move(services)));
}

std::shared_ptr<ADBManager> ADBManager::create(base::Executor& executor, Transports transports) {
    auto manager = std::make_shared<ADBManager>(Passkey{}, executor, std::move(transports));
    manager->gate_->manager = manager;
    return manager;
}

ADBManager::ADBManager(Passkey, base::Executor& executor, Transports transports)
    : executor_(executor), transports_{std::move(transports.subprocess), std::move(transports.tcp),
                                       std::move(transports.usb)},
      ingestion_(std::make_unique<LogStreamIngestion>(
          executor, [this](std::vector<model::LogEntryPtr> batch) { deliverBatch(batch); })),
      gate_(std::make_shared<StreamGate>(executor, ingestion_.get())) {}

ADBManager::~ADBManager() {
    // Requests still under way end now: a peer that stopped answering must not hold the
    // threads the program waits for when it quits.
    for (const auto& transport : transports_) {
        transport->cancelRequests();
    }
    tearDown(false);
    gate_->close();
}

const std::shared_ptr<DeviceTransport>& ADBManager::currentTransport() const {
    return transports_[static_cast<std::size_t>(transport_)];
}

std::string ADBManager::serialFromDisplayName(std::string_view displayName) {
    return adb::serialFromDisplayName(displayName);
}

const std::string* ADBManager::appNameForPID(std::string_view pid) const {
    return ingestion_->appNameForPID(pid);
}

LogStreamIngestion::AppNameLookup ADBManager::appNameLookup() const {
    return ingestion_->appNameLookup();
}

// ---------------------------------------------------------------------------------------------
// Device list

void ADBManager::refreshDevices() {
    executor_.runInBackground(
        [weak = weak_from_this(), &executor = executor_, transport = currentTransport()] {
            if (weak.expired()) {
                return;
            }
            std::string error;
            const std::optional<std::vector<std::string>> listed = transport->listDevices(&error);
            if (!listed) {
                logDiagnostic("Device list: " + error);
            }
            executor.postToMain([weak, devices = listed.value_or(std::vector<std::string>{}),
                                 error = listed ? std::string() : error] {
                const auto self = weak.lock();
                if (self && self->delegate_ && !error.empty()) {
                    self->delegate_->didFailToListDevices(*self, error);
                }
                if (self && self->delegate_) {
                    self->delegate_->didUpdateDevices(*self, devices);
                }
            });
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
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_,
                               transport = currentTransport(), gate = gate_,
                               serial = serialFromDisplayName(*currentDevice_), request = request_,
                               attempt = attempt_, mayRead = ingestion_->roomCheck()] {
        if (weak.expired()) {
            return;
        }
        LogStreamHandlers handlers{
            [gate, attempt](std::string bytes) { gate->chunk(attempt, std::move(bytes)); },
            [gate, attempt] { gate->end(attempt); }, mayRead};
        OpenFailure failure;
        std::unique_ptr<LogStream> stream =
            transport->openLogStream(serial, request, std::move(handlers), &failure);
        if (!stream) {
            if (!failure.forUser) {
                logDiagnostic(failure.message);
            }
            executor.postToMain([weak, attempt, failure = std::move(failure)] {
                if (const auto self = weak.lock()) {
                    self->failConnect(attempt, failure);
                }
            });
            return;
        }
        executor.postToMain(
            [weak, attempt, pending = std::make_shared<PendingStream>(std::move(stream))] {
                if (const auto self = weak.lock()) {
                    self->finishConnect(attempt, std::move(pending->stream));
                }
            });
    });
}

std::size_t ADBManager::streamBacklogBytes() const {
    return ingestion_->backlogBytes();
}

void ADBManager::finishConnect(std::uint64_t attempt, std::unique_ptr<LogStream> stream) {
    if (attempt != attempt_) {
        return; // the stale stream closes here
    }
    stream_ = std::move(stream);
    becomeConnected();
    if (streamEndedEarly_ && isConnected_ && attempt == attempt_) {
        disconnect();
    }
}

void ADBManager::failConnect(std::uint64_t attempt, const OpenFailure& failure) {
    if (attempt != attempt_ || !delegate_) {
        return;
    }
    if (failure.forUser) {
        delegate_->didFailWithError(*this, failure.message);
    }
    if (delegate_) {
        delegate_->didFailToConnect(*this, failure.message);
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
    // Each connection has its own: a refresh of the last one still blocked does not hold this
    // one's back.
    processMapBusy_ = std::make_shared<std::atomic<bool>>(false);
    refreshProcessMap();
    processMapTimer_ = executor_.startTimer(kProcessMapInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->refreshProcessMap();
        }
    });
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
    ingestion_->stopFlushTimer();
    const bool wasConnected = isConnected_;
    stream_.reset();
    isConnected_ = false;
    currentDevice_.reset();
    gate_->setAttempt(++attempt_);
    streamEndedEarly_ = false;
    if (sendEvents) {
        ingestion_->flushPendingEntries();
    }
    // Chunks read before the stream closed but not parsed yet belong to nobody now: skipping
    // them ends a disconnect from a fast device at once instead of parsing its backlog into
    // records that would never be shown.
    ingestion_->resetForConnection();
    if (!sendEvents) {
        return;
    }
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
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_,
                               transport = currentTransport(),
                               serial = serialFromDisplayName(*currentDevice_)] {
        if (weak.expired()) {
            return;
        }
        std::string error;
        transport->runShellCommand(serial, "logcat -c", &error);
        if (error.empty()) {
            return;
        }
        logDiagnostic(std::string(transport->diagnosticPrefix()) + "clearLog: " + error);
        // A failed clear is only a diagnostic line, but a device that stopped answering is
        // worth telling: the user would otherwise wait for a clear that never comes.
        if (error.find(kDidNotAnswerText) != std::string::npos) {
            executor.postToMain([weak, error] {
                if (const auto self = weak.lock(); self && self->delegate_) {
                    self->delegate_->didFailToClearLog(*self, error);
                }
            });
        }
    });
}

void ADBManager::refreshProcessMap() {
    if (!currentDevice_) {
        return;
    }
    // One refresh at a time: a device that stopped answering must not gather a blocked
    // request (a thread, a socket or a child) every interval.
    if (!processMapBusy_ || processMapBusy_->exchange(true)) {
        return;
    }
    executor_.runInBackground([weak = weak_from_this(), &executor = executor_,
                               transport = currentTransport(), busy = processMapBusy_,
                               serial = serialFromDisplayName(*currentDevice_)] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{*busy};
        if (weak.expired()) {
            return;
        }
        const std::optional<std::string> text =
            transport->runShellCommand(serial, kProcessListCommand, nullptr);
        if (!text || !base::isValidUtf8(*text)) {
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
