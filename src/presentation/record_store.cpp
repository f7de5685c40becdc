/*
 * Keeps the full list of log records and a second list of those to display, held as positions in
 * the first, and builds the status texts. Live batches are appended, trimmed, then filtered;
 * imported contents arrive with their filter result worked out and skip trimming and testing.
 * Displayed positions fit only the store's current layout, so removing records from its front must
 * update both lists.
 */
#include "presentation/record_store.h"

#include "model/filter_chain.h"
#include "model/filter_list.h"
#include "store/settings_store.h"

#include <algorithm>
#include <iterator>

namespace driftwell::presentation {

using model::LogEntry;
using model::LogEntryPtr;

// A negative maximum becomes 0, no limit, which also keeps the later casts to an unsigned size
// from turning -1 into a huge limit.
RecordStore::RecordStore(std::int64_t maxLogEntries)
    : maxLogEntries_(std::max<std::int64_t>(maxLogEntries, 0)) {}

BatchChange RecordStore::appendBatch(std::span<const LogEntryPtr> batch,
                                     const model::FilterChain& chain,
                                     const AppNameLookup& appNameForPID) {
    BatchChange change;
    const std::size_t oldCount = allEntries_.size();
    for (const LogEntryPtr& entry : batch) {
        if (!entry) {
            continue;
        }
        // The process map may have learned the pid since the line was parsed.
        if (appNameForPID && entry->app().empty() && !entry->pid().empty()) {
            // Runs before the filter pass below, so the predicate sees the filled name. A null or
            // empty name leaves the record as it was.
            if (const std::string* name = appNameForPID(entry->pid()); name && !name->empty()) {
                entry->setApp(name);
            }
        }
        allEntries_.push_back(entry);
    }
    const std::size_t added = allEntries_.size() - oldCount;

    std::size_t trimmed = 0;
    const auto limit = static_cast<std::size_t>(maxLogEntries_);
    // A store filled whole from a file may already be over the maximum, so even an empty batch can
    // trim here.
    if (limit > 0 && allEntries_.size() > limit) {
        const TrimChange trim = trimOldest(allEntries_.size() - limit);
        trimmed = trim.removedFromStore;
        change.removedFromStore = trim.removedFromStore;
        change.removedRowsAtTop = trim.removedRowsAtTop;
    }

    // New records the trim already took (a batch larger than the maximum) are not shown.
    const std::size_t skipped = trimmed > oldCount ? trimmed - oldCount : 0;
    // With 4 old records, 3 new and a limit of 5, 2 are trimmed and the new ones start at 4 + 0 -
    // 2 = 2. With 8 new, 7 are trimmed, 3 of them new, and the start is 4 + 3 - 7 = 0.
    const std::size_t firstNew = oldCount + skipped - trimmed; // store position after the trim
    // Read after the trim and before the appends: the inserted count below is the growth from
    // here.
    change.firstInsertedRow = displayedEntries_.size();
    // Fails just when nothing was added, since a trim leaves at least one record; no predicate is
    // then built.
    if (skipped < added) {
        const model::FilterChain::Predicate passes = chain.makePredicate();
        for (std::size_t i = firstNew; i < allEntries_.size(); ++i) {
            if (passes(*allEntries_[i])) {
                displayedEntries_.append(i);
            }
        }
    }
    change.insertedRows = displayedEntries_.size() - change.firstInsertedRow;
    return change;
}

void RecordStore::rebuildDisplayedEntries(const model::FilterChain& chain) {
    displayedEntries_.clear();
    chain.makePredicate().forEachPassing(allEntries_,
                                         [this](std::size_t i) { displayedEntries_.append(i); });
}

TrimChange RecordStore::maxEntriesChanged(std::int64_t value, store::SettingsStore* settings) {
    maxLogEntries_ = std::max<std::int64_t>(value, 0);
    if (settings) {
        store::writeMaxLogEntries(*settings, maxLogEntries_);
    }
    const auto limit = static_cast<std::size_t>(maxLogEntries_);
    if (limit > 0 && allEntries_.size() > limit) {
        return trimOldest(allEntries_.size() - limit);
    }
    return {};
}

void RecordStore::clear() {
    allEntries_.clear();
    displayedEntries_.reset();
}

EntryList RecordStore::replaceContents(EntryList all, model::PassingRecords displayed) {
    EntryList old = std::move(allEntries_);
    allEntries_ = std::move(all);
    // Old positions mean nothing in the new list, and showAmongTheLast only appends, so the
    // displayed list is emptied first.
    displayedEntries_.reset();
    showAmongTheLast(allEntries_.size(), std::move(displayed));
    return old;
}

void RecordStore::showAmongTheLast(std::size_t count, model::PassingRecords displayed) {
    // count must not exceed the store's size, or this wraps. Positions in displayed count from the
    // block's start: with 10 records and a count of 4, first is 6 and position 2 means record 8.
    const std::size_t first = allEntries_.size() - count;
    if (displayed.all || displayed.positions.size() == count) {
        // Every one of them passed (no filter): a range, without a walk over millions.
        displayedEntries_.appendAllFrom(first, allEntries_.size());
        return;
    }
    displayedEntries_.appendPositions(first, std::move(displayed.positions));
}

void RecordStore::appendContents(EntryList all, model::PassingRecords displayed) {
    // Taken before the swap, which leaves all empty. The store must hold the new records before
    // showAmongTheLast measures back from its end.
    const std::size_t count = all.size();
    if (allEntries_.empty()) {
        allEntries_.swap(all);
    } else {
        allEntries_.insert(allEntries_.end(), std::make_move_iterator(all.begin()),
                           std::make_move_iterator(all.end()));
    }
    showAmongTheLast(count, std::move(displayed));
}

std::optional<std::size_t> RecordStore::indexInAllEntries(const LogEntry* entry) const {
    if (!entry) {
        return std::nullopt;
    }
    const auto it = std::find_if(allEntries_.begin(), allEntries_.end(),
                                 [entry](const LogEntryPtr& e) { return e.get() == entry; });
    if (it == allEntries_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - allEntries_.begin());
}

std::optional<std::size_t> RecordStore::rowInDisplayedEntries(const LogEntry* entry) const {
    return displayedEntries_.rowOf(entry);
}

TrimChange RecordStore::trimOldest(std::size_t count) {
    count = std::min(count, allEntries_.size());
    // The displayed rows among the removed records are its first rows: their positions are
    // below count.
    const std::size_t rows = displayedEntries_.storeTrimmed(count);
    // Erased only after the displayed list was told, as the remaining records now move down by
    // count positions.
    allEntries_.erase(allEntries_.begin(),
                      allEntries_.begin() + static_cast<std::ptrdiff_t>(count));
    return {count, rows};
}

std::string connectionStatusText(bool connected, std::string_view currentDevice,
                                 std::int64_t transport) {
    if (!connected) {
        return "Disconnected";
    }
    std::string text = "Connected: ";
    text += currentDevice;
    switch (transport) {
    case 0:
        text += " [Subprocess]";
        break;
    case 1:
        text += " [TCP]";
        break;
    case 2:
        text += " [USB direct]";
        break;
    default:
        break;
    }
    return text;
}

std::string statusLineText(std::string_view connectionText, std::size_t displayedCount,
                           std::size_t totalCount, std::optional<std::string_view> filterName,
                           std::string_view quickFilterText) {
    std::string text(connectionText);
    text += " | ";
    text += std::to_string(displayedCount);
    text += " / ";
    text += std::to_string(totalCount);
    text += " entries";
    // Tested by presence, not by text: an empty filter name still adds its label, while an empty
    // quick filter adds nothing.
    if (filterName) {
        text += " | Filter: ";
        text += *filterName;
    }
    if (!quickFilterText.empty()) {
        text += " | Quick: \"";
        text += quickFilterText;
        text += '"';
    }
    return text;
}

std::optional<std::string> selectedFilterName(const model::FilterChain& chain) {
    if (!chain.filterGroups() || chain.selectedFilterIndex() < 0) {
        return std::nullopt;
    }
    // The index counts visible groups, so it must not be used directly on filterGroups(); one that
    // finds no group gives none.
    const auto group =
        model::visibleFilterGroupAt(*chain.filterGroups(), chain.selectedFilterIndex());
    if (!group) {
        return std::nullopt;
    }
    return group->name();
}

} // namespace driftwell::presentation
