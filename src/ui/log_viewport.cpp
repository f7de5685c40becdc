/*
 * Steers the log table's scroll position and selection as its rows change, and ignores the
 * notifications its own steering causes. Code that changes rows brackets the change with
 * beginBatch and endBatch, or beginRebuild and endRebuild: the first half notes an anchor and
 * raises the scroll guard, the second puts the anchor back, or shows the last row under
 * auto-scroll, and lowers the guard on the next event-loop turn. Outside the guards, the scroll
 * and selection handlers update auto-scroll and the persistent anchor that a later rebuild starts
 * from.
 */
#include "ui/log_viewport.h"

#include "presentation/record_store.h"
#include "presentation/viewport_anchor.h"
#include "ui/log_table_view.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace driftwell::ui {

LogViewport::LogViewport(LogTableView& table, const presentation::RecordStore& records,
                         std::function<void(bool on)> showAutoScroll)
    : table_(table), records_(records), showAutoScroll_(std::move(showAutoScroll)) {}

void LogViewport::onNextTurn(std::function<void()> fn) {
    // lifetime_ is the timer's context object, so Qt drops the call once it is destroyed; the
    // callbacks capture a bare this and rely on that.
    QTimer::singleShot(0, &lifetime_, std::move(fn));
}

void LogViewport::scrollToLastRow() {
    const auto count = static_cast<std::int64_t>(records_.displayedEntries().size());
    if (count > 0) {
        table_.scrollRowIntoView(static_cast<int>(count - 1));
    }
}

// The checkbox already shows the new state, so showAutoScroll_ is not called here, unlike in
// setAutoScrollEnabled.
void LogViewport::autoScrollAction(bool on) {
    autoScroll_ = on;
    if (autoScroll_ && !records_.displayedEntries().empty()) {
        // The guard goes up before the scroll and comes down a turn later, so a viewport move
        // reported in between is not read as the user's and cannot switch auto-scroll back.
        programmaticScroll_ = true;
        scrollToLastRow();
        onNextTurn([this] { programmaticScroll_ = false; });
    }
}

void LogViewport::setAutoScrollEnabled(bool enabled) {
    if (autoScroll_ == enabled) {
        return;
    }
    autoScroll_ = enabled;
    if (showAutoScroll_) {
        showAutoScroll_(enabled);
    }
    if (enabled && !records_.displayedEntries().empty()) {
        programmaticScroll_ = true;
        scrollToLastRow();
        onNextTurn([this] { programmaticScroll_ = false; });
    }
}

void LogViewport::logScrollDidChange() {
    if (programmaticScroll_ || tableChanging_) {
        return;
    }
    // An empty result means the scroll gives no reason to change auto-scroll.
    if (const auto next =
            presentation::autoScrollAfterUserScroll(autoScroll_, table_.tableGeometry())) {
        setAutoScrollEnabled(*next);
    }
}

void LogViewport::logViewportDidResize() {
    if (!autoScroll_ || records_.displayedEntries().empty()) {
        return;
    }
    programmaticScroll_ = true;
    scrollToLastRow();
    onNextTurn([this] { programmaticScroll_ = false; });
}

void LogViewport::logSelectionDidChange() {
    if (programmaticSelection_ || tableChanging_) {
        return;
    }
    const int row = table_.lastSelectedRow();
    if (row < 0) {
        return; // deselecting keeps the persistent anchor
    }
    // The entry is remembered rather than the row number, because trimming and filtering renumber
    // rows. Its distance from the viewport top is measured now, while the row is where the user
    // picked it.
    const auto& displayed = records_.displayedEntries();
    if (static_cast<std::size_t>(row) < displayed.size()) {
        persistentAnchorEntry_ = displayed[static_cast<std::size_t>(row)];
        persistentAnchorOffset_ = table_.tableGeometry().visualOffset(row);
    }
    // With auto-scroll left on, the next batch would scroll to the last row, away from the row
    // just picked.
    if (autoScroll_) {
        setAutoScrollEnabled(false);
    }
}

