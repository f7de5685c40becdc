/*
 * Replaces a file by writing a hidden temporary file in the same directory and renaming it over
 * the target, and reads whole regular files into memory. A write goes through open, append and
 * commit, which share two pieces of state: the descriptor fd_ and the name temporary_, each set
 * only while there is something to close or unlink. Every failing step ends in fail, which records
 * the errno, builds the message and drops the temporary file, so a failed writer must be opened
 * again before it can append.
 */
#include "store/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driftwell::store {

namespace {

// The message ends with the code in hex: ENOENT, 2 on Linux, gives "Failed to open /a/b: No such
// file or directory (0x2)".
void setError(std::string* error, std::string_view what, const std::string& path, int code) {
    if (error == nullptr) {
        return;
    }
    char status[32];
    std::snprintf(status, sizeof status, " (0x%x)", static_cast<unsigned>(code));
    *error = std::string(what) + " " + path + ": " + std::strerror(code) + status;
}

// Gives "." for "a.txt", "/" for "/a" and "/a" for "/a/b".
std::string parentDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// write may take fewer bytes than offered, so the view shrinks by what was taken: 10 bytes with 4
// written leave 6 for the next round. code is set only when the result is false.
bool writeAll(int fd, std::string_view bytes, int& code) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int closeKeepingErrno(int fd) {
    // Linux releases the descriptor even when close reports EINTR, so it is not retried.
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace

// code arrives by value, so the close and unlink in abort cannot overwrite the reason taken from
// errno. abort is the member function here, not the one that ends the process.
bool AtomicFileWriter::fail(std::string* error, std::string_view step, int code) {
    lastErrorCode_ = code;
    setError(error, step, path_, code);
    abort();
    return false;
}

bool AtomicFileWriter::open(const std::string& path, std::string* error) {
    // Drops an unfinished earlier write, so one writer can serve several files in turn.
    abort();
    path_ = path;
    lastErrorCode_ = 0;
    if (path.empty() || path.back() == '/') {
        return fail(error, "Invalid file path", EINVAL);
    }
    const std::string directory = parentDirectory(path);
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    // mkostemp creates the file as 0600 and fchmod ignores the umask, so the result has exactly
    // these bits: an old 0600 file stays 0600, a new one becomes 0644.
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    }

    // Staying in the target's directory lets rename work, as it cannot cross file systems. For
    // "/a/b.json" the template is "/a/.b.json.XXXXXX".
    std::string temporary = directory + "/." + base + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        return fail(error, "Failed to create a temporary file for", errno);
    }
    // Set only once the file exists, so abort never unlinks a name this writer did not create.
    temporary_ = name.data();
    if (::fchmod(fd_, mode) != 0) {
        return fail(error, "Failed to set the permissions of the temporary file for", errno);
    }
    return true;
}

bool AtomicFileWriter::append(std::string_view bytes, std::string* error) {
    if (fd_ < 0) {
        return fail(error, "Failed to write the temporary file for", EBADF);
    }
    int code = 0;
    if (!writeAll(fd_, bytes, code)) {
        return fail(error, "Failed to write the temporary file for", code);
    }
    return true;
}

bool AtomicFileWriter::commit(std::string* error, Durability durability) {
    if (fd_ < 0) {
        return fail(error, "Failed to write the temporary file for", EBADF);
    }
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on a file with missing contents.
    if (durability == Durability::flushed && ::fsync(fd_) != 0) {
        return fail(error, "Failed to flush the temporary file for", errno);
    }
    const int closeCode = closeKeepingErrno(fd_);
    // Cleared before the result is checked: the descriptor is gone even after a failed close, and
    // abort must not close that number again.
    fd_ = -1;
    if (closeCode != 0) {
        return fail(error, "Failed to close the temporary file for", closeCode);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return fail(error, "Failed to replace", errno);
    }
    // The temporary name is gone after the rename; clearing it leaves abort and the destructor
    // nothing to unlink.
    temporary_.clear();
    if (durability == Durability::replaceOnly) {
        return true;
    }

    // Make the rename itself durable; the new file is in place either way.
    const int dirFd = ::open(parentDirectory(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void AtomicFileWriter::abort() {
    if (fd_ >= 0) {
        closeKeepingErrno(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    AtomicFileWriter writer;
    return writer.open(path, error) && writer.append(contents, error) && writer.commit(error);
}

std::optional<std::string> readFileContents(const std::string& path, std::string* error) {
    // Non-blocking so that opening a FIFO does not wait for a writer; it is refused below.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setError(error, "Failed to open", path, errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may change errno.
        const int code = errno;
        ::close(fd);
        setError(error, "Failed to read", path, code);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        setError(error, "Failed to read", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return std::nullopt;
    }
    std::string contents;
    // The size only guides the allocation. The loop reads to end of file, so a file that grows
    // meanwhile or reports size 0 is still read.
    if (info.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            setError(error, "Failed to read", path, code);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return contents;
}

} // namespace driftwell::store
