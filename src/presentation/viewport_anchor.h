#pragma once
// Scroll arithmetic that keeps a record steady in the log table's viewport: anchor choice,
// scroll clamping, auto-scroll decisions and the nearest-record search after a rebuild.

#include "model/log_entry.h"
#include "presentation/displayed_entries.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace driftwell::presentation {

// A table of fixed-pitch rows seen through a viewport. y grows downward from the top of row 0.
struct TableGeometry {
    double rowHeight = 0; // distance from one row top to the next
    std::int64_t rowCount = 0;
    double scrollOffset = 0; // y of the top edge of the visible part
    double viewportHeight = 0;

    double rowTop(std::int64_t row) const { return static_cast<double>(row) * rowHeight; }
    double tableHeight() const { return static_cast<double>(rowCount) * rowHeight; }
    double largestScrollOffset() const;
    double distanceFromBottom() const;
    // Row top minus scroll offset: negative above the viewport.
    double visualOffset(std::int64_t row) const { return rowTop(row) - scrollOffset; }
    bool isValidRow(std::int64_t row) const { return row >= 0 && row < rowCount; }
    // True when any part of the row lies inside the viewport.
    bool rowIntersectsViewport(std::int64_t row) const;
    // The topmost row that is at least partly visible, or -1.
    std::int64_t firstVisibleRow() const;
};

// How far the table may be from its end and still count as "at the end".
inline constexpr double kAutoScrollBottomSlack = 20.0;

// y raised to 0 and lowered to the largest scroll offset (a NaN y gives 0).
double clampScrollOffset(double y, const TableGeometry& geometry);

// The offset that puts row at visualOffset below the top of the viewport, clamped.
double scrollOffsetKeepingRow(std::int64_t row, double visualOffset, const TableGeometry& geometry);

// The least scroll that makes the row fully visible (the current offset when it already is).
double scrollOffsetRevealingRow(std::int64_t row, const TableGeometry& geometry);

// What a user scroll does to auto-scroll: the new state, or none when it stays as it is.
std::optional<bool> autoScrollAfterUserScroll(bool autoScroll, const TableGeometry& geometry);

struct ViewportAnchor {
    std::int64_t row = -1;
    double visualOffset = 0;
};

// The row to keep in place: the selected row when it is at least partly visible, else the
// topmost visible row. selectedRow is -1 when nothing is selected.
std::optional<ViewportAnchor> chooseViewportAnchor(const TableGeometry& geometry,
                                                   std::int64_t selectedRow);

// The row of entry in rows (by identity), or -1. hintRow, when given, is tried first and the
// search widens outward from it, so a row that moved a little is found quickly.
std::int64_t rowOfEntry(EntryRows rows, const model::LogEntry* entry, std::int64_t hintRow = -1);

// Whether a restored scroll offset that later layout moved must be set again.
inline bool needsAnchorReassert(double currentOffset, double restoredOffset) {
    return currentOffset - restoredOffset > 1.0 || restoredOffset - currentOffset > 1.0;
}

// The anchor a rebuild restores, chosen before the displayed list changes.
struct RebuildAnchor {
    const model::LogEntry* entry = nullptr;
    double visualOffset = 0;
    std::int64_t allIndex = -1; // position in all records
};

struct RebuildAnchorChoice {
    bool dropPersistentAnchor = false;              // it is no longer among all records
    std::optional<double> measuredPersistentOffset; // its new offset when it is displayed
    std::optional<RebuildAnchor> anchor;
};

// The persistent anchor when it is still among all records (at its current height when it is
// displayed, else at persistentOffset), otherwise the selected row when it is valid. geometry
// describes the table over displayed as it is now; selectedRow is -1 without a selection.
RebuildAnchorChoice chooseRebuildAnchor(EntryRows all, EntryRows displayed,
                                        const TableGeometry& geometry,
                                        const model::LogEntry* persistentAnchor,
                                        double persistentOffset, std::int64_t selectedRow);

// Where a rebuild puts the view back: the target row and the rows to select.
struct RestorePlan {
    std::int64_t targetRow = -1;
    std::vector<std::int64_t> selectedRows; // ascending
};

// The restore after a rebuild. displayed must be a subsequence of all (same order). When the
// anchor is displayed the still displayed members of selected stay selected (or the anchor
// alone when none is); otherwise the nearest displayed record to anchorAllIndex in all is the
// target, the newer one at equal distance, and the last displayed record when there is none
// (or anchorAllIndex is -1). Gives none for an empty displayed list.
std::optional<RestorePlan> planSelectionRestore(EntryRows all, EntryRows displayed,
                                                const model::LogEntry* anchor,
                                                std::int64_t anchorAllIndex, EntryRows selected);

} // namespace driftwell::presentation
