/*
 * Tests one field of a log entry against one value, and turns such a condition into JSON and back.
 * The costly work happens when the value is set: prepareValue lower-cases it into a search needle
 * and also reads it as a level list or threshold. matchesEntry then only fetches the field and
 * compares. Text fields go to compareLowered, which has a shorter way for ASCII; the level field
 * goes to matchesLevel, which uses the prepared levels and not the operator. value_ and the
 * prepared members have to change together, so go through setValue.
 */
#include "model/filter_condition.h"
#include "model/filter_dictionary.h"

#include "base/text_case.h"
#include "base/utf8.h"
#include "model/filter_text.h"
#include "model/log_entry.h"

namespace driftwell::model {

namespace {

// The operator test on an entry value and a filter value that is already lower-cased.
// readable holds entryValue (or is empty) and may be read around it by the search.
bool compareLowered(std::string_view entryValue, bool entryIsAscii, const UnicodeNeedle& needle,
                    std::int64_t op, std::string_view readable) {
    const std::string_view lowered = needle.text();
    // An operator number outside the known range makes the condition pass, whatever the text.
    if (op < kOpContains || op > kOpNotEndsWith) {
        return true;
    }
    bool contains = false, equals = false, begins = false, ends = false;
    if (entryIsAscii) {
        switch (op) {
        case kOpContains:
        case kOpNotContains:
            contains = needle.foundInAscii(entryValue, readable);
            break;
        case kOpIs:
        case kOpIsNot:
            equals = asciiEqualsLowered(entryValue, lowered);
            break;
        case kOpBeginsWith:
        case kOpNotBeginsWith:
            begins = asciiBeginsWithLowered(entryValue, lowered);
            break;
        default:
            ends = asciiEndsWithLowered(entryValue, lowered);
            break;
        }
    } else if (op == kOpContains || op == kOpNotContains) {
        contains = needle.foundIn(entryValue, readable);
    } else {
        // Kept per thread so that its memory is reused. text points into it and is good only until
        // the next lowering on this thread.
        thread_local std::string loweredEntry;
        base::toLowerText(entryValue, loweredEntry);
        const std::string_view text = loweredEntry;
        contains = text.find(lowered) != std::string_view::npos;
        equals = text == lowered;
        begins = text.starts_with(lowered);
        ends = text.ends_with(lowered);
    }
    // A negated operator fills the same flag as its positive twin above and is turned round only
    // here.
    switch (op) {
    case kOpContains:
        return contains;
    case kOpNotContains:
        return !contains;
    case kOpIs:
        return equals;
    case kOpIsNot:
        return !equals;
    case kOpBeginsWith:
        return begins;
    case kOpEndsWith:
        return ends;
    case kOpNotBeginsWith:
        return !begins;
    default:
        return !ends;
    }
}

std::string upperLevel(std::string_view level) {
    if (base::isAscii(level)) {
        std::string out(level); // a level is one letter: no allocation
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
            }
        }
        return out;
    }
    return base::toUpperText(level);
}

} // namespace

// The position in this list is the operator's number for both saving and loading, so it has to
// stay in step with the kOp constants. Saved conditions hold the text: after a rewording, the old
// text would no longer be found and would load as contains.
const std::vector<std::string>& FilterOperatorNames() {
    static const std::vector<std::string> names = {"contains",        "not contains", "is",
                                                   "is not",          "begins with",  "ends with",
                                                   "not begins with", "not ends with"};
    return names;
}

FilterCondition::FilterCondition(std::string_view field, std::int64_t op, std::string_view value)
    : op_(op) {
    setField(field);
    setValue(value);
}

std::shared_ptr<FilterCondition> FilterCondition::conditionWithField(std::string_view field,
                                                                     std::int64_t op,
                                                                     std::string_view value) {
    return std::make_shared<FilterCondition>(field, op, value);
}

std::shared_ptr<FilterCondition> FilterCondition::conditionWithField(std::string_view field,
                                                                     std::string_view value) {
    return std::make_shared<FilterCondition>(field, kOpContains, value);
}

void FilterCondition::setField(std::string_view field) {
    field_ = validUtf8Text(field);
    // Runs parallel to kFieldNames: entry i is the kind for name i, so the order has to agree and
    // a name added there needs a kind here.
    static constexpr Field kinds[] = {Field::App,   Field::Tag, Field::Message,
                                      Field::Level, Field::Pid, Field::Tid};
    // Stays Other when no name is equal, case included.
    fieldKind_ = Field::Other;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (field_ == kFieldNames[i]) {
            fieldKind_ = kinds[i];
        }
    }
}

void FilterCondition::setValue(std::string_view value) {
    value_ = validUtf8Text(value);
    prepareValue();
}

