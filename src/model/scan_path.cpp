#include "model/scan_path.h"

#include <atomic>

namespace driftwell::model {

namespace {

#if defined(__SSE2__)
constexpr bool kAvailable = true;
#else
constexpr bool kAvailable = false;
#endif

std::atomic<bool> wideScan{kAvailable};

} // namespace

bool wideScanAvailable() {
    return kAvailable;
}

void setWideScanEnabled(bool enabled) {
    wideScan.store(enabled && kAvailable, std::memory_order_relaxed);
}

bool wideScanEnabled() {
    return wideScan.load(std::memory_order_relaxed);
}

} // namespace driftwell::model
