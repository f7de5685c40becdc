/*
 * Translates between rows and store positions, and moves the list between its two states: a range
 * held in first_ and count_, and an explicit list in positions_. Appending past a gap turns a
 * range into a list, and a trim that removes the gaps turns it back. An empty positions_ is what
 * marks the ranged state, so count_ and first_ must be kept in step with it. After the store drops
 * its oldest records, storeTrimmed must run before rows are looked up again.
 */
#include "presentation/displayed_entries.h"

#include <algorithm>

namespace driftwell::presentation {

std::optional<std::size_t> DisplayedEntries::rowOfAllIndex(std::size_t allIndex) const {
    if (count_ == 0) {
        return std::nullopt;
    }
    // Rows keep the store's order, and positions less base_ are store positions: compare those.
    const auto offset = static_cast<std::uint32_t>(allIndex);
    if (ranged()) {
        const auto firstIndex = static_cast<std::uint32_t>(first_ - base_);
        // The first test must precede the subtraction, which would wrap for an offset below the
        // range.
        if (offset < firstIndex || offset - firstIndex >= count_) {
            return std::nullopt;
        }
        return offset - firstIndex;
    }
    const std::uint32_t base = base_;
    const auto it = std::lower_bound(
        positions_.begin(), positions_.end(), offset,
        [base](std::uint32_t position, std::uint32_t value) { return position - base < value; });
    // lower_bound gives the first row at or after offset, so a record that was filtered out lands
    // on a later row and is rejected here.
    if (it == positions_.end() || static_cast<std::uint32_t>(*it - base_) != offset) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - positions_.begin());
}

std::optional<std::size_t> DisplayedEntries::rowOf(const model::LogEntry* entry) const {
    if (entry == nullptr || all_ == nullptr || count_ == 0) {
        return std::nullopt;
    }
    // Only records from the first shown one on can be shown; newer ones are more often asked
    // for, so the search runs from the end.
    const std::size_t first = allIndexOfRow(0);
    // i stays one past the record examined, so the unsigned counter cannot wrap when first is 0.
    for (std::size_t i = all_->size(); i > first; --i) {
        if ((*all_)[i - 1].get() == entry) {
            return rowOfAllIndex(i - 1);
        }
    }
    return std::nullopt;
}

void DisplayedEntries::startOrLeaveRange(std::uint32_t position) {
    if (count_ == 0) {
        first_ = position;
        count_ = 1;
        return;
    }
    // A gap: from here on every row keeps its position.
    for (std::size_t row = 0; row < count_; ++row) {
        // The first push already ends the ranged state, so the loop reads first_ and count_
        // directly. With first_ 4 and count_ 3, a new position 9 gives 4, 5, 6, 9.
        positions_.push_back(static_cast<std::uint32_t>(first_ + row));
    }
    positions_.push_back(position);
    ++count_;
}

void DisplayedEntries::appendAllFrom(std::size_t allIndex, std::size_t allCount) {
    if (ranged() && (count_ == 0 || static_cast<std::uint32_t>(base_ + allIndex) ==
                                        static_cast<std::uint32_t>(first_ + count_))) {
        // Without this check the unsigned subtraction below would wrap.
        if (allIndex >= allCount) {
            return;
        }
        if (count_ == 0) {
            first_ = static_cast<std::uint32_t>(base_ + allIndex);
        }
        count_ += allCount - allIndex;
        return;
    }
    for (std::size_t i = allIndex; i < allCount; ++i) {
        append(i);
    }
}

void DisplayedEntries::appendPositions(std::size_t allIndex, std::deque<std::uint32_t> offsets) {
    if (count_ == 0 && base_ == 0 && allIndex == 0 && !offsets.empty()) {
        // Positions are the offsets themselves: no walk over them on the main thread.
        positions_ = std::move(offsets);
        count_ = positions_.size();
        first_ = 0;
        return;
    }
    for (const std::uint32_t offset : offsets) {
        append(allIndex + offset);
    }
}

void DisplayedEntries::clear() {
    // Swapping with a temporary releases the storage too. base_ stays, since the store still
    // counts from it.
    std::deque<std::uint32_t>().swap(positions_);
    count_ = 0;
    first_ = 0;
}

void DisplayedEntries::reset() {
    clear();
    base_ = 0;
}

std::size_t DisplayedEntries::storeTrimmed(std::size_t count) {
    // Rows whose store position is below count showed trimmed records.
    std::size_t rows = 0;
    if (count_ > 0) {
        if (ranged()) {
            const auto firstIndex =
                static_cast<std::size_t>(static_cast<std::uint32_t>(first_ - base_));
            // With base_ 0, first_ 10, count_ 5 and a trim of 12, two rows go; first_ and base_
            // both end at 12, so row 0 is store position 0.
            rows = count > firstIndex ? std::min(count - firstIndex, count_) : 0;
            first_ = static_cast<std::uint32_t>(first_ + rows);
            count_ -= rows;
        } else {
            const std::uint32_t base = base_;
            const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
            const auto it = std::lower_bound(positions_.begin(), positions_.end(), limit,
                                             [base](std::uint32_t position, std::uint32_t value) {
                                                 return position - base < value;
                                             });
            rows = static_cast<std::size_t>(it - positions_.begin());
            positions_.erase(positions_.begin(), it);
            count_ -= rows;
            if (count_ == 0) {
                clear();
            } else if (static_cast<std::uint32_t>(positions_.back() - positions_.front()) ==
                       count_ - 1) {
                // The gaps went with the trimmed records: a range again.
                const std::uint32_t first = positions_.front();
                // clear() zeroes count_, so it is saved first.
                const std::size_t remaining = count_;
                clear();
                first_ = first;
                count_ = remaining;
            }
        }
    }
    // Moved last, because the searches above need the old base_.
    base_ = static_cast<std::uint32_t>(base_ + count);
    return rows;
}

} // namespace driftwell::presentation
