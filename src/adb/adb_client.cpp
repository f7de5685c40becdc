/*
 * Talks to the adb server over blocking loopback sockets. Each request connects, sends a
 * length-prefixed text and reads a four-byte status, then takes either a length-prefixed answer or
 * a raw stream up to its end. Every read first waits in poll() against a deadline, so a silent
 * server ends in an error instead of a hang. No state is kept between calls, and the function that
 * opens a socket also closes it, except that openShellStreamOnSerial hands its socket to the
 * caller on success.
 */
#include "adb/adb_client.h"

#include "base/text_trim.h"
#include "base/utf8.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace driftwell::adb {

namespace {

// Callers may pass null when they have no use for the reason; the text is then dropped.
void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

void closeSocket(int socket) {
    if (socket >= 0) {
        ::close(socket);
    }
}

// A connect() interrupted by a signal goes on in the background; wait for its outcome instead
// of calling connect() again.
bool finishInterruptedConnect(int socket) {
    pollfd fd{socket, POLLOUT, 0};
    // The wait has no time limit of its own: it ends when the kernel settles the connection. A
    // further signal only restarts the poll.
    for (;;) {
        const int ready = ::poll(&fd, 1, -1);
        if (ready > 0) {
            break;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    // Waking up does not mean connected, since a refused connection ends the poll as well.
    // SO_ERROR holds the real outcome, with 0 for success.
    int failure = 0;
    socklen_t size = sizeof failure;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

// Also serves as a marker: serverIsAvailable recognises a time-out by comparing the error with
// this text, so readStatus must report it unchanged.
constexpr const char* kServerTimedOut = "adb server did not answer within 10 s";

// Waits until socket is readable or deadline passes; false on time-out (or a failed poll).
bool waitReadable(int socket, std::chrono::steady_clock::time_point deadline, bool* timedOut) {
    for (;;) {
        // Worked out anew on each round, so signals cannot stretch the wait. The cast cuts to
        // whole milliseconds: with 0.6 ms left the count is 0, which already counts as late.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative count away from poll(), which would take it as "wait forever".
        if (left.count() <= 0) {
            *timedOut = true;
            return false;
        }
        pollfd fd{socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // A hang-up or socket error lands here too; the read() that follows reports it.
        if (ready > 0) {
            return true;
        }
        // A failed poll leaves timedOut as it was, so callers set it to false beforehand.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

int ADBClient::serverPort() {
    const char* value = std::getenv("ANDROID_ADB_SERVER_PORT");
    if (!value || !*value) {
        return kDefaultServerPort;
    }
    const std::string_view text(value);
    int port = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole value must be a number: "5037x" stops before the end, "70000" parses but is out of
    // range, and a longer number overflows into failure. Each falls back to the default.
    if (failure != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return kDefaultServerPort;
    }
    return port;
}

int ADBClient::openServerSocket() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The cast loses nothing, because serverPort() stays within 1..65535.
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Only an interrupted connect is still in progress; any other error is final and skips the
        // wait.
        if (errno != EINTR || !finishInterruptedConnect(socket)) {
            closeSocket(socket);
            return -1;
        }
    }
    return socket;
}

bool ADBClient::writeAll(int socket, const void* bytes, std::size_t length) {
    const auto* data = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t sent = ::send(socket, data + done, length - done, MSG_NOSIGNAL);
        if (sent > 0) {
            // send() may take only part of the data, so the next round goes on from done.
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool ADBClient::readExactly(int socket, void* buffer, std::size_t length, bool* timedOut) {
    // Stands in when the caller passes no flag, so the code below can write through timedOut
    // unconditionally.
    bool late = false;
    if (!timedOut) {
        timedOut = &late;
    }
    *timedOut = false;
    // One deadline covers the full length, however many pieces it arrives in. A length of 0
    // succeeds without waiting.
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout();
    auto* data = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        if (!waitReadable(socket, deadline, timedOut)) {
            return false;
        }
        const ssize_t got = ::read(socket, data + done, length - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // End of stream before length bytes is a failure too, and timedOut stays false, which
            // tells a closed connection from a silent one.
            return false;
        }
    }
    return true;
}

bool ADBClient::sendCommand(std::string_view request, int socket) {
    // 65535 is FFFF, the largest length four hex digits can carry.
    if (request.size() > kMaxRequestLength || !base::isValidUtf8(request)) {
        return false;
    }
    // Four digits and the terminator, which is not sent: "host:version" has 12 bytes and goes out
    // as "000Chost:version".
    char prefix[5];
    std::snprintf(prefix, sizeof prefix, "%04X", static_cast<unsigned>(request.size()));
    // Prefix and payload in one write: two small writes on a socket without TCP_NODELAY wait
    // for the server's delayed acknowledgement (about 40 ms per request).
    std::string message(prefix, 4);
    message.append(request);
    return writeAll(socket, message.data(), message.size());
}

std::optional<std::string> ADBClient::readLengthPrefixedString(int socket, bool* timedOut) {
    char prefix[4];
    if (!readExactly(socket, prefix, sizeof prefix, timedOut)) {
        return std::nullopt;
    }
    // Exactly four hex digits: a sign, blanks or "0x" are not a length on this wire.
    for (char c : prefix) {
        if (!isHexDigit(c)) {
            return std::nullopt;
        }
    }
    // The digits are already checked, so the conversion cannot fail, and the result is at most
    // 65535, which bounds the allocation below. "001A" gives 26.
    unsigned length = 0;
    std::from_chars(prefix, prefix + sizeof prefix, length, 16);
    // A zero length is a valid, empty answer, distinct from the none of a failure.
    if (length == 0) {
        return std::string();
    }
    std::string text(length, '\0');
    // The payload gets a fresh deadline, separate from that of the prefix.
    if (!readExactly(socket, text.data(), text.size(), timedOut) || !base::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

bool ADBClient::readStatus(int socket, std::string* error) {
    char status[4];
    bool timedOut = false;
    if (!readExactly(socket, status, sizeof status, &timedOut)) {
        setError(error, timedOut ? kServerTimedOut : "adb server closed connection");
        return false;
    }
    const std::string_view word(status, sizeof status);
    if (word == "OKAY") {
        return true;
    }
    if (word == "FAIL") {
        // The reason follows FAIL on the same stream. If it is empty or cannot be read, a general
        // text takes its place.
        const auto reason = readLengthPrefixedString(socket);
        setError(error, reason && !reason->empty() ? *reason : "adb server returned FAIL");
        return false;
    }
    // The four bytes can be anything, so invalid UTF-8 is dropped before they go into the message.
    setError(error, "Unexpected adb status: " + base::dropInvalidUtf8(word));
    return false;
}

std::optional<std::string> ADBClient::readUntilEOF(int socket, std::string* error) {
    // One deadline for the whole answer: a peer that trickles bytes must not hold us forever.
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout();
    std::string result;
    char buffer[8192];
    for (;;) {
        bool timedOut = false;
        if (!waitReadable(socket, deadline, &timedOut)) {
            setError(error, timedOut ? kServerTimedOut : "Failed to read the adb server's answer");
            return std::nullopt;
        }
        const ssize_t got = ::read(socket, buffer, sizeof buffer);
        if (got > 0) {
            // Checked before appending, so result never passes the limit; exactly 16 MiB is still
            // accepted.
            if (result.size() + static_cast<std::size_t>(got) > kMaxReplyBytes) {
                setError(error, "The adb server's answer is larger than 16 MiB");
                return std::nullopt;
            }
            result.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno != ECONNRESET) {
            setError(error, "Failed to read the adb server's answer");
            return std::nullopt;
        } else {
            return result;
        }
    }
}

bool ADBClient::serverIsAvailable(RequestGroup* group, bool* timedOut) {
    const int socket = openServerSocket();
    if (socket < 0) {
        return false;
    }
    const ScopedSocket scope(group, socket);
    std::string error;
    // The steps run left to right and stop at the first failure. A cancelled group or failed send
    // leaves error empty, so timedOut becomes true only when the status itself was late.
    if (!scope.active() || !sendCommand("host:version", socket) || !readStatus(socket, &error)) {
        if (timedOut) {
            *timedOut = error == kServerTimedOut;
        }
        closeSocket(socket);
        return false;
    }
    (void)readLengthPrefixedString(socket);
    // The version text just read is ignored: the OKAY alone decides, even if that text was
    // malformed.
    closeSocket(socket);
    return true;
}

std::optional<std::vector<std::string>> ADBClient::listDevicesWithError(std::string* error,
                                                                        RequestGroup* group) {
    const int socket = openServerSocket();
    if (socket < 0) {
        setError(error,
                 "Cannot connect to adb server at 127.0.0.1:" + std::to_string(serverPort()));
        return std::nullopt;
    }
    const ScopedSocket scope(group, socket);
    if (!scope.active() || !sendCommand("host:devices-l", socket)) {
        closeSocket(socket);
        setError(error, "Failed to send devices command");
        return std::nullopt;
    }
    if (!readStatus(socket, error)) {
        closeSocket(socket);
        return std::nullopt;
    }
    bool timedOut = false;
    const auto answer = readLengthPrefixedString(socket, &timedOut);
    // The answer is in memory by now, so one close serves both success and failure.
    closeSocket(socket);
    if (!answer) {
        setError(error, timedOut ? kServerTimedOut : "Failed to read devices list");
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::string_view rest(*answer);
    // Without a further line feed, substr takes all that is left and the loop ends after it.
    // "a\nb\n" gives "a" and "b"; the empty rest is skipped.
    for (;;) {
        const auto end = rest.find('\n');
        std::string line = std::string(base::trimWhiteSpace(rest.substr(0, end)));
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return lines;
}

int ADBClient::openShellStreamOnSerial(std::string_view serial, std::string_view command,
                                       std::string* error, RequestGroup* group) {
    const int socket = openServerSocket();
    if (socket < 0) {
        setError(error, "Cannot connect to adb server");
        return -1;
    }
    const ScopedSocket scope(group, socket);
    if (!scope.active()) {
        closeSocket(socket);
        setError(error, "Cancelled");
        return -1;
    }
    // This ties the connection to one device, so the shell request must follow on the same socket
    // and only after the OKAY.
    if (!sendCommand(std::string("host:transport:").append(serial), socket)) {
        closeSocket(socket);
        setError(error, "Failed to send transport command");
        return -1;
    }
    if (!readStatus(socket, error)) {
        closeSocket(socket);
        return -1;
    }
    // "shell:" counts towards the request limit, which leaves 65529 bytes for the command.
    if (!sendCommand(std::string("shell:").append(command), socket)) {
        closeSocket(socket);
        setError(error, "Failed to send shell command");
        return -1;
    }
    if (!readStatus(socket, error)) {
        closeSocket(socket);
        return -1;
    }
    // From here on the stream is plain command output without a length prefix, so nothing more is
    // read before the caller takes over.
    return socket;
}

std::optional<std::string> ADBClient::runShellCommand(std::string_view command,
                                                      std::string_view serial, std::string* error,
                                                      RequestGroup* group) {
    const int socket = openShellStreamOnSerial(serial, command, error, group);
    if (socket < 0) {
        return std::nullopt;
    }
    std::optional<std::string> output;
    {
        // The scope inside openShellStreamOnSerial ended when it returned; this one covers reading
        // the output.
        const ScopedSocket scope(group, socket);
        if (scope.active()) {
            output = readUntilEOF(socket, error);
        }
    }
    closeSocket(socket);
    if (!output || !base::isValidUtf8(*output)) {
        return std::nullopt;
    }
    return output;
}

} // namespace driftwell::adb
