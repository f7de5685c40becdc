#pragma once
// The records of an imported file joining the store, in steps small enough for the main
// thread: the new store contents and the new displayed list are built beside the store, which
// stays as it was until commit. Dropping the merge before commit leaves the store untouched.

#include "model/filter_chain.h"
#include "model/log_entry.h"
#include "presentation/entry_list.h"
#include "presentation/record_store.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace driftwell::presentation {

class LogImportMerge {
public:
    enum class Mode { replace, append };

    // chunks: the file's records in file order. passes: the filters in force.
    LogImportMerge(const RecordStore& store, Mode mode,
                   std::vector<std::vector<model::LogEntryPtr>> chunks,
                   model::FilterChain::Predicate passes);

    // Does the work for about budget records; true when everything is ready for commit.
    bool step(std::size_t budget);
    bool finished() const { return finished_; }
    // Records handled so far and in all (the store's own records first when appending).
    std::uint64_t workDone() const { return done_; }
    std::uint64_t workTotal() const { return total_; }
    std::uint64_t importedCount() const { return imported_; }
    Mode mode() const { return mode_; }

    // Runs the remaining steps, then gives the store its new contents. The store's previous
    // lists come back for the caller to release.
    RecordStore::Contents commit(RecordStore& store);

private:
    // The store still holds exactly what was copied from it.
    bool storeUnchanged(const RecordStore& store) const;

    Mode mode_;
    std::vector<std::vector<model::LogEntryPtr>> chunks_;
    model::FilterChain::Predicate passes_;
    const EntryList* sourceAll_;
    const DisplayedEntries* sourceDisplayed_;
    std::size_t sourceAllCount_ = 0; // what the store held when the merge began
    std::size_t sourceDisplayedCount_ = 0;
    EntryList all_;
    EntryList displayed_;
    std::size_t copiedAll_ = 0; // store records copied so far (appending)
    std::size_t copiedDisplayed_ = 0;
    std::size_t chunk_ = 0; // position in chunks_
    std::size_t inChunk_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t imported_ = 0;
    bool finished_ = false;
};

} // namespace driftwell::presentation
