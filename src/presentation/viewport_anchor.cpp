/*
 * Works out scroll positions and row choices that keep a log table steady while its rows change.
 * The geometry methods tell which rows are in view, and the scroll functions turn a wanted row
 * position into a clamped offset. For a rebuild, chooseRebuildAnchor picks a record to hold on to,
 * its offset and its index among all records; planSelectionRestore then uses the record and index
 * to find the target row and selection in the displayed rows. Records are matched by pointer, so
 * the same objects must be present on both sides.
 */
#include "presentation/viewport_anchor.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace driftwell::presentation {

double TableGeometry::largestScrollOffset() const {
    // A table shorter than the viewport cannot scroll, so the result never goes below 0, which
    // clampScrollOffset needs as a valid upper bound.
    return std::max(0.0, tableHeight() - viewportHeight);
}

double TableGeometry::distanceFromBottom() const {
    return tableHeight() - (scrollOffset + viewportHeight);
}

bool TableGeometry::rowIntersectsViewport(std::int64_t row) const {
    if (!isValidRow(row) || rowHeight <= 0 || viewportHeight <= 0) {
        return false;
    }
    const double top = rowTop(row);
    // Both comparisons are strict: a row that only touches an edge of the viewport is not in it.
    return top < scrollOffset + viewportHeight && top + rowHeight > scrollOffset;
}

std::int64_t TableGeometry::firstVisibleRow() const {
    // A NaN or infinite offset has to stop here, since converting such an index to an integer
    // below would be undefined.
    if (rowCount <= 0 || rowHeight <= 0 || viewportHeight <= 0 || !std::isfinite(scrollOffset)) {
        return -1;
    }
    // An offset above the table's start counts as 0. With rows 20 high, an offset of 50 gives
    // floor(2.5), row 2.
    const double start = std::max(0.0, scrollOffset);
    const double index = std::floor(start / rowHeight);
    if (index >= static_cast<double>(rowCount)) {
        return -1;
    }
    const auto row = static_cast<std::int64_t>(index);
    // The row is checked again because a far negative offset yields row 0 even when the viewport
    // ends above it.
    return rowIntersectsViewport(row) ? row : -1;
}

double clampScrollOffset(double y, const TableGeometry& geometry) {
    // std::clamp would return NaN unchanged; infinities need no such care and land on the nearest
    // end.
    if (std::isnan(y)) {
        return 0;
    }
    return std::clamp(y, 0.0, geometry.largestScrollOffset());
}

double scrollOffsetKeepingRow(std::int64_t row, double visualOffset,
                              const TableGeometry& geometry) {
    // The wanted distance is subtracted from the row's top; near either end of the table clamping
    // wins and the row shifts.
    return clampScrollOffset(geometry.rowTop(row) - visualOffset, geometry);
}

// Moves as little as possible: a row already in full view keeps the offset. With rows 20 high, a
// viewport of 100 and an offset of 0, a row at 160 ends at 180, so the offset becomes 80.
double scrollOffsetRevealingRow(std::int64_t row, const TableGeometry& geometry) {
    if (!geometry.isValidRow(row)) {
        return clampScrollOffset(geometry.scrollOffset, geometry);
    }
    const double top = geometry.rowTop(row);
    const double bottom = top + geometry.rowHeight;
    double y = geometry.scrollOffset;
    // A row taller than the viewport shows its top.
    if (top < y || geometry.rowHeight >= geometry.viewportHeight) {
        y = top;
    } else if (bottom > y + geometry.viewportHeight) {
        y = bottom - geometry.viewportHeight;
    }
    return clampScrollOffset(y, geometry);
}

// A value comes back only when the setting has to flip; nullopt means it already matches the
// position.
std::optional<bool> autoScrollAfterUserScroll(bool autoScroll, const TableGeometry& geometry) {
    const bool nearBottom = geometry.distanceFromBottom() <= kAutoScrollBottomSlack;
    if (nearBottom && !autoScroll) {
        return true;
    }
    if (!nearBottom && autoScroll) {
        return false;
    }
    return std::nullopt;
}

std::optional<ViewportAnchor> chooseViewportAnchor(const TableGeometry& geometry,
                                                   std::int64_t selectedRow) {
    std::int64_t row = -1;
    // The selected row is preferred only while it is in view; otherwise the first visible row
    // holds the place.
    if (geometry.rowIntersectsViewport(selectedRow)) {
        row = selectedRow;
    } else {
        row = geometry.firstVisibleRow();
    }
    if (row < 0) {
        return std::nullopt;
    }
    return ViewportAnchor{row, geometry.visualOffset(row)};
}

std::int64_t rowOfEntry(EntryRows rows, const model::LogEntry* entry, std::int64_t hintRow) {
    const auto count = static_cast<std::int64_t>(rows.size());
    if (entry == nullptr || count == 0) {
        return -1;
    }
    // The hint only sets where the search starts, so a poor one costs time but not correctness. It
    // is clamped, so -1 starts at row 0.
    const std::int64_t centre = std::clamp<std::int64_t>(hintRow, 0, count - 1);
    // Searches outward, the later row first at equal distance: with 10 rows and a hint of 7 the
    // order is 7, 8, 6, 9, 5, 4 and so on down to 0.
    for (std::int64_t d = 0; centre + d < count || centre - d >= 0; ++d) {
        if (centre + d < count && rows[static_cast<std::size_t>(centre + d)].get() == entry) {
            return centre + d;
        }
        if (d > 0 && centre - d >= 0 && rows[static_cast<std::size_t>(centre - d)].get() == entry) {
            return centre - d;
        }
    }
    return -1;
}

