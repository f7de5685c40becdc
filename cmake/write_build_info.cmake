# Writes the build information header: the project version and the build date. Run at every
# build; the header is rewritten only when its content changes, so a build on the same day
# compiles nothing again. string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so a reproducible build
# carries the date it is given.
# Inputs: OUTPUT (the header), VERSION (may be empty).
string(TIMESTAMP DRIFTWELL_BUILD_DATE "%Y-%m-%d" UTC)
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
#pragma once
// Generated at build time; do not edit.
#define DRIFTWELL_BUILD_VERSION "@VERSION@"
#define DRIFTWELL_BUILD_DATE "@DRIFTWELL_BUILD_DATE@"
]] @ONLY)
