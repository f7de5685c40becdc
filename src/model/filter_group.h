#pragma once
// An inner node of a saved filter, or a whole filter when it is at the top: children combined
// with AND (combination 0) or OR (any other combination).
//
// Nesting is bounded: a group nested deeper than kMaxFilterGroupDepth levels (the group an
// operation starts from counting as level 1) is treated as absent by every operation. Reading
// skips it like an unknown element; matching, copying and writing ignore it; pruning removes
// it. Filter files come from outside, and this keeps every walk of a tree off deep recursion.

#include "model/filter_node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

inline constexpr std::int64_t kCombinationAnd = 0;
inline constexpr std::int64_t kCombinationOr = 1;

inline constexpr int kMaxFilterGroupDepth = 100;

class FilterGroup final : public FilterNode {
public:
    FilterGroup() = default;
    explicit FilterGroup(std::string_view name, std::int64_t combination = kCombinationAnd);

    static std::shared_ptr<FilterGroup> groupWithName(std::string_view name);
    static std::shared_ptr<FilterGroup> groupWithName(std::string_view name,
                                                      std::int64_t combination);

    // Reads the dictionary form. Missing or non-text "name" gives "", "combination" gives AND
    // (only the exact text "OR" gives OR); children of "type" "condition" and "group" are read
    // in order, anything else is skipped. Always gives a group, never fails.
    static std::shared_ptr<FilterGroup> groupFromDictionary(const nlohmann::json& dict);

    const std::string& name() const { return name_; }
    void setName(std::string_view name); // stored as valid UTF-8
    std::int64_t combination() const { return combination_; }
    void setCombination(std::int64_t combination) { combination_ = combination; }
    bool isOr() const { return combination_ != kCombinationAnd; }

    // The group owns its children list; null entries are ignored by every operation.
    std::vector<FilterNodePtr>& children() { return children_; }
    const std::vector<FilterNodePtr>& children() const { return children_; }

    // No children: matches every record. AND stops at the first child that fails, OR at the
    // first that matches.
    bool matchesEntry(const LogEntry& entry) const override;

    // Removes conditions with an empty value and groups left empty after pruning them, in
    // place; survivors keep their order.
    void removeEmptyConditions();

    std::shared_ptr<FilterGroup> copy() const;
    std::shared_ptr<FilterNode> copyNode() const override { return copy(); }
    nlohmann::json toDictionary() const override;

    const FilterGroup* asGroup() const override { return this; }
    FilterGroup* asGroup() override { return this; }

private:
    static std::shared_ptr<FilterGroup> readAt(const nlohmann::json& dict, int depth);
    bool matchesAt(const LogEntry& entry, int depth) const;
    void pruneAt(int depth);
    std::shared_ptr<FilterGroup> copyAt(int depth) const;
    nlohmann::json writeAt(int depth) const;

    std::string name_;
    std::int64_t combination_ = kCombinationAnd;
    std::vector<FilterNodePtr> children_;
};

} // namespace driftwell::model
