#pragma once
// What the filter editor panel edits, without the toolkit: a deep copy of one library filter
// (or a new filter), the name it had, and how Apply and Save store it back.
//
// The library filter is held by identity. When the library changes in another window while the
// panel is open, Apply and Save still replace that same filter wherever it now is; when it has
// been removed (or replaced by an import), they store the edit as a new filter at the end, so
// the edit is not lost and no other filter is overwritten.

#include "model/filter_group.h"
#include "model/filter_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::presentation {

class FilterEditSession {
public:
    // A new filter: no name, AND, one empty condition.
    static FilterEditSession newFilter();
    // A deep copy of filter; with addEmptyRow, one empty condition when it has no children.
    static FilterEditSession editFilter(const std::shared_ptr<model::FilterGroup>& filter,
                                        bool addEmptyRow = true);

    // The tree the outline shows and edits; the library is not touched until Apply or Save.
    model::FilterGroup& editingGroup() const { return *editingGroup_; }
    const std::shared_ptr<model::FilterGroup>& editingGroupPtr() const { return editingGroup_; }

    // "New Filter" until the first store; "Edit Filter" after.
    bool isNewFilter() const { return !edited_; }
    // The name when the editor opened (the empty text for a filter without one); none for a new
    // filter until its first Apply.
    const std::optional<std::string>& originalName() const { return originalName_; }
    // The edited filter was reserved (its name begins with "~"): its name cannot change.
    bool isReserved() const;
    // The library filter being edited, or null for a new filter or when it was removed.
    std::shared_ptr<model::FilterGroup> editedFilter() const { return target_.lock(); }

    // True for an existing filter whose name changes (exact comparison): such a store adds a new
    // filter and leaves the one under the old name as it was.
    bool editingIsRenameOfExisting(std::string_view name) const;

    struct Stored {
        std::shared_ptr<model::FilterGroup> filter; // the filter now in the library
        bool appended = false;
    };

    // Apply: stores a pruned copy and keeps the empty rows in the editing tree. Later stores
    // replace the filter stored now. None, and nothing changes, when name is empty.
    std::optional<Stored> apply(model::FilterList& groups, std::string_view name,
                                std::int64_t combination);
    // Save: prunes the editing tree itself and stores it. A reserved filter keeps its name
    // whatever name says. None, and nothing changes, when name is empty.
    std::optional<Stored> save(model::FilterList& groups, std::string_view name,
                               std::int64_t combination);

    // "Copy from...": takes source's combination and a deep copy of its children (one empty
    // condition when it has none); the name stays.
    void copyFrom(const model::FilterGroup& source);

private:
    // The name a store gives: a reserved filter keeps its own.
    std::string storedName(std::string_view name) const;
    Stored store(model::FilterList& groups, const model::FilterGroup& content,
                 std::string_view name);

    std::shared_ptr<model::FilterGroup> editingGroup_;
    std::weak_ptr<model::FilterGroup> target_;
    bool edited_ = false; // an existing filter, or a new one after its first store
    std::optional<std::string> originalName_;
};

} // namespace driftwell::presentation
