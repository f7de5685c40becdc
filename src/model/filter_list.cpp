/*
 * Walks the filter library front to back, passing over null entries; returned groups are shared
 * with the list, so editing one edits the library.
 */
#include "model/filter_list.h"

namespace driftwell::model {

FilterList visibleFilterGroups(const FilterList& groups) {
    FilterList visible;
    for (const auto& group : groups) {
        if (group && !isReservedFilterName(group->name())) {
            visible.push_back(group);
        }
    }
    return visible;
}

std::shared_ptr<FilterGroup> visibleFilterGroupAt(const FilterList& groups, std::int64_t index) {
    if (index < 0) {
        return nullptr;
    }
    for (const auto& group : groups) {
        // The index drops only on visible groups because && tests it last: for "a", "~x", "b" and
        // index 1, "a" lowers it to 0 and "b" is returned.
        if (group && !isReservedFilterName(group->name()) && index-- == 0) {
            return group;
        }
    }
    return nullptr;
}

std::shared_ptr<FilterGroup> exclusionFilterGroup(const FilterList& groups) {
    for (const auto& group : groups) {
        if (group && group->name() == kExclusionFilterName) {
            return group;
        }
    }
    return nullptr;
}

} // namespace driftwell::model
