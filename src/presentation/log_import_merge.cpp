/*
 * Holds an imported batch and the positions of its passing records, then moves both into the store
 * together; a cursor marks how far filtering has come.
 */
#include "presentation/log_import_merge.h"

#include <algorithm>
#include <utility>

namespace driftwell::presentation {

// The cursor starts at the end, so no filtering is due; records_ is declared before filtered_, so
// its size is read after the move.
LogImportMerge::LogImportMerge(Mode mode, EntryList records, model::PassingRecords displayed)
    : mode_(mode), records_(std::move(records)), displayed_(std::move(displayed)),
      filtered_(records_.size()) {}

void LogImportMerge::refilter(model::FilterChain::Predicate passes) {
    passes_ = std::move(passes);
    filtered_ = 0;
    displayed_ = {};
    displayed_.all = passes_.passesEverything();
    if (displayed_.all) {
        filtered_ = records_.size();
    }
}

bool LogImportMerge::step(std::size_t budget) {
    // A budget of 0 counts as 1, so repeated steps still advance.
    const std::size_t end = std::min(records_.size(), filtered_ + std::max<std::size_t>(budget, 1));
    for (; filtered_ < end; ++filtered_) {
        if (passes_(*records_[filtered_])) {
            // Positions count from the batch's first record, not the store's.
            displayed_.positions.push_back(static_cast<std::uint32_t>(filtered_));
        }
    }
    return finished();
}

EntryList LogImportMerge::commit(RecordStore& store) {
    while (!step(std::size_t{1} << 20)) {
    }
    if (mode_ == Mode::replace) {
        return store.replaceContents(std::move(records_), std::move(displayed_));
    }
    store.appendContents(std::move(records_), std::move(displayed_));
    return {};
}

} // namespace driftwell::presentation
