#pragma once
// Serves a SimulatedDevice to hosts over TCP on 127.0.0.1: one thread per connection.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace driftwell::simdevice {

class SimulatedDevice;

class TcpDeviceServer {
public:
    explicit TcpDeviceServer(SimulatedDevice& device) : device_(device) {}
    // stop(), then waits for every connection thread.
    ~TcpDeviceServer();
    TcpDeviceServer(const TcpDeviceServer&) = delete;
    TcpDeviceServer& operator=(const TcpDeviceServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). False, with the reason, on failure.
    bool listen(int port, std::string* error = nullptr);
    int port() const { return port_; }

    // Accepts hosts until stop(); each connection is served on a thread of its own.
    void run();
    // Stops accepting and ends every connection. Safe from any thread, idempotent.
    void stop();

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done = false;
    };
    void reapFinished();

    SimulatedDevice& device_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace driftwell::simdevice
