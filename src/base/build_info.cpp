/*
 * Returns the version and build date that the included header defines as macros, and joins them
 * into one line that stays readable when the version is empty.
 */
#include "base/build_info.h"

#include "driftwell_build_info.h"

namespace driftwell::base {

std::string_view programVersion() {
    return DRIFTWELL_BUILD_VERSION;
}

std::string_view buildDate() {
    return DRIFTWELL_BUILD_DATE;
}

std::string versionLine(std::string_view program) {
    const std::string_view version = programVersion().empty() ? "unknown" : programVersion();
    std::string line(program);
    line.append(" ").append(version).append(" (").append(buildDate()).append(")");
    return line;
}

} // namespace driftwell::base
