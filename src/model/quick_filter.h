#pragma once
// A quick filter expression compiled once per change of its text and then tested against
// each record. Gives exactly the results of the rules in quick_filter_rules.h (including on
// unbalanced parentheses and the nesting bound), with each value case-mapped only once.

#include "model/filter_text.h"
#include "model/unicode_needle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class LineRecord;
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

    // A necessary condition on the level, derived from the level tests every alternative
    // needs: false only when no record of this level can match. Levels that are not one ASCII
    // character are never ruled out here.
    bool levelCanMatch(std::string_view level) const {
        if (!root().levelConstrained || level.size() != 1) {
            return true;
        }
        const auto c = static_cast<unsigned char>(level[0]);
        if (c >= 0x80) {
            return true;
        }
        const auto upper = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return (root().levelMask[upper >> 6] >> (upper & 63)) & 1;
    }

    // Texts that a matching record's raw line must hold: when true, every record whose raw line
    // is ASCII and whose app is the one in its line (no app set from elsewhere) matches only if
    // its raw line holds one of texts, ASCII letters in either case; and, when a text is
    // levelConstrained, only at one of its levels (bits by upper-cased ASCII character) if the
    // line holds none of the others. False when no such texts are known (an alternative that
    // tests only levels, ids or sub-expressions).
    struct LineText {
        std::string text;
        bool levelConstrained = false;
        std::uint64_t levels[2] = {0, 0};
    };
    bool lineTexts(std::vector<LineText>& texts) const;

    // matches() for a caller that has checked levelCanMatch already.
    bool matchesAfterLevelCheck(const LogEntry& entry) const { return evaluate(0, entry); }
    // The same for a line without a record, as if a record had been made of it.
    bool matchesAfterLevelCheck(const LineRecord& line) const { return evaluate(0, line); }

private:
    enum class TestKind : std::uint8_t { Sub, App, Tag, Message, Level, Pid, Tid, Word };
    struct Test {
        TestKind kind = TestKind::Word;
        std::uint32_t sub = 0;                 // Sub: index into expressions_
        std::uint64_t asciiLevels[2] = {0, 0}; // Level: the ASCII characters of the value
        std::string text;                      // pid/tid: the exact value
        UnicodeNeedle needle;                  // app/tag/message/word: the lower-cased value
        std::vector<std::string> otherLevels;  // Level: the non-ASCII characters
    };
    // Flat arrays: an expression is a range of alternatives, an alternative a range of tests.
    struct Alternative {
        std::uint32_t firstTest = 0, endTest = 0; // all must hold
        bool levelConstrained = false;            // a match needs a level in levelMask
        std::uint64_t levelMask[2] = {0, 0};
    };
    struct Expression {
        bool alwaysTrue = false;
        bool levelConstrained = false; // a match needs an upper-cased level in levelMask
        std::uint64_t levelMask[2] = {0, 0};
        std::uint32_t firstAlternative = 0, endAlternative = 0; // one must hold
    };

    const Expression& root() const { return expressions_.front(); }

    static int cost(TestKind kind);
    std::uint32_t compileExpression(std::string_view text, int nesting);
    // Fills test for one token; false when the token is true for every record.
    bool compileToken(std::string_view token, int nesting, Test& test);
    // Record: LogEntry or LineRecord (instantiated for both in the .cpp).
    template <typename Record> bool evaluate(std::uint32_t expression, const Record& entry) const;
    template <typename Record> bool evaluateTest(const Test& test, const Record& entry) const;
    template <typename Record> bool evaluateOtherTest(const Test& test, const Record& entry) const;

    std::string expression_;
    std::vector<Expression> expressions_; // [0] is the whole expression
    std::vector<Alternative> alternatives_;
    std::vector<Test> tests_;
};

} // namespace driftwell::model
