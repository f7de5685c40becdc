/*
 * Accepts hosts on the loopback address and serves each through a TcpBytePipe on its own thread.
 * listen() must succeed before run(), which blocks in accept until stop() shuts the listener down.
 * Finished threads are joined as new hosts arrive, and the destructor joins the rest. It does not
 * wait for run(), which must have returned by then.
 */
#include "tcp_device_server.h"

#include "simulated_device.h"
#include "tcp_byte_pipe.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace driftwell::simdevice {

TcpDeviceServer::~TcpDeviceServer() {
    // Without this the joins below would wait until the hosts left by themselves.
    stop();
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(connections_);
    }
    for (auto& connection : all) {
        connection->thread.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

bool TcpDeviceServer::listen(int port, std::string* error) {
    auto fail = [&](const char* what) {
        // The message is built before the close below, which may change errno.
        if (error) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return false;
    };
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        return fail("socket");
    }
    // Lets bind succeed while old connections on the port are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from other machines
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail("bind");
    }
    if (::listen(listener_, 16) != 0) {
        return fail("listen");
    }
    // For port 0 the system chose the number, so it is read back from the socket.
    socklen_t length = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail("getsockname");
    }
    port_ = ntohs(address.sin_port);
    return true;
}

void TcpDeviceServer::run() {
    while (!stopping_) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // These failures do not end the server. When descriptors run out, the waiting host
            // stays queued and accept would fail again at once, hence the pause.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) {
                    reapFinished();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // let some close
                }
                continue;
            }
            break; // the listener was shut down by stop()
        }
        // Called before taking mutex_, which it locks itself and which is not recursive.
        reapFinished();
        std::lock_guard lock(mutex_);
        // A stop() after this check still ends the connection: serve() refuses the pipe, or
        // stopAll() closes it.
        if (stopping_) {
            ::close(socket);
            break;
        }
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        // raw stays valid when the unique_ptr moves between lists, and the Connection is destroyed
        // only after its thread is joined. done is set before the pipe's destructor runs, so a
        // join may still wait briefly for that.
        raw->thread = std::thread([this, socket, raw] {
            TcpBytePipe pipe(socket);
            device_.serve(pipe);
            raw->done = true;
        });
        connections_.push_back(std::move(connection));
    }
}

void TcpDeviceServer::stop() {
    if (stopping_.exchange(true)) {
        return;
    }
    // Only shut down here; the descriptor stays open until the destructor because run() may still
    // be using it.
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
    }
    device_.stopAll();
}

void TcpDeviceServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, and before the list goes away: destroying a joinable std::thread
    // terminates the process.
    for (auto& connection : finished) {
        connection->thread.join();
    }
}

} // namespace driftwell::simdevice
