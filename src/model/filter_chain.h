#pragma once
// The one test every record passes before it is shown: level toggles, then the selected saved
// filter, then the quick filter, then the exclusion filter. The first step that rejects ends it.

#include "model/filter_list.h"
#include "model/quick_filter.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class LogEntry;

class FilterChain {
public:
    // The same test with the selected and exclusion filters looked up and the level set
    // digested once, for a pass over many records. A snapshot: later changes to the chain or
    // to the library list do not reach it (the filter trees themselves are shared).
    class Predicate {
    public:
        bool operator()(const LogEntry& entry) const;

    private:
        friend class FilterChain;
        bool anyDisabled_ = false;
        std::uint64_t disabledAscii_[2] = {0, 0}; // disabled one-character ASCII levels
        std::vector<std::string> disabledOther_;  // disabled one-character non-ASCII levels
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
