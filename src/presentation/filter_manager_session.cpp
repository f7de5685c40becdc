/*
 * Moves one filter between the manager's list and its editing pane. load copies a visible filter,
 * commit writes a pruned copy back, and the queries in between find the filter again by identity.
 * The three fields are set and cleared together, and loadedFilter is the gate the index queries
 * and commit pass through.
 */
#include "presentation/filter_manager_session.h"

#include "presentation/filter_library_edits.h"

namespace driftwell::presentation {

void FilterManagerSession::load(const model::FilterList& groups, std::int64_t visibleIndex) {
    const auto filter = model::visibleFilterGroupAt(groups, visibleIndex);
    if (!filter) {
        // A failed load also drops the filter loaded before, so a later commit cannot store the
        // old edit.
        unload();
        return;
    }
    loaded_ = filter;
    editingGroup_ = filter->copy();
    if (editingGroup_->children().empty()) {
        editingGroup_->children().push_back(makeEmptyCondition());
    }
    originalName_ = filter->name();
}

void FilterManagerSession::unload() {
    loaded_.reset();
    editingGroup_.reset();
    originalName_.reset();
}

std::shared_ptr<model::FilterGroup>
FilterManagerSession::loadedFilter(const model::FilterList& groups) const {
    auto filter = loaded_.lock();
    if (!filter || !editingGroup_ || positionOf(groups, filter.get()) < 0) {
        return nullptr;
    }
    return filter;
}

std::int64_t FilterManagerSession::selectedIndex(const model::FilterList& groups) const {
    return visiblePositionOf(groups, loadedFilter(groups).get());
}

std::int64_t FilterManagerSession::selectedActualIndex(const model::FilterList& groups) const {
    // A filter committed under a name beginning with "~" still has a position here, while
    // selectedIndex gives -1.
    return positionOf(groups, loadedFilter(groups).get());
}

bool FilterManagerSession::commit(model::FilterList& groups, std::string_view nameField,
                                  std::int64_t combination) {
    const auto filter = loadedFilter(groups);
    if (!filter) {
        return false;
    }
    if (!nameField.empty()) {
        editingGroup_->setName(nameField);
    }
    editingGroup_->setCombination(combination);
    const auto pruned = editingGroup_->copy();
    pruned->removeEmptyConditions();
    if (originalName_ && !nameField.empty() && nameField != *originalName_) {
        groups.push_back(pruned);
        loaded_ = pruned;
        // Without this update, the next commit under the same new name would append a second
        // filter instead of replacing this one.
        originalName_ = std::string(nameField);
    } else {
        storeFilterContent(*filter, *pruned);
    }
    return true;
}

} // namespace driftwell::presentation
