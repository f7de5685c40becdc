/*
 * Checks how a filter expression is cut up and how a record is judged by the parts, from tables of
 * inputs and expected results. An expression splits into alternatives at "||", an alternative
 * splits into tokens, and a token is tested against the fields of a record. The splitting tests
 * need text alone, while the matching test uses one record for all of its rows.
 */
#include "model/quick_filter_rules.h"

#include "model/log_entry.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

using Texts = std::vector<std::string>;

// Blanks around "||" stay in the pieces. An empty piece is kept at the front but not at the end,
// so "|| a" gives two pieces and "a ||" one; an empty expression still gives one empty piece.
TEST(QuickFilterRules, SplitOrGroups) {
    struct Case {
        const char* expression;
        Texts pieces;
    } cases[] = {
        {"a||b", {"a", "b"}},
        {"a || b", {"a ", " b"}},
        {"a ||", {"a "}},
        {"|| a", {"", " a"}},
        {"a || ", {"a ", " "}},
        {"||", {""}},
        {"", {""}},
        {"a|b", {"a|b"}},
        {"a|||b", {"a", "|b"}},
        {"(a || b)", {"(a || b)"}},
        {"(a || b) || c", {"(a || b) ", " c"}},
        {"(a || b", {"(a || b"}},
        // After an unmatched ")" nothing splits until a "(" brings the depth back to 0.
        {"a) || b", {"a) || b"}},
        {"a) ( || b", {"a) ( ", " b"}},
        {"((a)||b", {"((a)||b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitOrGroups(c.expression), c.pieces) << c.expression;
    }
}

// A "(" in the middle of a word moves to the front of the token, and its ")" ends the token:
// "x(a)y" gives "(xa)" and "y". An unclosed "(" is dropped but still keeps blanks from splitting.
TEST(QuickFilterRules, SplitAndTokens) {
    struct Case {
        const char* alternative;
        Texts tokens;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"a   b ", {"a", "b"}},
        {"a\tb", {"a\tb"}},
        {"\"a b\"", {"\"a", "b\""}},
        {"()", {"()"}},
        {"(a", {"a"}},
        {"(tag:foo bar", {"tag:foo bar"}},
        {"(a || b", {"a || b"}},
        {"a) b", {"a) b"}},
        {"a)(b) c", {"a)(b) c"}},
        {"abc(def)", {"(abcdef)"}},
        {"tag:(x)", {"(tag:x)"}},
        {"tag:(a||b)", {"(tag:a||b)"}},
        {"(tag:x || tag:y) level:E", {"(tag:x || tag:y)", "level:E"}},
        {"((a) b)", {"((a) b)"}},
        {"((a)", {"(a)"}},
        {"x(a)y", {"(xa)", "y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitAndTokens(c.alternative), c.tokens) << c.alternative;
    }
}

TEST(QuickFilterRules, MatchFieldAndTokens) {
    const LogEntryPtr e = LogEntry::entryFromLogcatLine(
        "01-02 03:04:05.678   123  4567 W ActivityManager: Caf\xC3\xA9 open");
    // The line has no bracketed app, so the app rows below depend on this call.
    e->setApp("com.Example");
    // A level matches when its letter occurs anywhere in the value, in either case; a pid must be
    // equal in full, while app, tag and message need only contain the value.
    struct Case {
        const char* prefix;
        const char* value;
        bool expected;
    } fields[] = {
        {"level:", "w", true},
        {"LEVEL:", "xyzw", true},
        {"level:", "W+", true},
        {"level:", "E,D", false},
        {"pid:", "123", true},
        {"pid:", "12", false},
        {"pid:", " 123", false},
        {"Tid:", "4567", true},
        {"app:", "EXAMPLE", true},
        {"tag:", "manager", true},
        {"message:", "CAF\xC3\x89", true},
        {"msg:", "open", true},
        {"msg:", "closed", false},
        {"foo:", "x", false},
    };
    for (const Case& c : fields) {
        EXPECT_EQ(matchField(c.prefix, c.value, *e), c.expected) << c.prefix << c.value;
    }
    struct TokenCase {
        const char* token;
        bool expected;
    } tokens[] = {
        {"", true},
        {"tag:", true},
        {"TAG:ACTIVITY", true},
        {"example", true}, // bare words search the app
        {"123", false},    // but not the pid
        {"w", false},      // nor the level
        {"(tag:x || open)", true},
        {"(tag:x || shut)", false},
        {"(", false},
        {"()", true},
    };
    for (const TokenCase& c : tokens) {
        EXPECT_EQ(evaluateToken(c.token, *e), c.expected) << c.token;
    }
    EXPECT_TRUE(evaluateAndGroup("", *e));
    EXPECT_TRUE(evaluateAndGroup("open  tag:act", *e));
    EXPECT_FALSE(evaluateAndGroup("open tag:win", *e));
}

} // namespace
} // namespace driftwell::model
