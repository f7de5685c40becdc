/*
 * Serves canned HTTP answers on a loopback port from one background thread. The constructor opens
 * the listener and starts serve(), which polls for clients and passes an accepted connection to
 * handle(); that reads the request head, records it and sends a copy of the response set last.
 * Connections are handled one after another, so a second client waits in the listen queue. The
 * mutex guards what the test's calls share with the thread: the response and the recorded
 * requests. A pipe carries the stop signal from the destructor.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace driftwell::support {

namespace {

std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool sendAll(int socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE could end the whole test process.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false; // the client went away, as it may when it refuses a body
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LocalHttpServer::LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads the choice back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") +
                                 std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // Started last, since serve() uses the listener and the pipe at once.
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    (void)::write(wakeWrite_, "x", 1);
    // The byte written above is not read by the thread, so the pipe stays readable and stops both
    // the poll in handle() and the one in serve(). The descriptors may be closed only after the
    // join, while nothing polls them any more.
    thread_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::setResponse(Response response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

void LocalHttpServer::setJson(std::string body) {
    Response response;
    response.body = std::move(body);
    setResponse(std::move(response));
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LocalHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

void LocalHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before the listener, so a stop wins over a client that arrives at the same
        // moment.
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                handle(connection);
            }
        }
    }
    std::lock_guard lock(mutex_);
    for (const int connection : openConnections_) {
        ::close(connection);
    }
    openConnections_.clear();
}

void LocalHttpServer::handle(int connection) {
    // The request head: everything up to the empty line. A GET has no body.
    std::string head;
    char buffer[4096];
    // The size check bounds a head that never ends: once 65536 bytes are reached, reading stops
    // and the request is recorded and answered as it stands.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // The five seconds apply to each wait for more bytes, not to the whole head. A time-out, a
        // poll error or a stop drops the connection unrecorded.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) {
            ::close(connection);
            return;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            ::close(connection);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Response response;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the reply goes out, so a client that has its answer can rely on the
        // request being counted.
        requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
        // Copied so that the slow sending below runs without the mutex and a later setResponse()
        // cannot change a reply halfway.
        response = response_;
        if (response.silent) {
            openConnections_.push_back(connection); // closed when the server stops
            return;
        }
    }
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                        reasonPhrase(response.status) + "\r\n";
    reply += "Content-Type: " + response.contentType + "\r\n";
    // Without this header the client finds the end of the body by the connection closing.
    if (response.sendLength) {
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    for (const std::string& header : response.extraHeaders) {
        reply += header + "\r\n";
    }
    reply += "Connection: close\r\n\r\n";
    if (sendAll(connection, reply)) {
        sendAll(connection, response.body);
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

} // namespace driftwell::support
