#pragma once
// A node of a saved filter tree: a condition (leaf) or a group. Editors hold nodes by identity
// through shared pointers.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace driftwell::model {

class FilterCondition;
class FilterGroup;
class LogEntry;

class FilterNode {
public:
    virtual ~FilterNode() = default;

    virtual bool matchesEntry(const LogEntry& entry) const = 0;
    // A deep copy that shares no node with this one.
    virtual std::shared_ptr<FilterNode> copyNode() const = 0;
    // The dictionary (JSON) form written to filter files.
    virtual nlohmann::json toDictionary() const = 0;

    // This node as a condition or a group, or null when it is the other kind.
    virtual const FilterCondition* asCondition() const { return nullptr; }
    virtual FilterCondition* asCondition() { return nullptr; }
    virtual const FilterGroup* asGroup() const { return nullptr; }
    virtual FilterGroup* asGroup() { return nullptr; }

protected:
    FilterNode() = default;
    FilterNode(const FilterNode&) = default;
    FilterNode& operator=(const FilterNode&) = default;
};

using FilterNodePtr = std::shared_ptr<FilterNode>;

} // namespace driftwell::model
