#pragma once
// A fresh directory under the system's temporary directory for one test, removed with all its
// contents (even ones made read-only) when the object goes away.

#include <string>
#include <string_view>

namespace driftwell::support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string filePath(std::string_view name) const;

    // Writes contents to the relative name (parent directories created); fails the test on error.
    std::string writeFile(std::string_view name, std::string_view contents) const;
    // The whole contents of the relative name, or an empty text when it cannot be read.
    std::string readFile(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::string path_;
};

// Lowers this process's file-size limit for its lifetime, so that writes beyond it fail with
// EFBIG (SIGXFSZ is ignored meanwhile). Makes a write fail for root too, unlike permissions.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(unsigned long long bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
    unsigned long long oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

} // namespace driftwell::support