void LogViewport::selectAndScrollToRow(std::int64_t row) {
    programmaticSelection_ = true;
    programmaticScroll_ = true;
    table_.selectRows({static_cast<int>(row)});
    table_.scrollRowIntoView(static_cast<int>(row));
    programmaticSelection_ = false;
    onNextTurn([this] { programmaticScroll_ = false; });
}

void LogViewport::selectAllRows() {
    programmaticSelection_ = true;
    table_.selectAll();
    onNextTurn([this] { programmaticSelection_ = false; });
}

// Calls may nest: an inner call sees wasChanging true, so it leaves both the hold on the scroll
// ranges and the flag in place for the outer one. The layout is settled before the flag is
// restored, so scrolls caused by new ranges are still ignored.
void LogViewport::applyTableChange(const std::function<void()>& change) {
    const bool wasChanging = tableChanging_;
    tableChanging_ = true;
    table_.holdScrollRanges(true);
    change();
    table_.holdScrollRanges(wasChanging);
    table_.settleLayout();
    tableChanging_ = wasChanging;
}

LogViewport::BatchAnchor LogViewport::beginBatch() {
    BatchAnchor anchor;
    anchor.autoScrollWasOn = autoScroll_;
    if (!autoScroll_ && !records_.displayedEntries().empty()) {
        anchor.entry = viewportAnchorEntryWithVisualOffset(&anchor.visualOffset, &anchor.row);
    }
    // Stays up across the store change until the turn after endBatch, so the two calls must be
    // paired.
    programmaticScroll_ = true;
    return anchor;
}

void LogViewport::endBatch(const BatchAnchor& anchor, std::size_t removedRowsAtTop) {
    const auto removed = static_cast<std::int64_t>(removedRowsAtTop);
    // With the anchor at row 120 and 50 rows trimmed, the search starts at row 70. With the anchor
    // at row 30 it was trimmed itself, and nothing scrolls.
    if (anchor.autoScrollWasOn && !records_.displayedEntries().empty()) {
        scrollToLastRow();
    } else if (anchor.entry && anchor.row >= removed) {
        // Rows only leave at the top and arrive at the end, so the anchor moved up by exactly the
        // trimmed rows; a trimmed anchor leaves the offset as it is.
        scrollViewportAnchorEntry(anchor.entry.get(), anchor.visualOffset, anchor.row - removed);
    }
    onNextTurn([this] { programmaticScroll_ = false; });
}

LogViewport::RebuildAnchor LogViewport::beginRebuild() {
    const auto& all = records_.allEntries();
    const auto& displayed = records_.displayedEntries();
    const int selectedRow = table_.lastSelectedRow();
    const presentation::RebuildAnchorChoice choice = presentation::chooseRebuildAnchor(
        all, displayed, table_.tableGeometry(), persistentAnchorEntry_.get(),
        persistentAnchorOffset_, selectedRow);
    // The persistent anchor is brought up to date first, because the comparison below uses it to
    // tell which record was chosen.
    if (choice.dropPersistentAnchor) {
        persistentAnchorEntry_ = nullptr;
    }
    if (choice.measuredPersistentOffset) {
        persistentAnchorOffset_ = *choice.measuredPersistentOffset;
    }
    RebuildAnchor anchor;
    if (choice.anchor) {
        // The anchor is the persistent anchor or the record of the selected row.
        anchor.entry = choice.anchor->entry == persistentAnchorEntry_.get()
                           ? persistentAnchorEntry_
                           : displayed[static_cast<std::size_t>(selectedRow)];
        anchor.allIndex = choice.anchor->allIndex;
        anchor.visualOffset = choice.anchor->visualOffset;
        for (const int row : table_.selectedRowsAscending()) {
            if (static_cast<std::size_t>(row) < displayed.size()) {
                anchor.selectedEntries.push_back(displayed[static_cast<std::size_t>(row)]);
            }
        }
    }
    programmaticScroll_ = true;
    // Forgets the position saved by an earlier rebuild, so a reset still waiting for its turn does
    // not scroll back to it.
    pendingAnchorApply_ = false;
    return anchor;
}

