#pragma once
// Reordering the library by drag and drop in the two filter lists: the main window's list
// (row 0 is "All", row r the visible filter r-1) and the manager's list (row r is the visible
// filter r). What a drag carries, which gaps take a drop, and where the filter lands.
//
// A drag may end in the other list: the payload names the list it started in, so its row is
// turned into a visible position by that list's rule and the drop is read in the target's. Both
// lists show the same library, so such a drop is the same move as one inside either list.

#include "model/filter_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::presentation {

inline constexpr std::string_view kFilterDragType = "com.orvanta.logcat.filterDrag";

enum class FilterListKind { Main, Manager };

struct FilterDrag {
    FilterListKind source = FilterListKind::Main;
    std::vector<std::int64_t> rows; // in the source list
};

// The text put on the drag pasteboard: "main 3" or "manager 0 2".
std::string encodeFilterDrag(const FilterDrag& drag);
// Reads it back. None for anything else (unknown list, no rows, a row that is not a number,
// too many rows).
std::optional<FilterDrag> decodeFilterDrag(std::string_view text);

// Whether rows of this list may be dragged: never the main list's "All" row; at least one row.
bool canStartFilterDrag(FilterListKind list, const std::vector<std::int64_t>& rows);

// Whether a drop is offered: only between rows (ontoRow false), at a gap of the list (gap from
// 0, the gap above row 0, to rowCount, the gap below the last row); in the main list never in
// the gap above "All".
bool filterDropAllowed(FilterListKind target, std::int64_t gap, std::int64_t rowCount,
                       bool ontoRow);

// The move a drop makes: the filter at from in the library goes to position to (after it has
// been taken out).
struct FilterDropMove {
    std::shared_ptr<model::FilterGroup> filter;
    std::int64_t from = -1;
    std::int64_t to = -1;
};

// Resolves a drop at gap (the row above which the gap lies) in the target list. Only the lowest
// dragged row counts. None when the drop must be refused: no rows, a row outside the visible
// filters, a filter no longer in the library.
std::optional<FilterDropMove> resolveFilterDrop(const model::FilterList& groups,
                                                const FilterDrag& drag, FilterListKind target,
                                                std::int64_t gap);

// Takes the filter out and puts it in its new place.
void applyFilterDropMove(model::FilterList& groups, const FilterDropMove& move);

} // namespace driftwell::presentation
