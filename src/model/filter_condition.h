#pragma once
// One leaf of a saved filter: a record field, an operator and a value, compared without
// regard to letter case (levels by their own rules).

#include "model/filter_node.h"
#include "model/filter_text.h"
#include "model/unicode_needle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

// Operator numbers as stored in FilterCondition::op. Any other number matches every record.
inline constexpr std::int64_t kOpContains = 0;
inline constexpr std::int64_t kOpNotContains = 1;
inline constexpr std::int64_t kOpIs = 2;
inline constexpr std::int64_t kOpIsNot = 3;
inline constexpr std::int64_t kOpBeginsWith = 4;
inline constexpr std::int64_t kOpEndsWith = 5;
inline constexpr std::int64_t kOpNotBeginsWith = 6;
inline constexpr std::int64_t kOpNotEndsWith = 7;

// The operator names; a name's position is its operator number.
const std::vector<std::string>& FilterOperatorNames();

// The record fields a condition can test, in the order the editors offer them.
inline constexpr std::array<std::string_view, 6> kFieldNames = {"app",   "tag", "message",
                                                                "level", "pid", "tid"};

class FilterCondition final : public FilterNode {
public:
    FilterCondition() = default;
    FilterCondition(std::string_view field, std::int64_t op, std::string_view value);

    static std::shared_ptr<FilterCondition>
    conditionWithField(std::string_view field, std::int64_t op, std::string_view value);
    // A "contains" condition.
    static std::shared_ptr<FilterCondition> conditionWithField(std::string_view field,
                                                               std::string_view value);

    // Reads the dictionary form: a missing or non-text "field" gives "tag", "value" gives "",
    // "op" gives "contains"; an unknown operator name gives "contains". Never fails.
    static std::shared_ptr<FilterCondition> conditionFromDictionary(const nlohmann::json& dict);

    const std::string& field() const { return field_; }
    std::int64_t op() const { return op_; }
    const std::string& value() const { return value_; }
    // Texts are stored as valid UTF-8; invalid bytes are dropped.
    void setField(std::string_view field);
    void setOp(std::int64_t op) { op_ = op; }
    void setValue(std::string_view value);

    // An empty value matches every record; a "level" condition uses matchesLevel and ignores
    // the operator; every other field compares with compareEntryValue.
    bool matchesEntry(const LogEntry& entry) const override;

    // The record's value of this condition's field, or none for an unknown field name.
    std::optional<std::string_view> entryValueForField(const LogEntry& entry) const;

    // The level test of this condition's value: "W+" is W and above, otherwise a list of
    // levels separated by ",", each piece trimmed of blank space. Case-insensitive.
    bool matchesLevel(std::string_view entryLevel) const;

    // The operator test on both texts lower-cased (full Unicode, root locale).
    static bool compareEntryValue(std::string_view entryValue, std::string_view filterValue,
                                  std::int64_t op);

    // "V" 0, "D" 1, "I" 2, "W" 3, "E" 4, "F" 5; anything else -1. Exact comparison.
    static int priorityForLevel(std::string_view level);

    std::shared_ptr<FilterCondition> copy() const;
    std::shared_ptr<FilterNode> copyNode() const override { return copy(); }
    nlohmann::json toDictionary() const override;

    const FilterCondition* asCondition() const override { return this; }
    FilterCondition* asCondition() override { return this; }

private:
    enum class Field : std::uint8_t { App, Tag, Message, Level, Pid, Tid, Other };

    void prepareValue();

    std::string field_;
    Field fieldKind_ = Field::Other;
    std::int64_t op_ = kOpContains;
    std::string value_;

    // Derived from value_ once per change, so that matching does no case mapping of it.
    UnicodeNeedle loweredValue_;
    bool levelAtLeast_ = false;            // value ends with "+"
    int levelBasePriority_ = -1;           // priority of the text before the "+"
    std::vector<std::string> levelPieces_; // upper-cased, trimmed pieces between ","
};

} // namespace driftwell::model
