/*
 * Reads the locations of the tested programs and samples from environment variables, turning the
 * null that getenv returns for an unset variable into an empty string.
 */
#include "support/test_environment.h"

#include <cstdlib>

namespace driftwell::support {

namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

std::string cliPath() {
    return environment("DRIFTWELL_CLI");
}
std::string simdevicePath() {
    return environment("DRIFTWELL_SIMDEVICE");
}
std::string appPath() {
    return environment("DRIFTWELL_APP");
}
std::string samplesDir() {
    return environment("DRIFTWELL_SAMPLES");
}

} // namespace driftwell::support
