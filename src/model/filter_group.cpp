/*
 * Evaluates, prunes, copies, writes and reads a filter tree by recursion. The public entry points
 * start private depth-counting methods at level 1, and these call themselves on child groups with
 * depth + 1. Going through the public or virtual methods for a nested group would restart the
 * count and lift the nesting bound. Leaves are tested, copied and converted by their own node
 * type.
 */
#include "model/filter_group.h"
#include "model/filter_dictionary.h"

#include "model/filter_condition.h"
#include "model/filter_text.h"

#include <algorithm>

namespace driftwell::model {

FilterGroup::FilterGroup(std::string_view name, std::int64_t combination)
    : name_(validUtf8Text(name)), combination_(combination) {}

std::shared_ptr<FilterGroup> FilterGroup::groupWithName(std::string_view name) {
    return std::make_shared<FilterGroup>(name, kCombinationAnd);
}

std::shared_ptr<FilterGroup> FilterGroup::groupWithName(std::string_view name,
                                                        std::int64_t combination) {
    return std::make_shared<FilterGroup>(name, combination);
}

void FilterGroup::setName(std::string_view name) {
    name_ = validUtf8Text(name);
}

bool FilterGroup::matchesEntry(const LogEntry& entry) const {
    return matchesAt(entry, 1);
}

bool FilterGroup::matchesAt(const LogEntry& entry, int depth) const {
    const bool isAnd = combination_ == kCombinationAnd;
    // Tells an empty OR group from one whose children all failed: with only null children it stays
    // false and the group matches, with one failing child it becomes true and the group does not.
    bool tested = false;
    for (const FilterNodePtr& child : children_) {
        if (!child) {
            continue;
        }
        bool matches;
        if (const FilterGroup* group = child->asGroup()) {
            // At level 100 a group still tests its conditions but passes over its child groups
            // before tested is set, so they cannot sway the result.
            if (depth >= kMaxFilterGroupDepth) {
                continue;
            }
            matches = group->matchesAt(entry, depth + 1);
        } else {
            matches = child->matchesEntry(entry);
        }
        tested = true;
        // One comparison ends both kinds early: with AND, isAnd is true and a false result
        // differs; with OR, a true result does.
        if (matches != isAnd) {
            return matches; // AND: first failure; OR: first match
        }
    }
    // A group whose children were all absent is an empty group and matches every record.
    return isAnd || !tested;
}

void FilterGroup::removeEmptyConditions() {
    pruneAt(1);
}

void FilterGroup::pruneAt(int depth) {
    // Child groups are pruned before their emptiness is judged, so nested empties go in one pass:
    // a group holding only a group holding only a condition with value "" disappears whole. The
    // starting group stays, even when left empty. Nodes are shared, so other holders of a child
    // group see its list shrink.
    std::erase_if(children_, [&](const FilterNodePtr& child) {
        if (!child) {
            return true;
        }
        if (FilterCondition* condition = child->asCondition()) {
            return condition->value().empty();
        }
        if (FilterGroup* group = child->asGroup()) {
            if (depth >= kMaxFilterGroupDepth) {
                return true;
            }
            group->pruneAt(depth + 1);
            return group->children_.empty();
        }
        return false;
    });
}

std::shared_ptr<FilterGroup> FilterGroup::copy() const {
    return copyAt(1);
}

std::shared_ptr<FilterGroup> FilterGroup::copyAt(int depth) const {
    auto result = std::make_shared<FilterGroup>();
    result->name_ = name_;
    // The raw number is kept, so a combination of 5 survives a copy; written out it becomes "OR"
    // and reads back as 1.
    result->combination_ = combination_;
    result->children_.reserve(children_.size());
    for (const FilterNodePtr& child : children_) {
        if (!child) {
            continue;
        }
        if (const FilterGroup* group = child->asGroup()) {
            if (depth < kMaxFilterGroupDepth) {
                result->children_.push_back(group->copyAt(depth + 1));
            }
        } else if (auto childCopy = child->copyNode()) {
            result->children_.push_back(std::move(childCopy));
        }
    }
    return result;
}

nlohmann::json FilterGroup::toDictionary() const {
    return writeAt(1);
}

nlohmann::json FilterGroup::writeAt(int depth) const {
    nlohmann::json dict = nlohmann::json::object();
    dict["type"] = "group";
    // An empty name can be left out because reading turns a missing name into "" again.
    if (!name_.empty()) {
        dict["name"] = name_;
    }
    dict["combination"] = isOr() ? "OR" : "AND";
    nlohmann::json children = nlohmann::json::array();
    for (const FilterNodePtr& child : children_) {
        if (!child) {
            continue;
        }
        if (const FilterGroup* group = child->asGroup()) {
            if (depth < kMaxFilterGroupDepth) {
                children.push_back(group->writeAt(depth + 1));
            }
        } else if (const FilterCondition* condition = child->asCondition()) {
            children.push_back(condition->toDictionary());
        }
    }
    dict["children"] = std::move(children);
    return dict;
}

std::shared_ptr<FilterGroup> FilterGroup::groupFromDictionary(const nlohmann::json& dict) {
    return readAt(dict, 1);
}

std::shared_ptr<FilterGroup> FilterGroup::readAt(const nlohmann::json& dict, int depth) {
    auto group = std::make_shared<FilterGroup>();
    if (const std::string* name = dictionaryText(dict, "name")) {
        group->setName(*name);
    }
    const std::string* combination = dictionaryText(dict, "combination");
    group->combination_ = combination && *combination == "OR" ? kCombinationOr : kCombinationAnd;
    if (!dict.is_object()) {
        return group;
    }
    const auto children = dict.find("children");
    if (children == dict.end() || !children->is_array()) {
        return group;
    }
    for (const nlohmann::json& element : *children) {
        const std::string* type = dictionaryText(element, "type");
        if (!type) {
            continue;
        }
        // Conditions are taken at every level reached, while a group at level 100 drops its child
        // groups, which is where deeply nested input stops recursing.
        if (*type == "condition") {
            group->children_.push_back(FilterCondition::conditionFromDictionary(element));
        } else if (*type == "group" && depth < kMaxFilterGroupDepth) {
            group->children_.push_back(readAt(element, depth + 1));
        }
    }
    return group;
}

} // namespace driftwell::model
