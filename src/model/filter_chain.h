#pragma once
// The one test every record passes before it is shown: level toggles, then the selected saved
// filter, then the quick filter, then the exclusion filter. The first step that rejects ends it.

#include "model/filter_list.h"
#include "model/quick_filter.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class LineRecord;
class LogEntry;

class FilterChain {
public:
    // The same test with the selected and exclusion filters looked up and the level set
    // digested once, for a pass over many records. A snapshot: later changes to the chain or
    // to the library list do not reach it (the filter trees themselves are shared).
    class Predicate {
    public:
        bool operator()(const LogEntry& entry) const;

        // True when the test reads nothing but levels and the quick filter, which can be asked
        // about a line that has no record; saved filters read records.
        bool readsLinesWithoutRecords() const { return !selected_ && !exclusion_; }
        // The same test for a line, as if a record had been made of it; only when
        // readsLinesWithoutRecords().
        bool operator()(const LineRecord& line) const;

        // Calls onPass(i) for each position i of entries (a random-access list of LogEntryPtr
        // or LogEntry*) whose record passes, in order. For a rebuild over many records: it
        // fetches records into the cache a few places ahead of the test.
        template <typename Entries, typename OnPass>
        void forEachPassing(const Entries& entries, OnPass&& onPass) const {
            constexpr std::size_t kAhead = 16;
            const std::size_t count = std::size(entries);
            for (std::size_t i = 0; i < count; ++i) {
                if (i + kAhead < count) {
                    // A record's fields usually reach into its second cache line.
                    const char* ahead = reinterpret_cast<const char*>(&*entries[i + kAhead]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 64);
                    __builtin_prefetch(ahead + 128);
                }
                if ((*this)(*entries[i])) {
                    onPass(i);
                }
            }
        }

        // The same test over its own copies of the filter trees, for threads that test records
        // while the main thread may edit the originals.
        Predicate detached() const;

        // What the test looks at, for a pass over raw lines that builds records only where
        // needed: more than the level (the selected, quick or exclusion filter); the level at
        // all (some level hidden).
        bool testsMoreThanLevel() const { return selected_ || quickFilter_ || exclusion_; }
        // True when every record passes, so that none needs testing.
        bool passesEverything() const { return !testsMoreThanLevel() && !testsLevel(); }
        bool testsLevel() const;
        // The level step alone (the toggles, and the quick filter's own level condition) for
        // a record of this level.
        bool levelPasses(std::string_view level) const;
        // The quick filter, or null when it lets everything through.
        const QuickFilter* quickFilter() const { return quickFilter_.get(); }

    private:
        friend class FilterChain;
        bool levelStep(std::string_view level) const;
        // By a level's first character when ASCII: hidden by the toggles. For a level of one
        // ASCII character: hidden by the toggles or unable to pass the quick filter.
        std::uint64_t disabledFirst_[2] = {0, 0};
        std::uint64_t rejectedSingle_[2] = {0, 0};
        std::vector<std::string> disabledOther_; // disabled one-character non-ASCII levels
        std::shared_ptr<const FilterGroup> selected_;
        std::shared_ptr<const QuickFilter> quickFilter_; // null when it lets everything through
        std::shared_ptr<const FilterGroup> exclusion_;   // null when it hides nothing
    };

    // filterGroups is the library list, owned by the caller; null reads as an empty library.
    explicit FilterChain(const FilterList* filterGroups = nullptr);

    // Level letters whose records are hidden. Compared with a record level's first character.
    const std::set<std::string>& disabledLevels() const { return disabledLevels_; }
    std::set<std::string>& disabledLevels() { return disabledLevels_; }
    void setDisabledLevels(std::set<std::string> levels) { disabledLevels_ = std::move(levels); }

    const FilterList* filterGroups() const { return filterGroups_; }
    void setFilterGroups(const FilterList* filterGroups) { filterGroups_ = filterGroups; }

    // A position in the visible filters; -1, or any position outside them, selects none.
    std::int64_t selectedFilterIndex() const { return selectedFilterIndex_; }
    void setSelectedFilterIndex(std::int64_t index) { selectedFilterIndex_ = index; }

    // The quick filter expression of the toolbar; compiled when set.
    const std::string& globalFilterText() const { return quickFilter_->expression(); }
    void setGlobalFilterText(std::string_view text);
    const QuickFilter& quickFilter() const { return *quickFilter_; }

    bool entryPassesAllFilters(const LogEntry& entry) const;

    Predicate makePredicate() const;

private:
    std::set<std::string> disabledLevels_;
    const FilterList* filterGroups_ = nullptr;
    std::int64_t selectedFilterIndex_ = -1;
    std::shared_ptr<const QuickFilter> quickFilter_;
};

} // namespace driftwell::model
