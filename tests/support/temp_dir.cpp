/*
 * Gives tests a private directory and a way to make file writes fail on demand. TempDir creates
 * its directory on construction, resolves relative names against it and deletes the tree on
 * destruction. ScopedFileSizeLimit changes state of the whole process, the soft RLIMIT_FSIZE and
 * the SIGXFSZ handler, and puts both back at its end, so nested limits must end in reverse order.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <sys/resource.h>

namespace driftwell::support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string pattern = (base / "driftwell-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // null-terminated copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // path_ stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    if (path_.empty()) {
        return;
    }
    // Give every directory back its owner permissions so that removal works for non-root users.
    std::error_code ec;
    // The root comes first because the iterator cannot open it without read permission. Each
    // directory found below is then opened up before the next increment descends into it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // is_directory() follows symlinks and so does permissions(), so without the second test a
        // link could change a directory outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::filePath(std::string_view name) const {
    return (fs::path(path_) / fs::path(name)).string();
}

std::string TempDir::writeFile(std::string_view name, std::string_view contents) const {
    const std::string target = filePath(name);
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the buffer, so the check that follows also catches errors that show up only
    // then.
    out.close();
    if (!out) {
        ADD_FAILURE() << "could not write " << target;
    }
    return target;
}

std::string TempDir::readFile(std::string_view name) const {
    std::string contents;
    std::FILE* file = std::fopen(filePath(name).c_str(), "rb");
    if (file == nullptr) {
        return contents;
    }
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        contents.append(buffer, count);
    }
    std::fclose(file);
    return contents;
}

bool TempDir::exists(std::string_view name) const {
    std::error_code ec;
    return fs::exists(filePath(name), ec);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long long bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ADD_FAILURE() << "getrlimit failed";
        return;
    }
    oldSoft_ = limit.rlim_cur;
    // The default action of SIGXFSZ ends the process, so it has to be ignored before the lower
    // limit takes effect.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is left alone, which allows an unprivileged process to raise the soft one
    // again afterwards.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, oldHandler_);
        ADD_FAILURE() << "setrlimit failed";
        return;
    }
    active_ = true;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    if (!active_) {
        return;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler_);
}

} // namespace driftwell::support
