/*
 * Tests a log entry against one condition, made of a field, an operator and a value, and converts
 * such conditions to and from JSON. Text comparison ignores case, and an empty value matches
 * before field or operator matter. Level conditions follow separate rules, with lists and "or
 * higher" values, and disregard the operator. Most tests run a table of cases through one loop;
 * the comparison table goes through both the static function and a condition object, which must
 * agree. The rest cover edits after construction, copies, and the defaults used when stored data
 * is incomplete or of the wrong kind.
 */
#include "model/filter_condition.h"

#include "model/log_entry.h"
#include "support/records.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <string>

namespace driftwell::model {
namespace {

// A record parsed from a threadtime line; app as the process map would set it.
using support::makeRecord;

TEST(FilterCondition, OperatorAndFieldLists) {
    const std::vector<std::string> names = {"contains",        "not contains", "is",
                                            "is not",          "begins with",  "ends with",
                                            "not begins with", "not ends with"};
    // A name's position is its operator number, and the dictionary test below looks names up that
    // way. Reordering the list would therefore change which text stands for which number.
    EXPECT_EQ(FilterOperatorNames(), names);
    EXPECT_EQ(kFieldNames[0], "app");
    EXPECT_EQ(kFieldNames[5], "tid");
    // Without an operator argument the condition falls back to "contains".
    EXPECT_EQ(FilterCondition::conditionWithField("tag", "x")->op(), kOpContains);
}

TEST(FilterCondition, CompareEntryValue) {
    // Some byte strings are split in two because a hex escape takes in every hex digit that
    // follows it: written in one piece, the "e" of "ey" would become part of the escape before it.
    struct Case {
        const char* entry;
        const char* filter;
        std::int64_t op;
        bool expected;
    } cases[] = {
        {"Hello World", "WORLD", kOpContains, true},
        {"Hello World", "planet", kOpContains, false},
        {"Hello World", "world", kOpNotContains, false},
        {"Hello World", "planet", kOpNotContains, true},
        {"MyTag", "mytag", kOpIs, true},
        {"MyTag", "mytag ", kOpIs, false}, // never trimmed
        {"123", "0123", kOpIs, false},
        {"MyTag", "MYTAG", kOpIsNot, false},
        {"MyTag", "other", kOpIsNot, true},
        {"ActivityManager", "ACTIVITY", kOpBeginsWith, true},
        {"ActivityManager", "manager", kOpBeginsWith, false},
        {"ActivityManager", "MANAGER", kOpEndsWith, true},
        {"ActivityManager", "activity", kOpEndsWith, false},
        {"ActivityManager", "activity", kOpNotBeginsWith, false},
        {"ActivityManager", "window", kOpNotBeginsWith, true},
        {"ActivityManager", "manager", kOpNotEndsWith, false},
        {"ActivityManager", "service", kOpNotEndsWith, true},
        {"short", "longer than the value", kOpEndsWith, false},
        // Outside the table every record matches.
        {"anything", "zzz", 8, true},
        {"anything", "zzz", -1, true},
        {"anything", "zzz", INT64_MAX, true},
        // Full Unicode case mapping on both sides.
        {"\xC3\x84RGER im B\xC3\xBCro", "\xC3\xA4rger", kOpContains, true}, // ÄRGER / ärger
        {"\xC3\xA4rger", "\xC3\x84RGER", kOpIs, true},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86", kOpBeginsWith,
         true}, // ΣΟΦΙΑ / σοφ
        {"ascii only", "\xC3\xA9", kOpContains, false},
        {"caf\xC3\xA9", "CAF\xC3\x89", kOpIs, true},
        // The Kelvin sign lower-cases to an ASCII k.
        {"\xE2\x84\xAA"
         "ey",
         "KEY", kOpIs, true},
        {"Key",
         "\xE2\x84\xAA"
         "EY",
         kOpIs, true},
    };
    // The four "not" operators give the opposite of their plain forms. A filter longer than the
    // entry, as in the "ends with" row, is simply no match.
    for (const Case& c : cases) {
        EXPECT_EQ(FilterCondition::compareEntryValue(c.entry, c.filter, c.op), c.expected)
            << c.entry << " / " << c.filter << " / " << c.op;
        // matchesEntry prepares the value once; it must agree.
        const auto e = makeRecord("I", "T", c.entry);
        // The entry text is stored as the message, a field compared as plain text. No row has an
        // empty filter, since a condition then matches everything; the next test covers that.
        EXPECT_EQ(FilterCondition::conditionWithField("message", c.op, c.filter)->matchesEntry(*e),
                  c.expected)
            << c.entry << " / " << c.filter << " / " << c.op;
    }
}

TEST(FilterCondition, EmptyValueMatchesEveryRecordWhateverFieldAndOperator) {
    const auto e = makeRecord("E", "Tag", "message");
    // Runs from one below the operator table to one above it, so valid and invalid operators are
    // both covered.
    for (std::int64_t op = -1; op <= 8; ++op) {
        // "level" shows that the empty value is handled before the level rules. Under those rules
        // an empty piece matches only the empty level, and this record has level E.
        for (const char* field : {"tag", "level", "pid", "nonsense"}) {
            EXPECT_TRUE(FilterCondition::conditionWithField(field, op, "")->matchesEntry(*e))
                << field << " " << op;
        }
    }
    // A value of spaces is not empty.
    EXPECT_FALSE(FilterCondition::conditionWithField("tag", kOpIs, " ")->matchesEntry(*e));
}

TEST(FilterCondition, MatchesEachField) {
    // The tid 5678 expected below is not passed here; it comes from makeRecord itself.
    const auto e = makeRecord("W", "ActivityManager", "Start proc 123", "4321", "system_server");
    // Process and thread ids are compared as text, not as numbers: "32" is contained in "4321",
    // while "432" is not equal to it.
    struct Case {
        const char* field;
        std::int64_t op;
        const char* value;
        bool expected;
    } cases[] = {
        {"app", kOpContains, "SYSTEM", true},
        {"app", kOpIs, "system", false},
        {"tag", kOpIs, "activitymanager", true},
        {"message", kOpContains, "proc 12", true},
        {"pid", kOpIs, "4321", true},
        {"pid", kOpIs, "432", false},
        {"pid", kOpContains, "32", true},
        {"tid", kOpIs, "5678", true},
        {"level", kOpIs, "W", true},
        // Field names are exact: anything else reads as the empty text.
        {"Tag", kOpIs, "activitymanager", false},
        {"foo", kOpIs, "x", false},
        {"foo", kOpNotContains, "x", true},
        {"", kOpIsNot, "x", true},
    };
    // Since an unknown field reads as empty text, the plain operators fail on it and the negated
    // ones succeed, as the two "foo" rows show.
    for (const Case& c : cases) {
        EXPECT_EQ(FilterCondition::conditionWithField(c.field, c.op, c.value)->matchesEntry(*e),
                  c.expected)
            << c.field << " " << c.op << " " << c.value;
    }
    EXPECT_EQ(FilterCondition::conditionWithField("app", "x")->entryValueForField(*e),
              "system_server");
    // Here an unknown field is told apart from an empty one by returning no value. Only matching
    // treats the two alike.
    EXPECT_EQ(FilterCondition::conditionWithField("TID", "x")->entryValueForField(*e),
              std::nullopt);
}

TEST(FilterCondition, NonAsciiAppOnAsciiLine) {
    // The log line is pure ASCII and only the app name is not, so knowing that the line is ASCII
    // must not decide how the app is compared.
    const auto e = makeRecord("I", "Tag", "plain ascii", "1", "Caf\xC3\xA9");
    EXPECT_TRUE(FilterCondition::conditionWithField("app", kOpIs, "CAF\xC3\x89")->matchesEntry(*e));
    EXPECT_TRUE(
        FilterCondition::conditionWithField("app", kOpEndsWith, "\xC3\xA9")->matchesEntry(*e));
}

TEST(FilterCondition, PriorityForLevel) {
    // The numbers rise with severity, which lets "or higher" be a plain comparison. The lookup
    // takes exactly one upper-case letter: it does not fold case, trim or read a prefix, and
    // anything else gives -1.
    struct Case {
        const char* level;
        int priority;
    } cases[] = {{"V", 0}, {"D", 1},  {"I", 2},  {"W", 3},   {"E", 4},  {"F", 5},
                 {"", -1}, {"w", -1}, {"X", -1}, {"WW", -1}, {"W ", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(FilterCondition::priorityForLevel(c.level), c.priority) << c.level;
    }
}

TEST(FilterCondition, LevelTest) {
    // "W+" has base W with priority 3, so W (3), E (4) and F (5) match. "+" has an empty base with
    // priority -1, which even the empty level reaches. Without a plus the value is split at
    // commas, and each piece is trimmed and compared without regard to case, so " w , e " matches
    // W and E.
    struct Case {
        const char* value;
        const char* matching; // levels among "", V, D, I, W, E, F that match, as a string
    } cases[] = {
        {"W+", "WEF"},
        {"w+", "WEF"},
        {"V+", "VDIWEF"},
        {"F+", "F"},
        // A base that is no level letter has priority -1: every record, the empty level too.
        {"+", "_VDIWEF"},
        {"X+", "_VDIWEF"},
        {"W +", "_VDIWEF"},
        {"W", "W"},
        {"WE", ""},
        {"W,E", "WE"},
        {" w , e ", "WE"},
        {"\tW\xC2\xA0,\xE3\x80\x80"
         "e",
         "WE"},
        {"W,", "_W"}, // the empty piece matches the empty level
        {",", "_"},
        {"\nW", ""}, // line breaks are not trimmed
        {"x", ""},
    };
    const char* levels[] = {"", "V", "D", "I", "W", "E", "F"};
    for (const Case& c : cases) {
        const auto condition = FilterCondition::conditionWithField("level", kOpContains, c.value);
        for (const char* level : levels) {
            // The empty level is looked up as an underscore, because searching a string for empty
            // text always succeeds and would make every row expect a match.
            const std::string key = *level ? level : "_";
            const bool expected = std::string(c.matching).find(key) != std::string::npos;
            EXPECT_EQ(condition->matchesLevel(level), expected) << c.value << " on " << key;
        }
    }
    // Matching a record: the operator is ignored for level conditions, and a record that did
    // not parse has the empty level.
    const auto w = makeRecord("W", "T", "m");
    const auto d = makeRecord("D", "T", "m");
    const auto unparsed = LogEntry::entryFromLogcatLine("not a logcat line");
    // Were the operator used, "not contains" would change these results. Only "w+" counts: W
    // reaches priority 3, while D (1) and the empty level (-1) do not.
    const auto plus = FilterCondition::conditionWithField("level", kOpNotContains, "w+");
    EXPECT_TRUE(plus->matchesEntry(*w));
    EXPECT_FALSE(plus->matchesEntry(*d));
    EXPECT_FALSE(plus->matchesEntry(*unparsed));
    EXPECT_TRUE(FilterCondition::conditionWithField("level", kOpIs, "+")->matchesEntry(*unparsed));
    // The comma leaves an empty second piece, and that piece equals the empty level of the
    // unparsed record.
    EXPECT_TRUE(FilterCondition::conditionWithField("level", kOpIs, "E,")->matchesEntry(*unparsed));
    // Lower-case record levels are upper-cased before the test.
    EXPECT_TRUE(FilterCondition::conditionWithField("level", kOpIs, "W")->matchesLevel("w"));
}

TEST(FilterCondition, ChangingTheValueChangesTheMatch) {
    const auto e = makeRecord("E", "Tag", "Timeout waiting");
    const auto condition = FilterCondition::conditionWithField("message", kOpContains, "crash");
    EXPECT_FALSE(condition->matchesEntry(*e));
    // The condition has already matched once with "crash", so whatever was prepared from the old
    // value must be replaced when the value is set.
    condition->setValue("TIMEOUT");
    EXPECT_TRUE(condition->matchesEntry(*e));
    // The switch to the level rules has to take effect on an existing condition too. The value is
    // still "TIMEOUT" until the next line changes it.
    condition->setField("level");
    condition->setValue("e");
    EXPECT_TRUE(condition->matchesEntry(*e));
    condition->setValue("w+");
    EXPECT_TRUE(condition->matchesEntry(*e));
    // The record's level E has priority 4: enough for "w+" (3) but not for "f+" (5).
    condition->setValue("f+");
    EXPECT_FALSE(condition->matchesEntry(*e));
}

TEST(FilterCondition, CopyIsIndependent) {
    const auto source = FilterCondition::conditionWithField("tag", kOpIs, "a");
    const auto copy = source->copy();
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->field(), "tag");
    EXPECT_EQ(copy->op(), kOpIs);
    EXPECT_EQ(copy->value(), "a");
    // Each member is changed on the copy and then read back from the source, so sharing any one of
    // them would be noticed.
    copy->setValue("b");
    copy->setField("pid");
    copy->setOp(kOpEndsWith);
    EXPECT_EQ(source->value(), "a");
    EXPECT_EQ(source->field(), "tag");
    EXPECT_EQ(source->op(), kOpIs);
    // Matching is checked as well as the members, so a prepared form of the value must not be
    // shared with the copy either.
    EXPECT_TRUE(source->matchesEntry(*makeRecord("I", "A", "m")));
}

TEST(FilterCondition, DictionaryForm) {
    for (std::int64_t op = 0; op < 8; ++op) {
        const auto c = FilterCondition::conditionWithField("pid", op, "12");
        const nlohmann::json d = c->toDictionary();
        EXPECT_EQ(d, (nlohmann::json{{"type", "condition"},
                                     {"field", "pid"},
                                     {"op", FilterOperatorNames()[static_cast<std::size_t>(op)]},
                                     {"value", "12"}}));
        // The dictionary is written out as text and parsed again, so the test covers what survives
        // storage and not just the object in memory.
        const auto back = FilterCondition::conditionFromDictionary(nlohmann::json::parse(d.dump()));
        EXPECT_EQ(back->field(), "pid");
        EXPECT_EQ(back->op(), op);
        EXPECT_EQ(back->value(), "12");
    }
    // An operator outside the table matches every record in memory, but it is written as
    // "contains". Once read back, the condition really compares its value.
    for (std::int64_t op : {std::int64_t{8}, std::int64_t{-1}}) {
        const auto d = FilterCondition::conditionWithField("tag", op, "x")->toDictionary();
        EXPECT_EQ(d["op"], "contains");
        EXPECT_EQ(FilterCondition::conditionFromDictionary(d)->op(), kOpContains);
    }
}

TEST(FilterCondition, ReadingUsesDefaultsForMissingUnknownAndWrongKinds) {
    // Each member falls back on its own: in the row with "op":true the field and value are kept
    // and only the operator takes its default. The "type" member is not checked, so a dictionary
    // marked "group" is still read as a condition.
    struct Case {
        const char* json;
        const char* field;
        std::int64_t op;
        const char* value;
    } cases[] = {
        {R"({})", "tag", kOpContains, ""},
        {R"({"type":"group","field":"app","op":"ends with","value":"v"})", "app", kOpEndsWith, "v"},
        {R"({"op":"IS","value":"x"})", "tag", kOpContains, "x"}, // names compare exactly
        {R"({"op":"is not"})", "tag", kOpIsNot, ""},
        {R"({"op":"equals"})", "tag", kOpContains, ""},
        // A member of the wrong kind reads as missing.
        {R"({"field":5,"op":2,"value":7})", "tag", kOpContains, ""},
        {R"({"field":null,"op":["is"],"value":{"a":1}})", "tag", kOpContains, ""},
        {R"({"field":"message","op":true,"value":"ok"})", "message", kOpContains, "ok"},
        // Not a dictionary at all.
        {R"([1,2])", "tag", kOpContains, ""},
        {R"("text")", "tag", kOpContains, ""},
    };
    for (const Case& c : cases) {
        const auto condition =
            FilterCondition::conditionFromDictionary(nlohmann::json::parse(c.json));
        // Even an array or a bare string must give a condition, never null. The check stops the
        // test here because the lines below dereference the pointer.
        ASSERT_TRUE(condition);
        EXPECT_EQ(condition->field(), c.field) << c.json;
        EXPECT_EQ(condition->op(), c.op) << c.json;
        EXPECT_EQ(condition->value(), c.value) << c.json;
    }
}

TEST(FilterCondition, InvalidUtf8IsDroppedSoWritingNeverFails) {
    // 0xFF is never valid in UTF-8, and 0xC3 needs a continuation byte, which "a" is not. Only the
    // bad bytes go and the letters around them stay. The JSON library's dump() throws on invalid
    // UTF-8 by default, so they must be gone before writing.
    const auto c = FilterCondition::conditionWithField("ta\xFFg", kOpIs,
                                                       "v\xC3"
                                                       "al");
    EXPECT_EQ(c->field(), "tag");
    EXPECT_EQ(c->value(), "val");
    EXPECT_NO_THROW(c->toDictionary().dump());
}

} // namespace
} // namespace driftwell::model
