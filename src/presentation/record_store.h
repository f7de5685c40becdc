#pragma once
// The records the window knows of: the full store, oldest first, and the displayed list (the
// records that passed the filter chain, in store order). Reports every change as a plain table
// change so a view over the displayed list can forward it row for row.

#include "model/log_entry.h"
#include "model/passing_records.h"
#include "presentation/displayed_entries.h"
#include "presentation/entry_list.h"
#include "store/settings_keys.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

namespace driftwell::presentation {

// What a batch did to the table: first rows removed at the top, then rows appended at the end.
struct BatchChange {
    std::size_t removedFromStore = 0; // oldest records trimmed from the store
    std::size_t removedRowsAtTop = 0; // displayed rows 0 ..< removedRowsAtTop of the old table
    std::size_t firstInsertedRow = 0; // row of the first appended record, after the removal
    std::size_t insertedRows = 0;     // rows firstInsertedRow ..< firstInsertedRow + insertedRows
};

// What lowering the maximum did. When removedFromStore is not 0 the displayed list must be
// rebuilt (rebuildDisplayedEntries); until then it has only lost its trimmed top rows.
struct TrimChange {
    std::size_t removedFromStore = 0;
    std::size_t removedRowsAtTop = 0;
};

class RecordStore {
public:
    // The process name for a pid as an interned name (model::internAppName), or null when none
    // is known: what ADBManager::appNameForPID (or its appNameLookup) gives.
    using AppNameLookup = std::function<const std::string*(std::string_view pid)>;

    // maxLogEntries: the most records kept, 0 (or less) meaning no limit.
    explicit RecordStore(std::int64_t maxLogEntries = store::kDefaultMaxLogEntries);
    // The displayed list points into the store's own list.
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    const EntryList& allEntries() const { return allEntries_; }
    const DisplayedEntries& displayedEntries() const { return displayedEntries_; }
    std::int64_t maxLogEntries() const { return maxLogEntries_; }

    // Fills empty app names through appNameForPID (may be empty), appends the batch, trims the
    // oldest records beyond the maximum and appends the new records that pass the chain to the
    // displayed list. Null records in the batch are dropped.
    BatchChange appendBatch(std::span<const model::LogEntryPtr> batch,
                            const model::FilterChain& chain,
                            const AppNameLookup& appNameForPID = {});
    BatchChange appendBatch(const std::vector<model::LogEntryPtr>& batch,
                            const model::FilterChain& chain,
                            const AppNameLookup& appNameForPID = {}) {
        return appendBatch(std::span<const model::LogEntryPtr>(batch), chain, appNameForPID);
    }

    // Recomputes the displayed list from the whole store. The table is to be reset.
    void rebuildDisplayedEntries(const model::FilterChain& chain);

    // Takes a new maximum (a negative one as 0), stores it in settings when given, and removes
    // the oldest records beyond it. A higher maximum, or 0, removes nothing.
    TrimChange maxEntriesChanged(std::int64_t value, store::SettingsStore* settings = nullptr);

    // Empties both lists. The table is to be reset.
    void clear();

    // Takes new contents whole, without trimming them to the maximum (an imported file).
    // displayed must say which records of all pass the filters in force (positions in all).
    // The old records are given back, so that the caller can let go of them where it suits it.
    // The table is to be reset.
    EntryList replaceContents(EntryList all, model::PassingRecords displayed);

    // Takes new records whole after the ones it holds, without trimming to the maximum (an
    // imported file): the lists are moved in, not copied or tested again. displayed must say
    // which records of all pass the filters in force (positions in all). The table is to be
    // reset.
    void appendContents(EntryList all, model::PassingRecords displayed);

    // Position of a record in the store or the displayed list, by identity; none when absent.
    std::optional<std::size_t> indexInAllEntries(const model::LogEntry* entry) const;
    std::optional<std::size_t> rowInDisplayedEntries(const model::LogEntry* entry) const;

private:
    // Shows those of the store's last count records that displayed names.
    void showAmongTheLast(std::size_t count, model::PassingRecords displayed);
    // Removes the oldest count records and the displayed rows at the top that were among them.
    TrimChange trimOldest(std::size_t count);

    EntryList allEntries_;
    DisplayedEntries displayedEntries_{allEntries_};
    std::int64_t maxLogEntries_ = 0;
};

// "Disconnected", or "Connected: <device><suffix>" with " [Subprocess]", " [TCP]" or
// " [USB direct]" for transports 0, 1 and 2 and no suffix for any other.
std::string connectionStatusText(bool connected, std::string_view currentDevice,
                                 std::int64_t transport);

// "<connection> | <displayed> / <total> entries", then " | Filter: <name>" when a saved filter
// is selected and " | Quick: \"<text>\"" when the quick filter text is not empty.
std::string statusLineText(std::string_view connectionText, std::size_t displayedCount,
                           std::size_t totalCount, std::optional<std::string_view> filterName,
                           std::string_view quickFilterText);

// The name of the chain's selected saved filter among the visible ones, or none.
std::optional<std::string> selectedFilterName(const model::FilterChain& chain);

} // namespace driftwell::presentation
