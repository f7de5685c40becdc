// What the adb server sends back, read by our client from a real socket: a status, a
// length-prefixed answer (the device list, each line made a display name), or a shell command's
// whole output (the process list). Any bytes, no crash, no hang.

#include "adb/adb_client.h"
#include "adb/device_names.h"
#include "adb/process_name_map.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

using namespace driftwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    std::thread server([fd = fds[1], &reply] {
        adb::ADBClient::writeAll(fd, reply.data(), reply.size());
        ::shutdown(fd, SHUT_WR);
    });
    const int client = fds[0];
    if (data[0] % 2 == 0) {
        std::string error;
        if (adb::ADBClient::readStatus(client, &error)) {
            if (const auto answer = adb::ADBClient::readLengthPrefixedString(client)) {
                std::string_view rest(*answer);
                while (!rest.empty()) {
                    const std::size_t end = rest.find('\n');
                    (void)adb::displayNameFromServerLine(rest.substr(0, end));
                    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
                }
            }
        }
    } else if (const auto output = adb::ADBClient::readUntilEOF(client)) {
        (void)adb::parseProcessList(*output);
        (void)adb::displayNamesFromToolOutput(*output);
    }
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
