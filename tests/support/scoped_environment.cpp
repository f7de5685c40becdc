/*
 * Changes environment variables while remembering their earlier values, and finds a free loopback
 * port. Each change appends the previous value to a list, which the destructor replays backwards.
 */
#include "support/scoped_environment.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace driftwell::support {

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a name set twice ends at its original value: from A to B to C, the list
    // holds A, B and restores B, then A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnvironment::assign(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Copied before the change, since setenv may invalidate the pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

int freeLocalPort() {
    for (int tries = 0; tries < 20; ++tries) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        // Binding to port 0 lets the kernel choose; getsockname then tells which port it was.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        // The socket is already closed, so the port is not reserved for the caller.
        if (port != 0 && port != 5037 && (port < 5555 || port > 5585)) {
            return port;
        }
    }
    return 0;
}

} // namespace driftwell::support
