/*
 * Moves bytes over a connected socket with blocking calls, and hides partial writes and
 * interrupted system calls from the caller. Another thread may call close() to end a blocked
 * transfer, but the object must outlive every call still running on it.
 */
#include "tcp_byte_pipe.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace driftwell::simdevice {

TcpBytePipe::TcpBytePipe(int socket) : socket_(socket) {
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TcpBytePipe::~TcpBytePipe() {
    close();
    ::close(socket_);
}

std::size_t TcpBytePipe::read(char* buffer, std::size_t capacity) {
    for (;;) {
        if (closed_) {
            return 0;
        }
        const ssize_t got = ::recv(socket_, buffer, capacity, 0);
        if (got > 0) {
            return static_cast<std::size_t>(got);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The host's orderly close and a receive error both end as 0; the caller cannot tell them
        // apart.
        return 0;
    }
}

bool TcpBytePipe::write(std::string_view bytes) {
    return writePacket(bytes, {});
}

bool TcpBytePipe::writePacket(std::string_view header, std::string_view payload) {
    iovec parts[2] = {{const_cast<char*>(header.data()), header.size()},
                      {const_cast<char*>(payload.data()), payload.size()}};
    iovec* next = parts;
    int count = payload.empty() ? 1 : 2;
    while (count > 0) {
        if (closed_) {
            return false;
        }
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
        // With MSG_NOSIGNAL a vanished host gives an error here instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t put = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<std::size_t>(put);
        // Drops the parts sent in full, then advances into the next. With a 24-byte header and a
        // 100-byte payload, a put of 60 leaves 36 for the payload, so 64 bytes remain. The >= also
        // drops an empty part.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

void TcpBytePipe::close() {
    if (!closed_.exchange(true)) {
        ::shutdown(socket_, SHUT_RDWR);
    }
}

} // namespace driftwell::simdevice
