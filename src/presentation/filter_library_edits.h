#pragma once
// The list operations the filter windows perform on the library, without the toolkit. Filters
// are found by identity (the same object), never by a position remembered from earlier, so a
// window whose filter moved or went away in another window does not touch a different one.

#include "model/filter_condition.h"
#include "model/filter_group.h"
#include "model/filter_list.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace driftwell::presentation {

// A condition with field "tag", operator "contains" and an empty value: the row the editors add
// wherever one is needed. It is pruned when the filter is stored.
std::shared_ptr<model::FilterCondition> makeEmptyCondition();
// A nested group: no name, AND, one empty condition.
std::shared_ptr<model::FilterGroup> makeNestedGroup();
// "New Filter", AND, one empty condition (the manager's "+").
std::shared_ptr<model::FilterGroup> makeNewLibraryFilter();

// The position of filter in groups, by identity; -1 when it is not there (or null).
std::int64_t positionOf(const model::FilterList& groups, const model::FilterGroup* filter);
// Its position among the visible filters; -1 when it is not there or is reserved.
std::int64_t visiblePositionOf(const model::FilterList& groups, const model::FilterGroup* filter);
// The number of visible filters.
std::int64_t visibleFilterCount(const model::FilterList& groups);

// Replaces what filter holds (name, combination, children) with a deep copy of content. The
// filter keeps its identity and place, so every window that holds it follows the change.
void storeFilterContent(model::FilterGroup& filter, const model::FilterGroup& content);

// Removes filter from groups; false when it is not there.
bool removeFilter(model::FilterList& groups, const model::FilterGroup* filter);

// Appends a deep copy of source named by duplicateFilterName and returns it. Null, and nothing
// changes, when source is null or reserved (its name begins with "~").
std::shared_ptr<model::FilterGroup>
appendDuplicate(model::FilterList& groups, const std::shared_ptr<model::FilterGroup>& source);

// Exchanges the visible filter at visibleIndex with the visible filter just above it (up) or
// below it (down) in groups; reserved filters between them keep their places. False, and
// nothing changes, when there is no such neighbour.
enum class MoveDirection { Up, Down };
bool exchangeWithVisibleNeighbour(model::FilterList& groups, std::int64_t visibleIndex,
                                  MoveDirection direction);

// The exclusion filter; when the library has none, appends "~exclusion" (OR, one condition
// "pid" "is" "0") first and says so in created.
std::shared_ptr<model::FilterGroup> ensureExclusionFilter(model::FilterList& groups,
                                                          bool* created = nullptr);

} // namespace driftwell::presentation