void FilterCondition::prepareValue() {
    loweredValue_ = UnicodeNeedle(base::toLowerText(value_));
    const std::string upper = base::toUpperText(value_);
    levelPieces_.clear();
    // Threshold form: w+ becomes W+, the plus is cut off and W gives 3, so W, E and F pass. A base
    // that is not a known level gives -1, which every level reaches.
    levelAtLeast_ = !upper.empty() && upper.back() == '+';
    if (levelAtLeast_) {
        levelBasePriority_ = priorityForLevel(std::string_view(upper).substr(0, upper.size() - 1));
        return;
    }
    levelBasePriority_ = -1;
    std::string_view rest = upper;
    // List form: e,w gives the pieces E and W. When no comma is left, substr(0, npos) takes the
    // whole rest, so a value without commas makes one piece.
    while (true) {
        const std::size_t comma = rest.find(',');
        levelPieces_.emplace_back(trimFilterSpaces(rest.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
}

std::optional<std::string_view> FilterCondition::entryValueForField(const LogEntry& entry) const {
    switch (fieldKind_) {
    case Field::App:
        return entry.app();
    case Field::Tag:
        return entry.tag();
    case Field::Message:
        return entry.message();
    case Field::Level:
        return entry.level();
    case Field::Pid:
        return entry.pid();
    case Field::Tid:
        return entry.tid();
    case Field::Other:
        break;
    }
    return std::nullopt;
}

bool FilterCondition::matchesEntry(const LogEntry& entry) const {
    // An empty value sets no restriction, even with a negated operator.
    if (value_.empty()) {
        return true;
    }
    // An unknown field reads as empty text: contains x fails on it, while not contains x passes.
    const std::string_view entryValue = entryValueForField(entry).value_or(std::string_view());
    if (fieldKind_ == Field::Level) {
        return matchesLevel(entryValue);
    }
    // Fields from the line are ASCII when the line is; the app may have been set later.
    const bool ascii =
        (fieldKind_ != Field::App && entry.rawLineIsAscii()) || base::isAscii(entryValue);
    return compareLowered(entryValue, ascii, loweredValue_, op_, entry.rawLine());
}

bool FilterCondition::matchesLevel(std::string_view entryLevel) const {
    // The prepared pieces are upper case and priorityForLevel knows only capitals, so the entry's
    // level has to be raised too.
    const std::string level = upperLevel(entryLevel);
    if (levelAtLeast_) {
        return priorityForLevel(level) >= levelBasePriority_;
    }
    for (const std::string& piece : levelPieces_) {
        if (piece == level) {
            return true;
        }
    }
    return false;
}

bool FilterCondition::compareEntryValue(std::string_view entryValue, std::string_view filterValue,
                                        std::int64_t op) {
    // The needle is built on each call, which makes this dearer than matchesEntry with its
    // prepared one.
    const UnicodeNeedle lowered(base::toLowerText(filterValue));
    return compareLowered(entryValue, base::isAscii(entryValue), lowered, op, {});
}

int FilterCondition::priorityForLevel(std::string_view level) {
    // The -1 ranks below V, so a record of unknown level fails a threshold such as I+.
    if (level.size() != 1) {
        return -1;
    }
    switch (level[0]) {
    case 'V':
        return 0;
    case 'D':
        return 1;
    case 'I':
        return 2;
    case 'W':
        return 3;
    case 'E':
        return 4;
    case 'F':
        return 5;
    default:
        return -1;
    }
}

std::shared_ptr<FilterCondition> FilterCondition::copy() const {
    // The copy constructor takes the prepared members along, so the value is not prepared again.
    return std::make_shared<FilterCondition>(*this);
}

nlohmann::json FilterCondition::toDictionary() const {
    const auto& names = FilterOperatorNames();
    // Keeps the index inside the table: a number outside it is written as the first name,
    // contains.
    const bool known = op_ >= 0 && op_ < static_cast<std::int64_t>(names.size());
    return nlohmann::json{{"type", "condition"},
                          {"field", field_},
                          {"op", names[known ? static_cast<std::size_t>(op_) : 0]},
                          {"value", value_}};
}

std::shared_ptr<FilterCondition>
FilterCondition::conditionFromDictionary(const nlohmann::json& dict) {
    const std::string* field = dictionaryText(dict, "field");
    const std::string* value = dictionaryText(dict, "value");
    const std::string* opName = dictionaryText(dict, "op");
    std::int64_t op = kOpContains;
    if (opName) {
        const auto& names = FilterOperatorNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == *opName) {
                op = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    // Absent parts get defaults: tag as the field, contains as the operator, also when its text is
    // unknown, and an empty value, with which the condition passes for every entry.
    return conditionWithField(field ? std::string_view(*field) : std::string_view("tag"), op,
                              value ? std::string_view(*value) : std::string_view());
}

} // namespace driftwell::model