// Auto-scroll takes precedence over the anchor. With no rows left nothing is scrolled, but the
// guard raised by beginRebuild is still lowered.
void LogViewport::endRebuild(const RebuildAnchor& anchor) {
    const bool hasRows = !records_.displayedEntries().empty();
    if (autoScroll_ && hasRows) {
        scrollToLastRow();
    } else if (anchor.entry && hasRows) {
        restoreSelectionAnchor(anchor.entry.get(), anchor.allIndex, anchor.visualOffset,
                               anchor.selectedEntries);
    }
    scheduleScrollGuardReset();
}

model::LogEntryPtr LogViewport::viewportAnchorEntryWithVisualOffset(double* visualOffset,
                                                                    std::int64_t* row) const {
    const auto anchor =
        presentation::chooseViewportAnchor(table_.tableGeometry(), table_.lastSelectedRow());
    const auto& displayed = records_.displayedEntries();
    // On this path the output arguments stay untouched, so a BatchAnchor keeps its row of -1.
    if (!anchor || anchor->row < 0 || static_cast<std::size_t>(anchor->row) >= displayed.size()) {
        return {};
    }
    if (visualOffset != nullptr) {
        *visualOffset = anchor->visualOffset;
    }
    if (row != nullptr) {
        *row = anchor->row;
    }
    return displayed[static_cast<std::size_t>(anchor->row)];
}

void LogViewport::scrollViewportAnchorEntry(const model::LogEntry* entry, double visualOffset,
                                            std::int64_t hintRow) {
    const auto row = presentation::rowOfEntry(records_.displayedEntries(), entry, hintRow);
    if (row < 0) {
        return; // trimmed: the viewport keeps its offset
    }
    table_.scrollToOffset(
        presentation::scrollOffsetKeepingRow(row, visualOffset, table_.tableGeometry()));
}

void LogViewport::restoreSelectionAnchor(const model::LogEntry* anchor, std::int64_t anchorAllIndex,
                                         double visualOffset,
                                         const presentation::EntryList& selectedEntries) {
    const auto plan =
        presentation::planSelectionRestore(records_.allEntries(), records_.displayedEntries(),
                                           anchor, anchorAllIndex, selectedEntries);
    if (!plan) {
        return;
    }
    std::vector<int> rows;
    rows.reserve(plan->selectedRows.size());
    for (const auto row : plan->selectedRows) {
        rows.push_back(static_cast<int>(row));
    }
    programmaticSelection_ = true;
    table_.selectRows(rows);
    onNextTurn([this] { programmaticSelection_ = false; });

    const double y =
        presentation::scrollOffsetKeepingRow(plan->targetRow, visualOffset, table_.tableGeometry());
    table_.scrollToOffset(y);
    // Saved so that the reset on the next turn can compare the table's offset with it and scroll
    // again if the two have drifted apart.
    pendingAnchorScrollY_ = y;
    pendingAnchorApply_ = true;
}

// Several rebuilds in one turn share a single reset, which reads the pending position when it runs
// and so uses the latest one.
void LogViewport::scheduleScrollGuardReset() {
    if (hasPendingScrollReset_) {
        return;
    }
    hasPendingScrollReset_ = true;
    onNextTurn([this] {
        hasPendingScrollReset_ = false;
        if (pendingAnchorApply_ && !autoScroll_ &&
            presentation::needsAnchorReassert(table_.scrollOffset(), pendingAnchorScrollY_)) {
            table_.scrollToOffset(pendingAnchorScrollY_);
        }
        // Lowered only after the repeated scroll, which would otherwise count as the user's.
        programmaticScroll_ = false;
    });
}

} // namespace driftwell::ui
