/*
 * Holds the process-wide switch for the wide scan, which starts on and can be enabled only where
 * the build defines __SSE2__.
 */
#include "model/scan_path.h"

namespace driftwell::model {

namespace {

#if defined(__SSE2__)
constexpr bool kAvailable = true;
#else
constexpr bool kAvailable = false;
#endif

} // namespace

namespace detail {
std::atomic<bool> wideScan{kAvailable};
}

bool wideScanAvailable() {
    return kAvailable;
}

void setWideScanEnabled(bool enabled) {
    detail::wideScan.store(enabled && kAvailable, std::memory_order_relaxed);
}

} // namespace driftwell::model
