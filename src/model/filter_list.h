#pragma once
// The filter library as a list of top-level groups, and its two views: the visible filters
// (names not beginning with "~") and the reserved exclusion filter.

#include "model/filter_group.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace driftwell::model {

using FilterList = std::vector<std::shared_ptr<FilterGroup>>;

inline constexpr std::string_view kExclusionFilterName = "~exclusion";

// Names beginning with "~" are internal and never listed.
inline bool isReservedFilterName(std::string_view name) {
    return name.starts_with('~');
}

// The filters whose name does not begin with "~", in list order (shared, not copied).
FilterList visibleFilterGroups(const FilterList& groups);

// The visible filter at position index of the visible filters, or null when index is outside
// them. Same as visibleFilterGroups(groups)[index] without building the list.
std::shared_ptr<FilterGroup> visibleFilterGroupAt(const FilterList& groups, std::int64_t index);

// The first filter named exactly "~exclusion", or null.
std::shared_ptr<FilterGroup> exclusionFilterGroup(const FilterList& groups);

} // namespace driftwell::model
