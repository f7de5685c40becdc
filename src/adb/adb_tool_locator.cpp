/*
 * Searches for an executable adb along a list of fixed and environment-based paths, then through
 * the which program, and remembers the first hit for the whole process. ensureServerRunning needs
 * that path only when no server answers. The remembered path and the test places share one state
 * behind one mutex, which is held for brief reads and writes but not during a search or a child
 * run.
 */
#include "adb/adb_tool_locator.h"

#include "adb/adb_client.h"
#include "adb/child_process.h"
#include "base/text_trim.h"
#include "base/utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace driftwell::adb {

namespace {

struct LocatorState {
    std::mutex mutex;
    std::optional<std::string> adbPath;
    std::optional<ADBSearchPlaces> testPlaces;
};

LocatorState& locatorState() {
    static LocatorState state;
    return state;
}

std::string homeDirectory() {
    // An empty HOME counts as unset and falls through to the password database. If that has no
    // entry either, the result is empty and the home-based places are skipped.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories usually carry execute permission too, so the regular-file test is needed beside
    // access. stat follows symbolic links, so a link to the tool is accepted.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

ADBSearchPlaces currentPlaces() {
    auto& state = locatorState();
    {
        std::lock_guard lock(state.mutex);
        if (state.testPlaces) {
            return *state.testPlaces;
        }
    }
    return defaultADBSearchPlaces();
}

} // namespace

ADBSearchPlaces defaultADBSearchPlaces() {
    const std::string home = homeDirectory();
    ADBSearchPlaces places;
    auto add = [&](const std::string& base, const char* rest) {
        // With ANDROID_HOME set to /opt/sdk this adds /opt/sdk/platform-tools/adb. Without the
        // check, an unset variable would add /platform-tools/adb at the file system root.
        if (!base.empty()) {
            places.candidates.push_back(base + rest);
        }
    };
    add(home, "/bin/adb");
    places.candidates.push_back("/usr/local/bin/adb");
    places.candidates.push_back("/opt/homebrew/bin/adb");
    add(home, "/Library/Android/sdk/platform-tools/adb");
    places.candidates.push_back("/usr/bin/adb");
    add(environmentValue("ANDROID_HOME"), "/platform-tools/adb");
    add(environmentValue("ANDROID_SDK_ROOT"), "/platform-tools/adb");
    add(home, "/Android/Sdk/platform-tools/adb");
    return places;
}

std::optional<std::string> findADBPath(const ADBSearchPlaces& places) {
    for (const auto& candidate : places.candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    std::string output;
    if (places.whichProgram.empty() ||
        !ChildProcess::run(places.whichProgram, {"adb"}, output, nullptr, nullptr) ||
        !base::isValidUtf8(output)) {
        return std::nullopt;
    }
    // which ends its answer with a newline, and untrimmed it would be taken as part of the file
    // name.
    std::string path = std::string(base::trimWhiteSpace(output));
    if (isExecutableFile(path)) {
        return path;
    }
    return std::nullopt;
}

std::optional<std::string> findADBPath() {
    return findADBPath(currentPlaces());
}

std::optional<std::string> ensureADBPath() {
    auto& state = locatorState();
    {
        std::lock_guard lock(state.mutex);
        if (state.adbPath) {
            return state.adbPath;
        }
    }
    // Searched outside the lock: "which" may take a moment. Two racing searches find the same.
    auto found = findADBPath();
    std::lock_guard lock(state.mutex);
    // A path stored by another thread in the meantime is kept and returned, even if this search
    // found nothing. A miss is not stored, so the next call searches again.
    if (!state.adbPath && found) {
        state.adbPath = std::move(found);
    }
    return state.adbPath;
}

bool ensureServerRunning(RequestGroup* group, std::string* error) {
    bool timedOut = false;
    if (ADBClient::serverIsAvailable(group, &timedOut)) {
        return true;
    }
    if (timedOut) {
        if (error) {
            *error = std::string("adb server") + kDidNotAnswerText;
        }
        return false;
    }
    const auto adb = ensureADBPath();
    // error stays empty here, which ADBServerTransport reads as having no server rather than a
    // stalled one.
    if (!adb) {
        return false;
    }
    std::string output;
    if (!ChildProcess::run(*adb, {"start-server"}, output, nullptr, nullptr, group,
                           answerTimeout())) {
        return false;
    }
    // A successful run of the tool is not taken as proof; the server itself must answer.
    return ADBClient::serverIsAvailable(group);
}

void resetADBPathCache() {
    auto& state = locatorState();
    std::lock_guard lock(state.mutex);
    state.adbPath.reset();
}

// This leaves a remembered path in place, and ensureADBPath returns that without searching. Call
// resetADBPathCache as well for new places to take effect there.
void setADBSearchPlacesForTesting(std::optional<ADBSearchPlaces> places) {
    auto& state = locatorState();
    std::lock_guard lock(state.mutex);
    state.testPlaces = std::move(places);
}

} // namespace driftwell::adb
