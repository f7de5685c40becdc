#pragma once
// Small filter libraries for tests, written as names, and the names of a library back.

#include "model/filter_condition.h"
#include "model/filter_group.h"
#include "model/filter_list.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::support {

// A filter named name with one condition: tag is name.
inline std::shared_ptr<model::FilterGroup> namedFilter(std::string_view name) {
    auto group = model::FilterGroup::groupWithName(name);
    group->children().push_back(
        model::FilterCondition::conditionWithField("tag", model::kOpIs, name));
    return group;
}

inline model::FilterList libraryOf(std::initializer_list<std::string_view> names) {
    model::FilterList groups;
    for (const std::string_view name : names) {
        groups.push_back(namedFilter(name));
    }
    return groups;
}

inline std::vector<std::string> namesOf(const model::FilterList& groups) {
    std::vector<std::string> names;
    for (const auto& group : groups) {
        names.push_back(group ? group->name() : "<null>");
    }
    return names;
}

} // namespace driftwell::support
