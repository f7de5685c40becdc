#pragma once
// A private adb server for one test or benchmark: the real adb tool's server on a free port, with
// a temporary HOME for its keys, set in this process's environment so that the code under test
// and every adb child use it. Everything it started is stopped when the object goes.

#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftwell::adb {
class ChildProcess;
class StreamReader;
} // namespace driftwell::adb

namespace driftwell::support {

class PrivateADBServer {
public:
    static constexpr const char* kADBPath = "/usr/bin/adb";

    // Picks the port and sets ANDROID_ADB_SERVER_PORT and HOME; starts nothing yet.
    PrivateADBServer();
    // adb kill-server (also stops a server that the code under test started on this port), then
    // kills the server this object started if it is still there.
    ~PrivateADBServer();
    PrivateADBServer(const PrivateADBServer&) = delete;
    PrivateADBServer& operator=(const PrivateADBServer&) = delete;

    // Runs the server in the foreground as a child of this process and waits until it answers;
    // on another port when the one picked was taken meanwhile.
    bool start(std::string* error);
    // SIGKILL to the server started by start(), reaped before it returns.
    void kill();
    // The server started by start() is still running.
    bool running() const;

    int port() const { return port_; }
    const std::string& home() const { return home_.path(); }

    // Runs the adb tool against this server.
    ChildResult adb(const std::vector<std::string>& args) const;
    // adb connect, then waits until the device list shows serial in the "device" state.
    bool connect(const std::string& serial, std::string* error);
    // Polls "adb devices" until serial has this state ("" = not listed), or the time runs out.
    bool waitForState(const std::string& serial, const std::string& state,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    TempDir home_;
    ScopedEnvironment environment_;
    int port_ = 0;
    std::unique_ptr<adb::ChildProcess> server_;
    std::unique_ptr<adb::StreamReader> drain_;
};

// driftwell-simdevice run as a child process on a free port.
class SimDeviceProcess {
public:
    // Starts program with --port 0 and options; waits for its "listening on" line. Null, with the
    // reason in error, when it does not come up.
    static std::unique_ptr<SimDeviceProcess>
    start(const std::string& program, const std::vector<std::string>& options, std::string* error);
    ~SimDeviceProcess(); // SIGTERM (SIGKILL after a grace), reaped
    SimDeviceProcess(const SimDeviceProcess&) = delete;
    SimDeviceProcess& operator=(const SimDeviceProcess&) = delete;

    int port() const { return port_; }
    // The serial the adb server gives it after adb connect.
    std::string serial() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const;
    void kill(); // SIGKILL, reaped before it returns

private:
    SimDeviceProcess() = default;
    std::unique_ptr<adb::ChildProcess> process_;
    int port_ = 0;
};

// The simulated device (from $DRIFTWELL_SIMDEVICE) started with options and connected to
// server; null with the reason in error when either step fails.
std::unique_ptr<SimDeviceProcess> startConnectedDevice(PrivateADBServer& server,
                                                       const std::vector<std::string>& options,
                                                       std::string* error);

// The simulated devices one test connects to a server; they stop when the list goes.
class ConnectedDevices {
public:
    explicit ConnectedDevices(PrivateADBServer& server) : server_(server) {}

    // A simulated device started with options and connected to the server; null, with a test
    // failure, when either step fails.
    SimDeviceProcess* start(const std::vector<std::string>& options);

private:
    PrivateADBServer& server_;
    std::vector<std::unique_ptr<SimDeviceProcess>> devices_;
};

// Process ids of this process's children whose command line contains text (from /proc).
std::vector<pid_t> childProcessesMatching(const std::string& text);
// Number of this process's children that are zombies (ended, not reaped).
int zombieChildCount();
// Number of open descriptors of this process.
int openDescriptorCount();

} // namespace driftwell::support
