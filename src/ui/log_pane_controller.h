#pragma once
// The log table of the main window: its model, the viewport that keeps the user's place, the
// record pipeline into it (batches, rebuilds, the limit, Clear) and the rows' selection. The
// records and the filters are the main window controller's; this class shows them.

#include "model/log_entry.h"
#include "presentation/record_store.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {
class FilterChain;
}
namespace driftwell::store {
class SettingsStore;
}

namespace driftwell::ui {

class LevelAppearance;
class LogTableModel;
class LogTableView;
class LogViewport;

class LogPaneController : public QObject {
    Q_OBJECT
public:
    // Most records appended in one turn of the main loop. A larger batch (the backlog of a
    // device faster than the window) goes in over several turns, in order, so that input and
    // timers run in between; the table is repainted once, after the last part.
    static constexpr std::size_t kRecordsPerTurn = 10'000;

    // records, chain and appearance must outlive the controller. showAutoScroll puts the
    // auto-scroll state on screen.
    LogPaneController(LogTableView& table, presentation::RecordStore& records,
                      const model::FilterChain& chain, const LevelAppearance& appearance,
                      std::function<void(bool on)> showAutoScroll);
    ~LogPaneController() override;

    LogViewport& viewport() const { return *viewport_; }

    // Gives the process names as they are when a part of a batch is appended: one look-up
    // for the whole part (it may be empty: no names known).
    using AppNameSource = std::function<presentation::RecordStore::AppNameLookup()>;

    // A batch from the connection manager: appended, trimmed to the limit, shown. Up to
    // kRecordsPerTurn records go in at once, the rest on the following turns, after what was
    // already waiting. Records without an app name are named through appNames (may be empty).
    void didReceiveLogEntries(const std::vector<model::LogEntryPtr>& entries,
                              const AppNameSource& appNames);
    // Records received but not yet appended.
    std::size_t pendingEntryCount() const;
    // Appends every waiting record now.
    void flushPendingEntries();
    // Filters every stored record anew (the filters changed).
    void rebuildDisplayedEntries();
    // A new limit of stored records, stored in settings; trims at once when lower.
    void maxEntriesChanged(std::int64_t value, store::SettingsStore& settings);
    // Empties the store and the table.
    void clear();
    // Runs change, which gives the store new contents (an import), as a rebuild of the displayed
    // list: the anchor is taken before and restored after, the table reset. replaced: the old
    // records are gone, and the user's anchor with them.
    void replaceContents(const std::function<void()>& change, bool replaced);
    // A record's note changed: its Note cell is redrawn. hintRow: where it is expected.
    void noteChanged(const model::LogEntry& entry, int hintRow = -1);
    // The level colours, bold flags or font changed: every cell is drawn again.
    void appearanceChanged();

    // The user clicked "Auto-scroll", leaving it at on.
    void autoScrollAction(bool on);
    // Selects row alone and reveals it (search).
    void selectAndScrollToRow(std::int64_t row);
    bool hasSelection() const;
    // The selected rows, ascending.
    std::vector<int> selectedRows() const;
    // Selects every row (Select All); nothing when there are none.
    bool selectAll();

signals:
    // The stored or displayed records changed; rowsChanged when the table's rows did.
    void recordsChanged(bool rowsChanged);
    // The user or the program changed the selected rows.
    void selectionChanged();
    // The displayed list was filtered anew (the filters changed).
    void displayedEntriesRebuilt();

private:
    struct PendingBatch {
        std::vector<model::LogEntryPtr> entries;
        std::size_t next = 0; // first record not appended yet
        AppNameSource appNames;
    };

    void appendNow(std::span<const model::LogEntryPtr> entries, const AppNameSource& appNames);
    // Appends up to kRecordsPerTurn waiting records (limit: no limit when 0).
    void appendPendingPart(std::size_t limit);
    void schedulePendingPart();
    // Holds the table's repaint while records wait, and repaints once they are all in.
    void holdRepaint(bool hold);

    LogTableView& table_;
    presentation::RecordStore& records_;
    const model::FilterChain& chain_;
    LogTableModel* model_ = nullptr; // owned by the table
    std::unique_ptr<LogViewport> viewport_;
    std::deque<PendingBatch> pending_;
    std::size_t pendingCount_ = 0;
    bool partScheduled_ = false;
    bool repaintHeld_ = false;
};

} // namespace driftwell::ui
