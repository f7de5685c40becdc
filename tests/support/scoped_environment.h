#pragma once
// Environment variables set for a test's lifetime, restored (or removed) afterwards. Only while
// no other thread reads the environment.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driftwell::support {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // Sets name to value, or removes it when value is null / none.
    ScopedEnvironment(const char* name, const char* value) { assign(name, value); }
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) {
        assign(name, value ? value->c_str() : nullptr);
    }
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) { assign(name.c_str(), value.c_str()); }
    void unset(const std::string& name) { assign(name.c_str(), nullptr); }

private:
    void assign(const char* name, const char* value);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A free TCP port on 127.0.0.1, outside the adb server's own port and its emulator scan
// (5555-5585), or 0.
int freeLocalPort();

} // namespace driftwell::support
