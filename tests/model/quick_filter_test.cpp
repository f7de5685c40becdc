/*
 * Holds two ways of answering the same filter expression to one result: evaluateGlobalFilter,
 * which is handed the text anew for each record, and QuickFilter, which is built from the text
 * once and then asked about many records. A hand-written table fixes the meaning of the language,
 * and generated expressions then compare the two forms where no expected answer is written down.
 * The shortcuts that QuickFilter offers, matchesEverything and levelCanMatch, are held to the full
 * answer as well. The last part covers deep nesting, where both forms must stop descending at the
 * same depth.
 */
#include "model/quick_filter.h"

#include "model/log_entry.h"
#include "model/quick_filter_rules.h"
#include "support/records.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace driftwell::model {
namespace {

// A parsed record; an empty level gives a line that does not parse, holding message only.
using support::makeRecord;

// Both forms must give the expected result.
void expectBoth(const std::string& expression, const LogEntry& e, bool expected) {
    EXPECT_EQ(evaluateGlobalFilter(expression, e), expected)
        << "rules: '" << expression << "' on " << e.rawLine();
    // Two EXPECT checks rather than ASSERT, so a failure of one form does not hide the result of
    // the other.
    EXPECT_EQ(QuickFilter(expression).matches(e), expected)
        << "compiled: '" << expression << "' on " << e.rawLine();
}

// Conditions side by side must all hold, and "||" separates alternatives only where it stands
// apart: "a|b" is one word. A trailing space matters, since "a || " gains an empty alternative
// that accepts every record, while "a ||" still needs an "a". Level letters form a set, so
// "level:W+" accepts W but not E, and a condition with no value, such as "tag:", asks for nothing.
// A bare number is not compared with the pid.
TEST(QuickFilter, EdgeCases) {
    // Parentheses group only when they are balanced. An opening one that is never closed is
    // dropped and the rest becomes a single condition, so "(tag:foo bar" looks for "foo bar" in
    // the tag, and "(a || b" looks for that text with its bars. A stray closing one stays part of
    // its word, as in "a) b". Balanced ones inside a word vanish, so "abc(def)" finds "abcdef".
    struct Case {
        const char* expression;
        const char* level;
        const char* tag;
        const char* message;
        const char* pid;
        bool expected;
    } cases[] = {
        {"", "E", "T", "m", "1", true},
        {"   ", "E", "T", "m", "1", true},
        {"\t \xC2\xA0", "E", "T", "m", "1", true},
        {"tag:", "E", "T", "m", "1", true},
        {"TAG:Foo", "I", "MyFOO", "m", "1", true},
        {"TAG:Foo", "I", "bar", "m", "1", false},
        {"level:EW", "E", "T", "m", "1", true},
        {"level:EW", "W", "T", "m", "1", true},
        {"level:EW", "D", "T", "m", "1", false},
        {"level:EW", "", "", "not parsed", "", false},
        {"level:ew", "E", "T", "m", "1", true},
        {"level:W+", "W", "T", "m", "1", true},
        {"level:W+", "E", "T", "m", "1", false},
        {"level:W,E", "E", "T", "m", "1", true},
        {"level:x", "E", "T", "m", "1", false},
        {"level:", "D", "T", "m", "1", true},
        {"level:\xC4\xB1", "I", "T", "m", "1", true}, // dotless i upper-cases to I
        {"pid:123", "I", "T", "m", "123", true},
        {"pid:123", "I", "T", "m", "1234", false},
        {"PID:123", "I", "T", "m", "123", true},
        {"123", "I", "T", "has 123 inside", "9", true},
        {"123", "I", "T", "m", "123", false},
        {"a b", "I", "T", "a and b", "1", true},
        {"a b", "I", "T", "only a", "1", false},
        {"a || b", "I", "T", "just b", "1", true},
        {"a || b", "I", "T", "none", "1", false},
        {"a|b", "I", "T", "x a|b y", "1", true},
        {"a|b", "I", "T", "a b", "1", false},
        {"a ||", "I", "T", "zzz", "1", false},
        {"a ||", "I", "T", "a", "1", true},
        {"|| a", "I", "T", "zzz", "1", true},
        {"a || ", "I", "T", "zzz", "1", true},
        {"(tag:x || tag:y) level:E", "E", "xx", "m", "1", true},
        {"(tag:x || tag:y) level:E", "E", "y", "m", "1", true},
        {"(tag:x || tag:y) level:E", "W", "x", "m", "1", false},
        {"(tag:x || tag:y) level:E", "E", "z", "m", "1", false},
        {"()", "I", "T", "m", "1", true},
        {"(a", "I", "T", "a", "1", true},
        {"(a", "I", "T", "(", "1", false},
        {"(tag:foo bar", "I", "my foo bar", "m", "1", true},
        {"(tag:foo bar", "I", "foo", "bar", "1", false},
        {"(a || b", "I", "T", "a || b", "1", true},
        {"(a || b", "I", "T", "a", "1", false},
        {"a) b", "I", "T", "xa) by", "1", true},
        {"a) b", "I", "T", "a b", "1", false},
        {"a)", "I", "T", "a)", "1", true},
        {"tag:(x)", "I", "x", "m", "1", true},
        {"tag:(x)", "I", "T", "x", "1", false},
        {"tag:(a||b)", "I", "a", "m", "1", true},
        {"tag:(a||b)", "I", "T", "b", "1", true},
        {"tag:(a||b)", "I", "c", "c", "1", false},
        {"abc(def)", "I", "T", "abcdef", "1", true},
        {"abc(def)", "I", "T", "abc def", "1", false},
        {"foo:bar", "I", "T", "foo:bar", "1", true},
        {"foo:bar", "I", "foo", "bar", "1", false},
        {"-tag:x", "I", "T", "-tag:x", "1", true},
        {"-tag:x", "I", "x", "m", "1", false},
        {"a\tb", "I", "T", "a b", "1", false},
        {"a\tb", "I", "T", "a\tb", "1", true},
        {"\"a b\"", "I", "T", "\"a and b\"", "1", true},
        {"msg:TIMEOUT", "I", "T", "Timeout!", "1", true},
        {"message:time", "I", "T", "TIMEOUT", "1", true},
        {"tag:\xC3\xA4rger", "I", "\xC3\x84RGER", "m", "1", true},
        {"\na", "I", "T", "a", "1", false}, // a line feed is not trimmed
        {"\xC2\xA0"
         "a\xE3\x80\x80",
         "I", "T", "a", "1", true},
        {"tag:activity level:EW msg:timeout", "E", "ActivityManager", "a timeout", "1", true},
        {"tag:activity level:EW msg:timeout", "I", "ActivityManager", "a timeout", "1", false},
        {"tag:activity level:EW || msg:timeout", "I", "Window", "a timeout", "1", true},
    };
    for (const Case& c : cases) {
        // The record is a temporary that lives until the end of this full expression, so the
        // reference passed on stays valid throughout the call.
        expectBoth(c.expression, *makeRecord(c.level, c.tag, c.message, c.pid), c.expected);
    }
    const auto withApp = makeRecord("I", "T", "m", "1", "system_server");
    expectBoth("app:SYSTEM", *withApp, true);
    // Neither the tag "T" nor the message "m" holds "server", so this passes only if a bare word
    // also searches the app name.
    expectBoth("server", *withApp, true);
    expectBoth("app:zygote", *withApp, false);
    // The two accented letters differ in their second byte, A9 against 89, so folding the case of
    // ASCII alone would miss this match.
    expectBoth("app:caf\xC3\xA9", *makeRecord("I", "T", "m", "1", "CAF\xC3\x89"), true);
}

TEST(QuickFilter, KnowsWhenItLetsEverythingThrough) {
    for (const char* text :
         {"", "  ", "tag:", "a ||  ", "()", "(() tag:)", "|| x", "level: msg:"}) {
        EXPECT_TRUE(QuickFilter(text).matchesEverything()) << text;
    }
    // Each of these still needs something of the record; "a ||" lacks the trailing space that
    // would add an empty alternative.
    for (const char* text : {"a", "a ||", "(a", "tag:x", "() a"}) {
        EXPECT_FALSE(QuickFilter(text).matchesEverything()) << text;
    }
    EXPECT_TRUE(QuickFilter().matchesEverything());
    // The stray byte FF is not valid UTF-8; it is dropped from the stored expression and its
    // neighbours close up.
    EXPECT_EQ(QuickFilter("x\xFFy").expression(), "xy");
}

// levelCanMatch rules a level out only when no record of that level can match.
TEST(QuickFilter, LevelConditionIsNecessaryAndSelective) {
    struct Case {
        const char* expression;
        // Side by side, level sets intersect: "level:EW level:WD" leaves only W, so the other five
        // are listed. Alternatives unite them: "level:E || (level:D a)" leaves D and E. An
        // alternative without a level, such as "x" or an empty one, can match at any level, so
        // nothing may be ruled out.
        const char* ruledOut; // levels (one letter each) that cannot match
    } cases[] = {
        {"level:E", "VDIWF"},
        {"level:E || level:w", "VDIF"},
        {"level:EW level:WD", "VDIEF"},
        {"(level:E || level:W) tag:x", "VDIF"},
        {"tag:x (level:E || (level:D a))", "VIWF"},
        {"level:E || x", ""},
        {"(level:E || ) x", ""},
        {"level:x", "VDIWEF"},
        {"level:", ""},
        {"x", ""},
        {"", ""},
    };
    const char* levels[] = {"V", "D", "I", "W", "E", "F"};
    for (const Case& c : cases) {
        const QuickFilter filter(c.expression);
        for (const char* level : levels) {
            const bool ruledOut = std::string(c.ruledOut).find(level) != std::string::npos;
            EXPECT_EQ(filter.levelCanMatch(level), !ruledOut) << c.expression << " " << level;
            // Adding 32 turns an ASCII capital into its small letter, 'E' (69) into 'e' (101).
            EXPECT_EQ(filter.levelCanMatch(std::string(1, static_cast<char>(level[0] + 32))),
                      !ruledOut)
                << c.expression << " lower-case " << level;
        }
        // Levels of another form are never ruled out here.
        EXPECT_TRUE(filter.levelCanMatch(""));
        EXPECT_TRUE(filter.levelCanMatch("EE"));
        EXPECT_TRUE(filter.levelCanMatch("\xC4\xB1"));
        for (const char* level : levels) {
            // Tag and message satisfy every tag and word condition in the table, so the level
            // alone decides the outcome.
            const auto e = makeRecord(level, "x", "a x");
            EXPECT_EQ(filter.matches(*e), evaluateGlobalFilter(c.expression, *e))
                << c.expression << " " << level;
            // Called here for ruled-out levels too, so it must give the full answer even when
            // levelCanMatch has said no.
            EXPECT_EQ(filter.matchesAfterLevelCheck(*e), filter.matches(*e))
                << c.expression << " " << level;
        }
    }
}

// For example, nested(2, "x") gives "((x))".
std::string nested(std::size_t levels, const std::string& inner) {
    return std::string(levels, '(') + inner + std::string(levels, ')');
}

TEST(QuickFilter, NestingIsBoundedTheSameWayInBothForms) {
    const auto x = makeRecord("I", "T", "x");
    expectBoth(nested(kMaxQuickFilterNesting, "x"), *x, true);
    // One level more: the innermost "(x)" is a bare word, parentheses included.
    const std::string tooDeep = nested(kMaxQuickFilterNesting + 1, "x");
    expectBoth(tooDeep, *x, false);
    expectBoth(tooDeep, *makeRecord("I", "T", "(x)"), true);
    // The deepest group allowed is still parsed as an expression, so its "||" separates
    // alternatives.
    expectBoth(nested(kMaxQuickFilterNesting, "a || x"), *x, true);
}

TEST(QuickFilter, PastedParenthesesDoNotOverflowTheStack) {
    constexpr std::size_t kCount = 100000;
    const auto x = makeRecord("I", "T", "x");
    // Never closed: one bare word of the remaining parentheses.
    const std::string open(kCount, '(');
    expectBoth(open, *x, false);
    // The first parenthesis is dropped as an unclosed opening, which leaves a word of 99999; a
    // message of exactly that many is the shortest that matches.
    expectBoth(open, *makeRecord("I", "T", std::string(kCount - 1, '(')), true);
    // Closed: sub-expressions down to the bound, then a bare word of what is left.
    const std::string closed = nested(kCount, "");
    // Each allowed level uses up one pair, and the pairs beyond the bound stay as literal text.
    const std::size_t left = kCount - kMaxQuickFilterNesting;
    expectBoth(closed, *x, false);
    expectBoth(closed, *makeRecord("I", "T", nested(left, "")), true);
    expectBoth(nested(kCount, "x"), *makeRecord("I", "T", nested(left, "x")), true);
}

// Generated expressions from a small alphabet, compiled and evaluated against the rules.
TEST(QuickFilter, AgreesWithTheRulesOnGeneratedExpressions) {
    // Pieces are drawn with equal chance, so listing parentheses and the space twice doubles their
    // share. Some pieces are fragments, such as "(level:W" and "level:F)", which form groups only
    // when the right neighbours follow.
    const std::vector<std::string> alphabet = {
        "a",
        "b",
        "(",
        ")",
        "(",
        ")",
        "|",
        "||",
        " ",
        " ",
        "  ",
        "\t",
        ":",
        "tag:",
        "TAG:",
        "level:",
        "pid:",
        "tid:",
        "msg:",
        "message:",
        "app:",
        "E",
        "W",
        "1",
        "12",
        "x",
        "\xC3\xA9",     // é
        "\xC3\x89",     // É
        "\xC4\xB0",     // İ, lower-cases to two characters
        "\xE2\x84\xAA", // Kelvin sign, lower-cases to k
        "\xC2\xA0",     // no-break space
        "\xC4\xB1",     // dotless i
        "k",
        "+",
        ",",
        " || ",
        "level:E",
        "level:ew",
        "level:D",
        "(level:W",
        "level:F)",
        "\xCE\xA3", // capital sigma: small or final sigma by context
        "\xCF\x83", // small sigma
        "\xCF\x82", // final sigma
        "\xCE\xBF", // omicron
        "i",
        "\xCC\x87",                 // combining dot above
        "\xC3\x9F",                 // sharp s
        "\xE1\xBA\x9E",             // capital sharp s
        "\xE7\x94\xA8\xE6\x88\xB7", // CJK
        "\xF0\x9F\x9A\x80",         // emoji
    };
    std::vector<LogEntryPtr> records = {
        makeRecord("E", "ActivityManager", "a b x timeout (x) a|b", "1", "system_server"),
        makeRecord("W", "x", "b", "12"),
        makeRecord("W", "tag:x", "level:E 1", "1"),
        makeRecord("D", "\xC3\x89tag", "\xC4\xB0K a \xE2\x84\xAA", "12", "\xC3\xA9-app"),
        makeRecord("I", "T", "E W 1", "1", "ab"),
        makeRecord("F", "a b", ":", "121"),
        makeRecord("V", "k", "( a ) || b", "1"),
        makeRecord("", "", "a b (x) tag:x 1"),
        makeRecord("I", "\xCE\xA3\xCE\x9F",
                   "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCF\x83\xCE\xBF i\xCC\x87 k", "1",
                   "\xE7\x94\xA8\xE6\x88\xB7"),
        makeRecord("E", "\xC3\x9F", "GRO\xE1\xBA\x9E \xF0\x9F\x9A\x80 \xCF\x82 b", "12"),
        // Special characters past the first blocks that a vector search reads.
        makeRecord("W",
                   "\xC3\xA9" + std::string(30, '.') +
                       "a\xE2\x84\xAA"
                       "b",
                   std::string(40, '-') + " a\xE2\x84\xAA\xC4\xB0 b " + std::string(25, '=') +
                       " x\xC4\xB0 k\xE2\x84\xAA"
                       "a \xCE\xA3",
                   "1"),
    };
    // With a fixed seed and plain remainders instead of library distributions, the same
    // expressions come up on every platform, so a reported failure can be repeated.
    std::mt19937 random(20240601);
    std::size_t mismatches = 0;
    std::size_t trueResults = 0;
    // The limit is tested between expressions only, so up to 20 failures can be reported: 9 and
    // then all 11 records of one more expression.
    for (int i = 0; i < 100000 && mismatches < 10; ++i) {
        std::string expression;
        const int pieces = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < pieces; ++k) {
            expression += alphabet[random() % alphabet.size()];
        }
        const QuickFilter compiled(expression);
        for (const LogEntryPtr& e : records) {
            const bool expected = evaluateGlobalFilter(expression, *e);
            trueResults += expected;
            // A claim to match everything is wrong as soon as one record is refused. The reverse
            // is not checked, because accepting these few records does not prove that all would
            // pass.
            if (compiled.matches(*e) != expected || (compiled.matchesEverything() && !expected)) {
                ++mismatches;
                ADD_FAILURE() << "'" << expression << "' on " << e->rawLine() << ": rules say "
                              << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(trueResults, 100000u);
    // A full run makes 1,100,000 comparisons, 100,000 expressions on 11 records, so between about
    // 9% and 64% of them must be matches.
    EXPECT_LT(trueResults, 700000u);
}

} // namespace
} // namespace driftwell::model
