#pragma once
// The parser and the text search read 16 or 32 bytes at a time where the processor has vector
// instructions, and byte by byte everywhere else. The wide reads can be switched off so that
// the portable path runs, and is tested, on a machine that has them.

#include <atomic>

namespace driftwell::model {

// True when this build has a vector path at all (SSE2 on x86).
bool wideScanAvailable();

// On by default where available. Meant to be set before any parsing starts (tests).
void setWideScanEnabled(bool enabled);

namespace detail {
extern std::atomic<bool> wideScan;
}

// Inline: the searches ask once per field.
inline bool wideScanEnabled() {
    return detail::wideScan.load(std::memory_order_relaxed);
}

} // namespace driftwell::model
