#pragma once
// The events of the connection manager. Every event arrives on the main thread, with the sending
// manager first.

#include "model/log_entry.h"

#include <string>
#include <vector>

namespace driftwell::adb {

class ADBManager;

class ADBManagerDelegate {
public:
    virtual ~ADBManagerDelegate() = default;

    // A non-empty batch of records, in arrival order.
    virtual void didReceiveLogEntries(ADBManager& manager,
                                      const std::vector<model::LogEntryPtr>& entries) = 0;
    // The end of every refreshDevices: the display names, possibly none.
    virtual void didUpdateDevices(ADBManager& manager, const std::vector<std::string>& devices) = 0;
    // A log stream is established and being read.
    virtual void adbManagerDidConnect(ADBManager& manager) = 0;
    // disconnect ran while a stream was established.
    virtual void adbManagerDidDisconnect(ADBManager& manager) = 0;

    // A direct-USB connect failed; the message is for the user.
    virtual void didFailWithError(ADBManager& manager, const std::string& message) {
        (void)manager;
        (void)message;
    }
    // A listing failed in a way the user should hear of: the server answered with something
    // that is not a device list, or did not answer. didUpdateDevices with no devices follows.
    // (No server at all is not a failure: it lists no devices.)
    virtual void didFailToListDevices(ADBManager& manager, const std::string& message) {
        (void)manager;
        (void)message;
    }
    // Any connect attempt ended without a stream (every transport; the reason is the diagnostic
    // line or the USB message). For callers that must not wait forever, such as a terminal tool.
    virtual void didFailToConnect(ADBManager& manager, const std::string& reason) {
        (void)manager;
        (void)reason;
    }
};

} // namespace driftwell::adb
