#pragma once
// The displayed list: the records of the store that passed the filters, as positions in the
// store rather than references of their own. While the shown records follow one another in the
// store (no filter, the usual case) it is a range and costs nothing per record; otherwise it
// keeps 4 bytes per row.

#include "model/log_entry.h"
#include "presentation/entry_list.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>

namespace driftwell::presentation {

// A random-access iterator by index over any list with size() and operator[].
template <typename List> class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = model::LogEntryPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const model::LogEntryPtr*;
    using reference = const model::LogEntryPtr&;

    IndexIterator() = default;
    IndexIterator(const List* list, std::size_t index) : list_(list), index_(index) {}

    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const {
        return (*list_)[index_ + static_cast<std::size_t>(n)];
    }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator old = *this;
        ++index_;
        return old;
    }
    IndexIterator& operator--() {
        --index_;
        return *this;
    }
    IndexIterator operator--(int) {
        IndexIterator old = *this;
        --index_;
        return old;
    }
    IndexIterator& operator+=(difference_type n) {
        index_ += static_cast<std::size_t>(n);
        return *this;
    }
    IndexIterator& operator-=(difference_type n) {
        index_ -= static_cast<std::size_t>(n);
        return *this;
    }
    friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) {
        return a.index_ == b.index_;
    }
    friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) {
        return a.index_ <=> b.index_;
    }

private:
    const List* list_ = nullptr;
    std::size_t index_ = 0;
};

class DisplayedEntries {
public:
    using const_iterator = IndexIterator<DisplayedEntries>;

    // No rows, over no store.
    DisplayedEntries() = default;
    // No rows, over all (which must outlive the list, or be replaced by attach).
    explicit DisplayedEntries(const EntryList& all) : all_(&all) {}

    // The same rows, now over all: the list they were positions in moved there whole.
    void attach(const EntryList& all) { all_ = &all; }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The record of a row; row must be below size().
    const model::LogEntryPtr& operator[](std::size_t row) const {
        return (*all_)[allIndexOfRow(row)];
    }
    const model::LogEntryPtr& front() const { return (*this)[0]; }
    const model::LogEntryPtr& back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // Position in the store of a row; row must be below size().
    std::size_t allIndexOfRow(std::size_t row) const {
        const std::uint32_t position =
            ranged() ? first_ + static_cast<std::uint32_t>(row) : positions_[row];
        return static_cast<std::uint32_t>(position - base_);
    }
    // The row showing the store's record at allIndex, or none when it is not shown.
    std::optional<std::size_t> rowOfAllIndex(std::size_t allIndex) const;
    // The row of a record, by identity; none when it is not shown.
    std::optional<std::size_t> rowOf(const model::LogEntry* entry) const;

    // True while the rows are consecutive records of the store (and cost no memory each).
    bool ranged() const { return positions_.empty(); }

    // The store's record at allIndex becomes the last row; allIndex must be beyond the
    // current last row's.
    void append(std::size_t allIndex) {
        const auto position = static_cast<std::uint32_t>(base_ + allIndex);
        if (!ranged()) {
            positions_.push_back(position);
            ++count_;
        } else if (count_ != 0 && position == static_cast<std::uint32_t>(first_ + count_)) {
            ++count_;
        } else {
            startOrLeaveRange(position);
        }
    }
    // Every record of the store from allIndex on, in one step.
    void appendAllFrom(std::size_t allIndex, std::size_t allCount);
    // The store's records at allIndex + each of offsets (ascending), which must be beyond the
    // current last row's. Taken whole when the list is empty and the store was not trimmed.
    void appendPositions(std::size_t allIndex, std::deque<std::uint32_t> offsets);
    // No rows; the store is unchanged.
    void clear();
    // No rows, and the store was emptied too.
    void reset();
    // The store dropped its oldest count records: the rows showing them go (they are the first
    // rows). Gives how many rows went.
    std::size_t storeTrimmed(std::size_t count);

private:
    // The first row, or the first that does not follow the range.
    void startOrLeaveRange(std::uint32_t position);

    // Positions are the store's positions plus base_, modulo 2^32, so that a trim of the store
    // changes base_ instead of every position. The store never holds 2^32 records.
    const EntryList* all_ = nullptr;
    std::uint32_t base_ = 0;
    std::size_t count_ = 0;
    std::uint32_t first_ = 0;             // while ranged: position of row 0
    std::deque<std::uint32_t> positions_; // otherwise: position of every row
};

// A read-only list of records: a plain list or the displayed list. What the functions that
// walk rows take, so that either can be handed to them.
class EntryRows {
public:
    using const_iterator = IndexIterator<EntryRows>;

    // No records.
    EntryRows() : list_(&emptyList()) {}
    EntryRows(const EntryList& list) : list_(&list) {}
    EntryRows(const DisplayedEntries& displayed) : displayed_(&displayed) {}

    std::size_t size() const { return list_ ? list_->size() : displayed_->size(); }
    bool empty() const { return size() == 0; }
    const model::LogEntryPtr& operator[](std::size_t i) const {
        return list_ ? (*list_)[i] : (*displayed_)[i];
    }
    const model::LogEntryPtr& front() const { return (*this)[0]; }
    const model::LogEntryPtr& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    static const EntryList& emptyList() {
        static const EntryList empty;
        return empty;
    }
    static const DisplayedEntries& emptyDisplayed() {
        static const DisplayedEntries empty;
        return empty;
    }

    // The rows are list_ when it is set, else displayed_ (never null).
    const EntryList* list_ = nullptr;
    const DisplayedEntries* displayed_ = &emptyDisplayed();
};

// The same records (by identity) in the same order.
inline bool operator==(EntryRows a, EntryRows b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace driftwell::presentation