RebuildAnchorChoice chooseRebuildAnchor(EntryRows all, EntryRows displayed,
                                        const TableGeometry& geometry,
                                        const model::LogEntry* persistentAnchor,
                                        double persistentOffset, std::int64_t selectedRow) {
    RebuildAnchorChoice choice;
    const model::LogEntry* entry = nullptr;
    double offset = 0;
    std::int64_t allIndex = -1;
    if (persistentAnchor != nullptr) {
        // Newer records sit at the end, so a recent anchor is found sooner from there.
        allIndex = rowOfEntry(all, persistentAnchor, static_cast<std::int64_t>(all.size()) - 1);
        if (allIndex < 0) {
            // The record is no longer among all records, so the caller is told to let go of it,
            // and the selection below may take its place.
            choice.dropPersistentAnchor = true;
        } else {
            entry = persistentAnchor;
            // While the anchor is displayed its offset is measured afresh and handed back; while
            // it is filtered out, the offset remembered by the caller stands in.
            const std::int64_t row = rowOfEntry(displayed, persistentAnchor, selectedRow);
            if (row >= 0) {
                offset = geometry.visualOffset(row);
                choice.measuredPersistentOffset = offset;
            } else {
                offset = persistentOffset;
            }
        }
    }
    if (entry == nullptr && selectedRow >= 0 &&
        selectedRow < static_cast<std::int64_t>(displayed.size())) {
        entry = displayed[static_cast<std::size_t>(selectedRow)].get();
        offset = geometry.visualOffset(selectedRow);
        // This can stay -1 if the record has left all; planSelectionRestore then falls back to the
        // last row if the record is not displayed either.
        allIndex = rowOfEntry(all, entry, static_cast<std::int64_t>(all.size()) - 1);
    }
    if (entry != nullptr) {
        choice.anchor = RebuildAnchor{entry, offset, allIndex};
    }
    return choice;
}

namespace {

// The displayed row nearest to anchorAllIndex in all, newer first at equal distance; -1 when
// no displayed record other than all[anchorAllIndex] exists. Walks all and displayed together,
// which relies on displayed keeping the order of all.
std::int64_t nearestDisplayedRow(EntryRows all, EntryRows displayed, std::size_t anchorAllIndex) {
    std::size_t row = 0; // displayed rows matched so far
    std::int64_t olderPos = -1;
    std::int64_t olderRow = -1;
    std::size_t i = 0;
    for (; i < anchorAllIndex; ++i) {
        // row advances only on a match, so each displayed record is met once and the last match
        // before the anchor is the nearest older one.
        if (row < displayed.size() && all[i] == displayed[row]) {
            olderPos = static_cast<std::int64_t>(i);
            olderRow = static_cast<std::int64_t>(row);
            ++row;
        }
    }
    // Without this step row would stay on the anchor's own record and no newer one could match.
    if (row < displayed.size() && all[anchorAllIndex] == displayed[row]) {
        ++row; // the position itself is not a candidate
    }
    const auto anchor = static_cast<std::int64_t>(anchorAllIndex);
    // A newer record only wins within the older one's distance (ties go to the newer).
    const std::int64_t newerLimit =
        olderPos >= 0 ? anchor + (anchor - olderPos) : static_cast<std::int64_t>(all.size()) - 1;
    // With the anchor at 10 and an older match at 7 the limit is 13: a newer match at 13 wins the
    // tie, and 14 is not looked at. The first match is the nearest newer one, so the walk can stop
    // there.
    for (i = anchorAllIndex + 1; i < all.size() && static_cast<std::int64_t>(i) <= newerLimit;
         ++i) {
        if (row < displayed.size() && all[i] == displayed[row]) {
            return static_cast<std::int64_t>(row);
        }
    }
    return olderRow;
}

} // namespace

std::optional<RestorePlan> planSelectionRestore(EntryRows all, EntryRows displayed,
                                                const model::LogEntry* anchor,
                                                std::int64_t anchorAllIndex, EntryRows selected) {
    // With no rows there is nothing to select or scroll to; past this point lastRow is a valid
    // row.
    if (displayed.empty()) {
        return std::nullopt;
    }
    const auto lastRow = static_cast<std::int64_t>(displayed.size()) - 1;
    RestorePlan plan;
    const std::int64_t anchorRow = rowOfEntry(displayed, anchor, lastRow);
    if (anchorRow >= 0) {
        plan.targetRow = anchorRow;
        if (!selected.empty()) {
            // Using a set removes duplicates, so its size is the number of rows to find and the
            // loop below can stop early. Rows are collected in ascending order, and selected
            // records no longer displayed drop out.
            std::unordered_set<const model::LogEntry*> wanted;
            wanted.reserve(selected.size());
            for (const auto& entry : selected) {
                wanted.insert(entry.get());
            }
            for (std::size_t r = 0;
                 r < displayed.size() && plan.selectedRows.size() < wanted.size(); ++r) {
                if (wanted.count(displayed[r].get()) != 0) {
                    plan.selectedRows.push_back(static_cast<std::int64_t>(r));
                }
            }
        }
    } else if (anchorAllIndex < 0 || all.size() < 2 ||
               anchorAllIndex >= static_cast<std::int64_t>(all.size())) {
        // Without a usable position among all records there is no distance to measure, so the
        // newest displayed row is taken.
        plan.targetRow = lastRow;
    } else {
        const std::int64_t nearest =
            nearestDisplayedRow(all, displayed, static_cast<std::size_t>(anchorAllIndex));
        plan.targetRow = nearest >= 0 ? nearest : lastRow;
    }
    // A returned plan thus selects at least one row: the target stands in when the anchor is
    // hidden or none of the selected records is still displayed.
    if (plan.selectedRows.empty()) {
        plan.selectedRows.push_back(plan.targetRow);
    }
    return plan;
}

} // namespace driftwell::presentation
