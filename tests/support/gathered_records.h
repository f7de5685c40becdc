#pragma once
// Records as the log file's reader gathers them for an import: every one, and the positions of
// those that pass a predicate.

#include "model/log_entry.h"
#include "model/passing_records.h"
#include "presentation/entry_list.h"

#include <cstdint>
#include <vector>

namespace driftwell::support {

struct GatheredRecords {
    presentation::EntryList all;
    model::PassingRecords displayed;
};

template <typename Passes>
GatheredRecords gatheredRecords(const std::vector<model::LogEntryPtr>& records, Passes passes) {
    GatheredRecords out;
    for (const model::LogEntryPtr& e : records) {
        if (passes(*e)) {
            out.displayed.positions.push_back(static_cast<std::uint32_t>(out.all.size()));
        }
        out.all.push_back(e);
    }
    return out;
}

} // namespace driftwell::support
