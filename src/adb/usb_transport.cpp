/*
 * Opens log streams on clients from the factory and runs shell commands over the same client. The
 * returned stream holds the client, while the transport keeps only its serial and a weak
 * reference, so the lookup for a command fails once the client is gone. The mutex guards these two
 * and the cancelled flag, and is released before each call to the client or the factory, because
 * such calls may block.
 */
#include "adb/usb_transport.h"

namespace driftwell::adb {

namespace {

constexpr const char* kCancelled = "Cancelled";

// Ties the connection to the stream's lifetime. The explicit disconnect matters because a shell
// command may still hold the client, so dropping this reference alone need not end the log
// callbacks.
class USBLogStream final : public LogStream {
public:
    explicit USBLogStream(std::shared_ptr<USBClientInterface> client)
        : client_(std::move(client)) {}
    ~USBLogStream() override { client_->disconnect(); }

private:
    std::shared_ptr<USBClientInterface> client_;
};

} // namespace

USBTransport::USBTransport(std::shared_ptr<USBClientFactory> factory)
    : factory_(std::move(factory)) {}

std::optional<std::vector<std::string>> USBTransport::listDevices(std::string* error) {
    if (!factory_) {
        // An empty list, not nullopt: a missing factory counts as no devices, not as an error.
        return std::vector<std::string>{};
    }
    std::optional<std::vector<std::string>> names = factory_->enumerateDevices();
    if (!names && error) {
        *error = "The USB bus cannot be read";
    }
    return names;
}

std::unique_ptr<LogStream> USBTransport::openLogStream(const std::string& serial,
                                                       const LogcatRequest& request,
                                                       LogStreamHandlers handlers,
                                                       OpenFailure* failure) {
    if (serial.empty()) {
        *failure = {"No device selected. Click Refresh first.", true};
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            *failure = {kCancelled, false};
            return nullptr;
        }
    }
    std::string error;
    std::shared_ptr<USBClientInterface> client =
        factory_ ? factory_->connectToSerial(serial, &error) : nullptr;
    if (!client) {
        *failure = {error.empty() ? "Unknown USB connect failure" : error, true};
        return nullptr;
    }
    // Drops text the connect may have left, so it cannot appear as the reason openShell() failed.
    error.clear();
    const std::uint32_t stream =
        client->openShell(logcatCommandLine(request), std::move(handlers.onChunk),
                          std::move(handlers.onEnd), std::move(handlers.mayRead), &error);
    if (stream == 0) {
        client->disconnect();
        *failure = {"Authenticated, but logcat stream failed to open: " +
                        (error.empty() ? std::string("unknown") : error),
                    true};
        return nullptr;
    }
    bool cancelled;
    {
        // Reading the flag and storing the client under one lock closes the gap with
        // cancelRequests(): a cancel before this block is seen in the flag, one after it finds the
        // client through streamClient_.
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
        streamSerial_ = serial;
        streamClient_ = client;
    }
    // Cancelled while this connect ran: the new connection takes no requests either.
    if (cancelled) {
        client->cancelRequests();
    }
    return std::make_unique<USBLogStream>(std::move(client));
}

std::optional<std::string> USBTransport::runShellCommand(const std::string& serial,
                                                         std::string_view command,
                                                         std::string* error) {
    std::shared_ptr<USBClientInterface> client;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            if (error) {
                *error = kCancelled;
            }
            return std::nullopt;
        }
        if (serial == streamSerial_) {
            // The strong reference keeps the client object alive through the blocking call below,
            // even if the stream is destroyed meanwhile. Another serial or an expired client both
            // leave it null.
            client = streamClient_.lock();
        }
    }
    if (!client) {
        if (error) {
            *error = "Not connected to " + serial + " over USB";
        }
        return std::nullopt;
    }
    return client->runShellCollect(command, error);
}

void USBTransport::cancelRequests() {
    std::shared_ptr<USBClientInterface> client;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        client = streamClient_.lock();
    }
    if (client) {
        client->cancelRequests();
    }
}

} // namespace driftwell::adb
