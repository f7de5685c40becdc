#pragma once
// Keeps what the user looks at in the log table steady while records stream in, old ones are
// trimmed and filters rebuild the rows: auto-scroll, the viewport anchor through batches, the
// persistent anchor through rebuilds, and the guards that tell the program's own scrolling and
// selecting apart from the user's.

#include "model/log_entry.h"
#include "presentation/entry_list.h"

#include <QObject>

#include <cstdint>
#include <functional>

namespace driftwell::presentation {
class RecordStore;
}

namespace driftwell::ui {

class LogTableView;

class LogViewport {
public:
    // showAutoScroll puts the auto-scroll state on screen (the toolbar's checkbox).
    LogViewport(LogTableView& table, const presentation::RecordStore& records,
                std::function<void(bool on)> showAutoScroll);
    LogViewport(const LogViewport&) = delete;
    LogViewport& operator=(const LogViewport&) = delete;

    bool autoScroll() const { return autoScroll_; }
    const model::LogEntryPtr& persistentAnchorEntry() const { return persistentAnchorEntry_; }
    void clearPersistentAnchor() { persistentAnchorEntry_ = nullptr; }

    // The user clicked the "Auto-scroll" checkbox, leaving it at on.
    void autoScrollAction(bool on);
    // Switches auto-scroll from code, keeping the checkbox in step.
    void setAutoScrollEnabled(bool enabled);
    // The table's viewport moved.
    void logScrollDidChange();
    // The table's viewport changed its size: not a scroll of the user's, so auto-scroll stays
    // as it is, and when on, the newest row stays in view.
    void logViewportDidResize();
    // The table's selection changed.
    void logSelectionDidChange();
    // Selects row alone and reveals it without moving the anchor or auto-scroll (search).
    void selectAndScrollToRow(std::int64_t row);
    // Runs a change of the table's rows (a batch's removals and inserts) so that the selection
    // moves the toolkit makes meanwhile are not taken for the user's.
    void applyTableChange(const std::function<void()>& change);
    // Selects every row (Select All) without taking it for the user's selection.
    void selectAllRows();

    // Adding a batch: what beginBatch notes before the store changes, for endBatch after.
    struct BatchAnchor {
        bool autoScrollWasOn = false;
        model::LogEntryPtr entry;
        std::int64_t row = -1; // its row before the batch
        double visualOffset = 0;
    };
    BatchAnchor beginBatch();
    // removedRowsAtTop: the rows the batch's trim took from the top of the table.
    void endBatch(const BatchAnchor& anchor, std::size_t removedRowsAtTop);

    // Rebuilding the displayed list: the anchor chosen from the table before the rebuild.
    struct RebuildAnchor {
        model::LogEntryPtr entry;
        std::int64_t allIndex = -1;
        double visualOffset = 0;
        presentation::EntryList selectedEntries;
    };
    RebuildAnchor beginRebuild();
    void endRebuild(const RebuildAnchor& anchor);

    // The record on screen to keep in place, with its visual offset (and row); null when none.
    model::LogEntryPtr viewportAnchorEntryWithVisualOffset(double* visualOffset,
                                                           std::int64_t* row = nullptr) const;
    // Puts entry back at visualOffset below the top of the viewport (nothing when not shown).
    // hintRow, when given, is where the entry is expected; the search starts there.
    void scrollViewportAnchorEntry(const model::LogEntry* entry, double visualOffset,
                                   std::int64_t hintRow = -1);
    // After a rebuild: selects the anchor (or its nearest displayed record) and puts it back.
    void restoreSelectionAnchor(const model::LogEntry* anchor, std::int64_t anchorAllIndex,
                                double visualOffset,
                                const presentation::EntryList& selectedEntries);
    // Clears the scroll guard on the next turn, re-asserting a restored position first.
    void scheduleScrollGuardReset();

private:
    void scrollToLastRow();
    // Runs fn on the next turn of the main loop, unless this object is gone by then.
    void onNextTurn(std::function<void()> fn);

    LogTableView& table_;
    const presentation::RecordStore& records_;
    std::function<void(bool on)> showAutoScroll_;
    QObject lifetime_; // next-turn tasks die with the viewport

    bool autoScroll_ = true;
    bool programmaticScroll_ = false;
    bool programmaticSelection_ = false;
    bool tableChanging_ = false;
    bool pendingAnchorApply_ = false;
    bool hasPendingScrollReset_ = false;
    double pendingAnchorScrollY_ = 0;
    model::LogEntryPtr persistentAnchorEntry_;
    double persistentAnchorOffset_ = 0;
};

} // namespace driftwell::ui
