#pragma once
// The records of an imported file joining the store. The file's reader gathers them into the
// store's own list type, noting which of them pass the filters, so that joining takes the list
// whole: the store keeps its old contents until commit, and dropping the merge before commit
// leaves it untouched. When the filters changed after the read, which records pass is worked
// out again first, in steps small enough for the main thread.

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "model/passing_records.h"
#include "presentation/entry_list.h"
#include "presentation/record_store.h"

#include <cstddef>
#include <cstdint>

namespace driftwell::presentation {

class LogImportMerge {
public:
    enum class Mode { replace, append };

    // records: the file's records in file order; displayed: which of them pass the filters in
    // force.
    LogImportMerge(Mode mode, EntryList records, model::PassingRecords displayed);

    // The filters changed: which records pass is to be worked out again with passes.
    void refilter(model::FilterChain::Predicate passes);

    // Does the work for about budget records; true when everything is ready for commit.
    bool step(std::size_t budget);
    bool finished() const { return filtered_ == records_.size(); }
    // Records handled so far and in all.
    std::uint64_t workDone() const { return filtered_; }
    std::uint64_t workTotal() const { return records_.size(); }
    std::uint64_t importedCount() const { return records_.size(); }
    Mode mode() const { return mode_; }

    // Runs the remaining steps, then gives the store the records: in place of its own
    // (replace) or after them (append, after whatever it holds by then). The store's previous
    // lists come back for the caller to release (empty when appending).
    EntryList commit(RecordStore& store);

private:
    Mode mode_;
    EntryList records_;
    model::PassingRecords displayed_;
    model::FilterChain::Predicate passes_;
    std::size_t filtered_ = 0; // records_ before this are in displayed_ when they pass
};

} // namespace driftwell::presentation
