#pragma once
// Finds the adb tool on this machine and starts the adb server with it when none answers.

#include "adb/request_group.h"

#include <optional>
#include <string>
#include <vector>

namespace driftwell::adb {

// Where the tool is looked for: each fixed place in order, then the output of the which program
// (an empty whichProgram skips that step).
struct ADBSearchPlaces {
    std::vector<std::string> candidates;
    std::string whichProgram = "/usr/bin/which";
};

// The standard places for the current environment: ~/bin/adb, /usr/local/bin/adb,
// /opt/homebrew/bin/adb, ~/Library/Android/sdk/platform-tools/adb, /usr/bin/adb, then
// $ANDROID_HOME, $ANDROID_SDK_ROOT and ~/Android/Sdk (each with platform-tools/adb).
ADBSearchPlaces defaultADBSearchPlaces();

// The first executable candidate, else what "which adb" prints when it names an executable.
std::optional<std::string> findADBPath(const ADBSearchPlaces& places);
std::optional<std::string> findADBPath();

// The remembered path; searches (and remembers a hit) while there is none. Thread-safe.
std::optional<std::string> ensureADBPath();

// True when the adb server answers, after starting it with "adb start-server" when needed.
// Blocks, at most kAnswerTimeout for each step; background threads only.
// A server that is there but does not answer is not restarted: error says so.
bool ensureServerRunning(RequestGroup* group = nullptr, std::string* error = nullptr);

// Test hooks: forget the remembered path, and search these places instead of the default ones
// (none restores the default).
void resetADBPathCache();
void setADBSearchPlacesForTesting(std::optional<ADBSearchPlaces> places);

} // namespace driftwell::adb
