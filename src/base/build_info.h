#pragma once
// What this build is: the project version and the day it was built, for the About window and
// every program's --version.

#include <string>
#include <string_view>

namespace driftwell::base {

// The project version ("0.1.0"); empty for a build that was given none.
std::string_view programVersion();
// The build date as year-month-day ("2026-06-21").
std::string_view buildDate();
// The line --version prints: "driftwell-cli 0.1.0 (2026-06-21)", the version "unknown" when empty.
std::string versionLine(std::string_view program);

} // namespace driftwell::base
