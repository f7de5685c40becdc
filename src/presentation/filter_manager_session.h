#pragma once
// What the filter manager's right pane edits, without the toolkit: the filter loaded from the
// list, its deep copy and the name it had, and the commit that stores the edit.
//
// The loaded filter is held by identity, and its list position is found from it when needed,
// so a change of the library in another window (a drop, a removal, an Apply) never makes a
// commit overwrite a different filter. When the loaded filter leaves the library elsewhere, the
// session no longer has a filter (loadedFilter() is null) and a commit stores nothing.

#include "model/filter_group.h"
#include "model/filter_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace driftwell::presentation {

class FilterManagerSession {
public:
    // Loads the visible filter at visibleIndex: a deep copy, with one empty condition when it
    // has no children. Outside the visible filters nothing is loaded.
    void load(const model::FilterList& groups, std::int64_t visibleIndex);
    void unload();

    bool hasFilter() const { return editingGroup_ != nullptr; }
    // The copy being edited; null while nothing is loaded.
    model::FilterGroup* editingGroup() const { return editingGroup_.get(); }
    const std::shared_ptr<model::FilterGroup>& editingGroupPtr() const { return editingGroup_; }
    // The name when loaded (the empty text for none); none while nothing is loaded.
    const std::optional<std::string>& originalName() const { return originalName_; }

    // The library filter loaded, or null when none is loaded or it has left the library.
    std::shared_ptr<model::FilterGroup> loadedFilter(const model::FilterList& groups) const;
    // Its position among the visible filters (-1 for none), and in the library (-1 for none).
    std::int64_t selectedIndex(const model::FilterList& groups) const;
    std::int64_t selectedActualIndex(const model::FilterList& groups) const;

    // Stores the edit: a non-empty name becomes the filter's name (an empty one keeps the name
    // it had), combination its combination, and a pruned copy replaces the loaded filter; a
    // changed name appends the copy as a new filter instead, which is then the loaded one, and
    // leaves the old one as it was. False when nothing is stored (nothing loaded, or the
    // loaded filter has left the library).
    bool commit(model::FilterList& groups, std::string_view nameField, std::int64_t combination);

private:
    std::weak_ptr<model::FilterGroup> loaded_;
    std::shared_ptr<model::FilterGroup> editingGroup_;
    std::optional<std::string> originalName_;
};

} // namespace driftwell::presentation
