/*
 * Reads a file or standard input in blocking pieces and passes each to a callback, in order, until
 * the end or a read error.
 */
#include "store/log_line_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace driftwell::store {

bool forEachChunk(const std::string& path, void (*consume)(void* context, std::string_view chunk),
                  void* context, std::string* error) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    constexpr std::size_t kChunk = 1 << 20;
    auto buffer = std::make_unique<char[]>(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kChunk);
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) {
                continue;
            }
            if (error) {
                *error = "cannot read " + path + ": " + std::strerror(errno);
            }
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        // Pieces end at arbitrary bytes, even inside a line, and the next read overwrites the
        // buffer, so consume must copy what it keeps.
        consume(context, std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
    if (!standardInput) {
        ::close(fd);
    }
    return ok;
}

} // namespace driftwell::store
