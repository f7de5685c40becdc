#pragma once
// Which records of a list passed a filter: every one of them, or those at the listed positions.
// Positions instead of references, so that a list of millions costs 4 bytes a record and no
// count on the records' blocks.

#include <cstdint>
#include <deque>

namespace driftwell::model {

struct PassingRecords {
    bool all = false;
    std::deque<std::uint32_t> positions; // ascending; empty when all
};

} // namespace driftwell::model
