/*
 * Carries one edit from a private copy of a filter back into the library. The factories build the
 * tree, the editor changes it, and apply or save settles the final name, prunes empty conditions
 * and passes the result to store. There the target is overwritten in place or a copy is appended.
 * store then updates target_, edited_ and originalName_ together, so the next store from the same
 * session replaces what this one wrote.
 */
#include "presentation/filter_edit_session.h"

#include "presentation/filter_library_edits.h"

namespace driftwell::presentation {

FilterEditSession FilterEditSession::newFilter() {
    FilterEditSession session;
    session.editingGroup_ = model::FilterGroup::groupWithName("", model::kCombinationAnd);
    session.editingGroup_->children().push_back(makeEmptyCondition());
    return session;
}

FilterEditSession FilterEditSession::editFilter(const std::shared_ptr<model::FilterGroup>& filter,
                                                bool addEmptyRow) {
    // A null filter falls back to a new one, which gets its empty row whatever addEmptyRow says.
    if (!filter) {
        return newFilter();
    }
    FilterEditSession session;
    session.editingGroup_ = filter->copy();
    if (addEmptyRow && session.editingGroup_->children().empty()) {
        session.editingGroup_->children().push_back(makeEmptyCondition());
    }
    // The weak reference does not keep a removed filter alive, so store has to lock it and look it
    // up again.
    session.target_ = filter;
    session.edited_ = true;
    session.originalName_ = filter->name();
    return session;
}

bool FilterEditSession::isReserved() const {
    // A new filter has no originalName_ and so is not reserved, even while its typed name begins
    // with "~"; its first store fixes such a name.
    return originalName_ && model::isReservedFilterName(*originalName_);
}

bool FilterEditSession::editingIsRenameOfExisting(std::string_view name) const {
    return edited_ && originalName_ && name != *originalName_;
}

std::string FilterEditSession::storedName(std::string_view name) const {
    return isReserved() ? *originalName_ : std::string(name);
}

FilterEditSession::Stored FilterEditSession::store(model::FilterList& groups,
                                                   const model::FilterGroup& content,
                                                   std::string_view name) {
    const std::shared_ptr<model::FilterGroup> target = target_.lock();
    // Locking alone is not enough: another holder can keep a filter alive after it has left
    // groups.
    const bool inLibrary = target && positionOf(groups, target.get()) >= 0;
    Stored stored;
    // Editing "A" and storing it as "B" appends and leaves "A" alone. Storing again as "B" matches
    // the updated originalName_ and replaces in place.
    if (!edited_ || editingIsRenameOfExisting(name) || !inLibrary) {
        // save passes the editing tree itself as content, so the copy keeps later edits out of the
        // library.
        stored.filter = content.copy();
        stored.appended = true;
        groups.push_back(stored.filter);
    } else {
        storeFilterContent(*target, content);
        stored.filter = target;
    }
    target_ = stored.filter;
    edited_ = true;
    originalName_ = std::string(name);
    return stored;
}

std::optional<FilterEditSession::Stored> FilterEditSession::apply(model::FilterList& groups,
                                                                  std::string_view name,
                                                                  std::int64_t combination) {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string finalName = storedName(name);
    editingGroup_->setName(finalName);
    editingGroup_->setCombination(combination);
    const auto pruned = editingGroup_->copy();
    pruned->removeEmptyConditions();
    return store(groups, *pruned, finalName);
}

std::optional<FilterEditSession::Stored> FilterEditSession::save(model::FilterList& groups,
                                                                 std::string_view name,
                                                                 std::int64_t combination) {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string finalName = storedName(name);
    editingGroup_->setName(finalName);
    editingGroup_->setCombination(combination);
    editingGroup_->removeEmptyConditions();
    return store(groups, *editingGroup_, finalName);
}

void FilterEditSession::copyFrom(const model::FilterGroup& source) {
    // Copying before anything is overwritten means source may even be the editing tree.
    const auto copy = source.copy();
    editingGroup_->setCombination(copy->combination());
    editingGroup_->children() = std::move(copy->children());
    if (editingGroup_->children().empty()) {
        editingGroup_->children().push_back(makeEmptyCondition());
    }
}

} // namespace driftwell::presentation
