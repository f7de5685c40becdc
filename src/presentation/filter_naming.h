#pragma once
// Names the filter windows give: the name of a duplicate, and the titles of filters without a
// name in the manager's list and in the editor's "Copy from..." menu.

#include "model/filter_list.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace driftwell::presentation {

// "<source> Copied"; when a filter of groups (reserved ones included) already has that name,
// "<source> Copied 2", then 3 and so on: the first name no filter has.
std::string duplicateFilterName(const model::FilterList& groups, std::string_view sourceName);

// The manager's row for a filter: its name, or "(unnamed)" when it has none.
std::string managerRowTitle(std::string_view name);

// A "Copy from..." item: the name, or "(unnamed #<position>)" with the 1-based position in the
// library when the filter has none.
std::string copyFromItemTitle(std::string_view name, std::int64_t oneBasedPosition);

} // namespace driftwell::presentation
