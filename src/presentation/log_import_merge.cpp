/*
 * Builds the merged record lists beside the store in budgeted steps and hands them over in a
 * single replaceContents call. When appending, step first copies the store's own two lists, then
 * moves in the imported chunks, testing each record with the filter predicate; when replacing,
 * only the chunks are handled. commit runs whatever steps remain and, if the store changed
 * meanwhile, puts the imported part after its current contents instead. The merge keeps pointers
 * to the store's lists, so the store must outlive an appending merge's steps.
 */
#include "presentation/log_import_merge.h"

#include <algorithm>

namespace driftwell::presentation {

LogImportMerge::LogImportMerge(const RecordStore& store, Mode mode,
                               std::vector<std::vector<model::LogEntryPtr>> chunks,
                               model::FilterChain::Predicate passes)
    : mode_(mode), chunks_(std::move(chunks)), passes_(std::move(passes)),
      sourceAll_(&store.allEntries()), sourceDisplayed_(&store.displayedEntries()),
      sourceAllCount_(mode == Mode::append ? store.allEntries().size() : 0),
      sourceDisplayedCount_(mode == Mode::append ? store.displayedEntries().size() : 0) {
    // Counted up front because step empties the chunks as it goes, while importedCount must keep
    // its value.
    for (const auto& chunk : chunks_) {
        imported_ += chunk.size();
    }
    total_ = imported_;
    // Copying the displayed list counts as work of its own: 1000 stored, 200 displayed and 500
    // imported records make a total of 1700, against 500 when replacing.
    if (mode_ == Mode::append) {
        total_ += sourceAllCount_ + sourceDisplayedCount_;
    }
}

bool LogImportMerge::step(std::size_t budget) {
    if (finished_) {
        return true;
    }
    // A budget of 0 is raised to 1 so that every call makes progress and a loop over step ends.
    budget = std::max<std::size_t>(budget, 1);
    // Copying stops where the store ended when the merge began; commit checks that it still
    // holds those records.
    if (mode_ == Mode::append && sourceAll_->size() >= sourceAllCount_ &&
        sourceDisplayed_->size() >= sourceDisplayedCount_) {
        // The store's own records come first, copied as they are: their filtering stands.
        while (budget > 0 && copiedAll_ < sourceAllCount_) {
            const std::size_t n = std::min(budget, sourceAllCount_ - copiedAll_);
            // The iterator is made afresh from the saved index each time, since one kept between
            // steps could be invalidated when the store grows.
            const auto from = sourceAll_->begin() + static_cast<std::ptrdiff_t>(copiedAll_);
            all_.insert(all_.end(), from, from + static_cast<std::ptrdiff_t>(n));
            copiedAll_ += n;
            done_ += n;
            budget -= n;
        }
        while (budget > 0 && copiedDisplayed_ < sourceDisplayedCount_) {
            const std::size_t n = std::min(budget, sourceDisplayedCount_ - copiedDisplayed_);
            const auto from =
                sourceDisplayed_->begin() + static_cast<std::ptrdiff_t>(copiedDisplayed_);
            displayed_.insert(displayed_.end(), from, from + static_cast<std::ptrdiff_t>(n));
            copiedDisplayed_ += n;
            done_ += n;
            budget -= n;
        }
    }
    while (budget > 0 && chunk_ < chunks_.size()) {
        std::vector<model::LogEntryPtr>& records = chunks_[chunk_];
        // inChunk_ resumes where the last call stopped. With a budget of 200, a chunk of 500 ends
        // at 200, 400 and 500, and the third call spends its remaining 100 on the next chunk.
        const std::size_t end = std::min(records.size(), inChunk_ + budget);
        for (std::size_t i = inChunk_; i < end; ++i) {
            // The test and the displayed copy must come before the move below, which leaves
            // records[i] null. Records are dereferenced unchecked, so the chunks must hold no null
            // entries.
            if (passes_(*records[i])) {
                displayed_.push_back(records[i]);
            }
            all_.push_back(std::move(records[i]));
        }
        budget -= end - inChunk_;
        done_ += end - inChunk_;
        inChunk_ = end;
        // This also holds for an empty chunk, which is stepped over at no cost. Swapping with a
        // temporary releases the chunk's storage now, where clear would keep its capacity.
        if (inChunk_ == records.size()) {
            std::vector<model::LogEntryPtr>().swap(records);
            ++chunk_;
            inChunk_ = 0;
        }
    }
    // A store that shrank below what was to be copied is dealt with at commit.
    const bool copied =
        mode_ == Mode::replace ||
        (copiedAll_ == sourceAllCount_ && copiedDisplayed_ == sourceDisplayedCount_) ||
        sourceAll_->size() < sourceAllCount_ || sourceDisplayed_->size() < sourceDisplayedCount_;
    finished_ = chunk_ == chunks_.size() && copied;
    return finished_;
}

bool LogImportMerge::storeUnchanged(const RecordStore& store) const {
    // Compares the size and, by identity, the first and last records, not the whole list. The
    // count tests come first because front needs a non-empty list. The copy's end is taken at
    // count - 1 since imported records follow it.
    auto same = [](EntryRows source, std::size_t count, std::size_t copied, EntryRows copy) {
        return source.size() == count && copied == count &&
               (count == 0 || (source.front() == copy.front() && source.back() == copy[count - 1]));
    };
    return &store.allEntries() == sourceAll_ &&
           same(*sourceAll_, sourceAllCount_, copiedAll_, all_) &&
           same(*sourceDisplayed_, sourceDisplayedCount_, copiedDisplayed_, displayed_);
}

RecordStore::Contents LogImportMerge::commit(RecordStore& store) {
    // Each round handles up to 1048576 records, so an unfinished merge is completed here in one
    // blocking call.
    while (!step(std::size_t{1} << 20)) {
    }
    if (mode_ == Mode::append && !storeUnchanged(store)) {
        // The store moved on since the copy began: append to what it holds now instead.
        EntryList all = store.allEntries();
        EntryList displayed(store.displayedEntries().begin(), store.displayedEntries().end());
        // The first copiedAll_ records are the outdated copy and are left out. If 100 were copied,
        // 20 imported and the store now holds 110, the result has 130.
        all.insert(all.end(), all_.begin() + static_cast<std::ptrdiff_t>(copiedAll_), all_.end());
        displayed.insert(displayed.end(),
                         displayed_.begin() + static_cast<std::ptrdiff_t>(copiedDisplayed_),
                         displayed_.end());
        all_ = std::move(all);
        displayed_ = std::move(displayed);
    }
    return store.replaceContents(std::move(all_), std::move(displayed_));
}

} // namespace driftwell::presentation
