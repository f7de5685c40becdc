#pragma once
// Diagnostic lines: failures the user is not told about, written to standard error and the
// system log. Tests capture them through a sink.

#include <functional>
#include <string_view>

namespace driftwell::adb {

// Writes one line to standard error and to the system log (LOG_USER | LOG_NOTICE), or only to
// the sink while one is set. Thread-safe.
void logDiagnostic(std::string_view line);

// While a sink is set, diagnostic lines go to it instead; an empty function restores the
// default. The sink is called under a lock, so it must not log itself.
void setDiagnosticSink(std::function<void(std::string_view)> sink);

} // namespace driftwell::adb
