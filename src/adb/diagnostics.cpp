/*
 * Sends each diagnostic line either to a replaceable sink or to standard error and the system log,
 * with one mutex around both the choice and the writing.
 */
#include "adb/diagnostics.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace driftwell::adb {

namespace {
struct DiagnosticState {
    std::mutex mutex;
    std::function<void(std::string_view)> sink;
};

DiagnosticState& diagnosticState() {
    static DiagnosticState state;
    return state;
}
} // namespace

void logDiagnostic(std::string_view line) {
    auto& state = diagnosticState();
    std::lock_guard lock(state.mutex);
    if (state.sink) {
        state.sink(line);
        return;
    }
    // A string_view need not end in a null character, which "%s" relies on, hence the copy.
    const std::string text(line);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
}

void setDiagnosticSink(std::function<void(std::string_view)> sink) {
    auto& state = diagnosticState();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

} // namespace driftwell::adb
