#pragma once
// Client of the adb server's smart-socket protocol on 127.0.0.1: stateless, every request opens
// its own connection. All calls block; call them from background threads only. Every read of
// an answer gives up after kAnswerTimeout; a request given a RequestGroup also ends at once
// when the group is cancelled.

#include "adb/request_group.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::adb {

class ADBClient {
public:
    static constexpr int kDefaultServerPort = 5037;
    static constexpr std::size_t kMaxRequestLength = 0xFFFF;
    // The most readUntilEOF collects: a shell command's whole output is far smaller.
    static constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

    // ANDROID_ADB_SERVER_PORT when it holds a port number (1..65535), else 5037.
    static int serverPort();
    // A connected, close-on-exec socket to 127.0.0.1:serverPort(), or -1.
    static int openServerSocket();

    // Both retry on EINTR; false on any other failure or at end of stream, and the read when
    // nothing came for kAnswerTimeout (timedOut tells which). Writes never raise SIGPIPE.
    static bool writeAll(int socket, const void* bytes, std::size_t length);
    static bool readExactly(int socket, void* buffer, std::size_t length, bool* timedOut = nullptr);

    // Writes "%04X" of the length, then the payload. False, with nothing written, for a request
    // that is not valid UTF-8 or longer than 65535 bytes.
    static bool sendCommand(std::string_view request, int socket);
    // Four hexadecimal digits (either case) and that many bytes of UTF-8; none on a short read,
    // a bad length or invalid UTF-8.
    static std::optional<std::string> readLengthPrefixedString(int socket,
                                                               bool* timedOut = nullptr);
    // True for "OKAY"; otherwise false with the reason in error ("adb server did not answer
    // within 10 s" when nothing came).
    static bool readStatus(int socket, std::string* error);
    // Every byte until end of stream (possibly empty); none, with the reason, after a read
    // error, when the whole answer took longer than kAnswerTimeout, or beyond kMaxReplyBytes.
    static std::optional<std::string> readUntilEOF(int socket, std::string* error = nullptr);

    // True when the server answers "host:version" with "OKAY".
    static bool serverIsAvailable(RequestGroup* group = nullptr, bool* timedOut = nullptr);
    // The non-empty, trimmed lines of the "host:devices-l" answer (possibly none at all).
    static std::optional<std::vector<std::string>>
    listDevicesWithError(std::string* error, RequestGroup* group = nullptr);
    // A socket carrying the raw output of command run on the device serial, or -1. The caller
    // reads and closes it; group covers the exchange up to the stream, not the stream.
    static int openShellStreamOnSerial(std::string_view serial, std::string_view command,
                                       std::string* error, RequestGroup* group = nullptr);
    // The whole output of command on the device serial; none on failure (error set) or when the
    // output is not valid UTF-8 (error left alone).
    static std::optional<std::string> runShellCommand(std::string_view command,
                                                      std::string_view serial, std::string* error,
                                                      RequestGroup* group = nullptr);
};

} // namespace driftwell::adb
