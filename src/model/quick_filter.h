#pragma once
// A quick filter expression compiled once per change of its text and then tested against
// each record. Gives exactly the results of the rules in quick_filter_rules.h (including on
// unbalanced parentheses and the nesting bound), with each value case-mapped only once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class LogEntry;

class QuickFilter {
public:
    // The empty expression: every record passes.
    QuickFilter();
    // Bytes of the expression that are not valid UTF-8 are dropped.
    explicit QuickFilter(std::string_view expression);

    const std::string& expression() const { return expression_; }

    // True when the expression holds for every record (empty, blank, "tag:", "a ||  ", ...).
    bool matchesEverything() const { return expressions_.front().alwaysTrue; }

    bool matches(const LogEntry& entry) const;

private:
    enum class TestKind : std::uint8_t { Sub, App, Tag, Message, Level, Pid, Tid, Word };
    struct Test {
        TestKind kind = TestKind::Word;
        std::uint32_t sub = 0;          // Sub: index into expressions_
        std::uint64_t asciiLevels[2] = {0, 0}; // Level: the ASCII characters of the value
        std::string text;               // lower-cased value or word; exact pid/tid
        std::vector<std::string> otherLevels; // Level: the non-ASCII characters
    };
    // Flat arrays: an expression is a range of alternatives, an alternative a range of tests.
    struct Alternative {
        std::uint32_t firstTest = 0, endTest = 0; // all must hold
    };
    struct Expression {
        bool alwaysTrue = false;
        std::uint32_t firstAlternative = 0, endAlternative = 0; // one must hold
    };

    std::uint32_t compileExpression(std::string_view text, int nesting);
    // Fills test for one token; false when the token is true for every record.
    bool compileToken(std::string_view token, int nesting, Test& test);
    bool evaluate(std::uint32_t expression, const LogEntry& entry) const;
    bool evaluateTest(const Test& test, const LogEntry& entry) const;

    std::string expression_;
    std::vector<Expression> expressions_; // [0] is the whole expression
    std::vector<Alternative> alternatives_;
    std::vector<Test> tests_;
};

} // namespace driftwell::model
