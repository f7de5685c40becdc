#pragma once
// Two connected in-memory byte pipes: what one end writes, the other reads. Unbounded, and a
// read never joins the bytes of two writes, so each write behaves like one bulk transfer.

#include "byte_pipe.h"

#include <memory>
#include <utility>

namespace driftwell::simdevice {

// Closing either end ends both: reads on both sides then give 0 once the bytes already
// written have been read, and writes fail.
std::pair<std::unique_ptr<BytePipe>, std::unique_ptr<BytePipe>> makeMemoryPipePair();

} // namespace driftwell::simdevice
