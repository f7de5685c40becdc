/*
 * Builds starter rows and filters and changes the library list in place. Two kinds of index are in
 * use: the actual position in groups, and the visible position, which skips null entries and
 * reserved filters. The lookups translate between them, and the editing functions find their
 * filter through a lookup before they touch the list. With A, ~x, B in the list, B has actual
 * position 2 and visible position 1.
 */
#include "presentation/filter_library_edits.h"

#include "presentation/filter_naming.h"

#include <utility>

namespace driftwell::presentation {

std::shared_ptr<model::FilterCondition> makeEmptyCondition() {
    return model::FilterCondition::conditionWithField("tag", model::kOpContains, "");
}

std::shared_ptr<model::FilterGroup> makeNestedGroup() {
    auto group = model::FilterGroup::groupWithName("", model::kCombinationAnd);
    group->children().push_back(makeEmptyCondition());
    return group;
}

std::shared_ptr<model::FilterGroup> makeNewLibraryFilter() {
    auto group = model::FilterGroup::groupWithName("New Filter", model::kCombinationAnd);
    group->children().push_back(makeEmptyCondition());
    return group;
}

// Compares pointers, so two filters with equal names or contents are still told apart, and null
// entries never match.
std::int64_t positionOf(const model::FilterList& groups, const model::FilterGroup* filter) {
    if (filter == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].get() == filter) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

std::int64_t visiblePositionOf(const model::FilterList& groups, const model::FilterGroup* filter) {
    if (filter == nullptr) {
        return -1;
    }
    std::int64_t visible = 0;
    for (const auto& group : groups) {
        // The skip comes before the identity test, so a reserved filter gives -1 even when it is
        // in the list. visibleFilterCount and actualPositionOfVisible must apply the same rule, or
        // the indexes drift apart.
        if (!group || model::isReservedFilterName(group->name())) {
            continue;
        }
        if (group.get() == filter) {
            return visible;
        }
        ++visible;
    }
    return -1;
}

std::int64_t visibleFilterCount(const model::FilterList& groups) {
    std::int64_t count = 0;
    for (const auto& group : groups) {
        if (group && !model::isReservedFilterName(group->name())) {
            ++count;
        }
    }
    return count;
}

void storeFilterContent(model::FilterGroup& filter, const model::FilterGroup& content) {
    if (&filter == &content) {
        return;
    }
    // Moving the children out of a temporary copy leaves content untouched and shares no nodes
    // with it.
    const auto copy = content.copy();
    filter.setName(copy->name());
    filter.setCombination(copy->combination());
    filter.children() = std::move(copy->children());
}

bool removeFilter(model::FilterList& groups, const model::FilterGroup* filter) {
    const std::int64_t position = positionOf(groups, filter);
    if (position < 0) {
        return false;
    }
    // The list may hold the last reference, so the filter pointer can dangle after this.
    groups.erase(groups.begin() + position);
    return true;
}

std::shared_ptr<model::FilterGroup>
appendDuplicate(model::FilterList& groups, const std::shared_ptr<model::FilterGroup>& source) {
    if (!source || model::isReservedFilterName(source->name())) {
        return nullptr;
    }
    auto copy = source->copy();
    // The name is chosen while the copy is still outside groups, so only names already in the
    // library count as taken.
    copy->setName(duplicateFilterName(groups, source->name()));
    groups.push_back(copy);
    return copy;
}

namespace {

// The position in groups of the visible filter at visibleIndex, or -1.
std::int64_t actualPositionOfVisible(const model::FilterList& groups, std::int64_t visibleIndex) {
    // Stepping up from visible index 0 asks for -1 here, and stepping down from the last one runs
    // off the end of the loop; both give -1.
    if (visibleIndex < 0) {
        return -1;
    }
    std::int64_t visible = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] && !model::isReservedFilterName(groups[i]->name())) {
            if (visible == visibleIndex) {
                return static_cast<std::int64_t>(i);
            }
            ++visible;
        }
    }
    return -1;
}

} // namespace

bool exchangeWithVisibleNeighbour(model::FilterList& groups, std::int64_t visibleIndex,
                                  MoveDirection direction) {
    const std::int64_t neighbour =
        direction == MoveDirection::Up ? visibleIndex - 1 : visibleIndex + 1;
    // Both positions are found before anything moves. With A, ~x, B, moving visible 0 down swaps
    // actual 0 and 2 and gives B, ~x, A.
    const std::int64_t from = actualPositionOfVisible(groups, visibleIndex);
    const std::int64_t to = actualPositionOfVisible(groups, neighbour);
    if (from < 0 || to < 0) {
        return false;
    }
    std::swap(groups[static_cast<std::size_t>(from)], groups[static_cast<std::size_t>(to)]);
    return true;
}

std::shared_ptr<model::FilterGroup> ensureExclusionFilter(model::FilterList& groups,
                                                          bool* created) {
    if (created) {
        *created = false;
    }
    if (auto existing = model::exclusionFilterGroup(groups)) {
        return existing;
    }
    auto exclusion =
        model::FilterGroup::groupWithName(model::kExclusionFilterName, model::kCombinationOr);
    exclusion->children().push_back(
        model::FilterCondition::conditionWithField("pid", model::kOpIs, "0"));
    groups.push_back(exclusion);
    if (created) {
        *created = true;
    }
    // The returned object is the one in the list, so changes made through it change the library
    // directly.
    return exclusion;
}

} // namespace driftwell::presentation
