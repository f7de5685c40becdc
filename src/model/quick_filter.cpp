/*
 * Turns filter text into flat arrays of expressions, alternatives and tests, then runs records
 * through them. compileExpression splits the text and passes tokens to compileToken, which calls
 * back into compileExpression for a parenthesised one, so a sub-expression is stored in the same
 * arrays and named by its index. evaluate walks the alternatives of one expression; evaluateTest
 * answers the frequent cases and leaves the others to evaluateOtherTest, which returns to evaluate
 * for a sub-expression. Compilation works out which levels can match, so that matches can turn a
 * record away before its text is searched.
 */
#include "model/quick_filter.h"

#include "base/text_case.h"
#include "base/utf8.h"
#include "model/filter_text.h"
#include "model/line_record.h"
#include "model/log_entry.h"
#include "model/quick_filter_rules.h"

#include <algorithm>
#include <iterator>

namespace driftwell::model {

namespace {

// c must be below 128, or the index leaves the two words. 'E' is 69: bit 5 of bits[1].
inline bool hasBit(const std::uint64_t (&bits)[2], unsigned char c) {
    return (bits[c >> 6] >> (c & 63)) & 1;
}

inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

} // namespace

// An expression has to exist even here, because root() and matchesEverything() read the first
// element without a check.
QuickFilter::QuickFilter() {
    Expression everything;
    everything.alwaysTrue = true;
    expressions_.push_back(everything);
}

// The whole text is compiled first and so takes index 0, which root() and evaluate(0, ...) count
// on.
QuickFilter::QuickFilter(std::string_view expression) : expression_(validUtf8Text(expression)) {
    compileExpression(expression_, 0);
}

// Finished alternatives wait in a local list until the whole text is read, because nested calls
// append their own meanwhile and each range must stay contiguous. For "a (b || c)" the
// sub-expression gets index 1 and alternatives 0 and 1; the outer expression, index 0, then gets
// alternative 2.
std::uint32_t QuickFilter::compileExpression(std::string_view text, int nesting) {
    const auto index = static_cast<std::uint32_t>(expressions_.size());
    expressions_.emplace_back(); // filled at the end: sub-expressions are appended meanwhile
    std::vector<std::vector<Test>> alternatives;
    bool alwaysTrue = false;
    for (const std::string& piece : splitOrGroups(text)) {
        const std::string_view trimmed = trimFilterSpaces(piece);
        std::vector<Test> tests;
        if (!trimmed.empty()) {
            for (const std::string& token : splitAndTokens(trimmed)) {
                Test test;
                // A token that holds for every record adds nothing to an "and" and is left out.
                if (compileToken(token, nesting, test)) {
                    tests.push_back(std::move(test));
                }
            }
        }
        if (tests.empty()) {
            // One alternative holds for every record, so the whole expression does.
            alwaysTrue = true;
            // The alternatives gathered so far are dropped; evaluate returns on alwaysTrue before
            // it looks at the range.
            break;
        }
        // Tests have no side effects, so the cheap and selective ones may go first.
        std::stable_sort(tests.begin(), tests.end(),
                         [](const Test& a, const Test& b) { return cost(a.kind) < cost(b.kind); });
        alternatives.push_back(std::move(tests));
    }
    // Taken only now: nested calls grow expressions_, which can move its elements and leave an
    // earlier reference dangling.
    Expression& compiled = expressions_[index];
    compiled.alwaysTrue = alwaysTrue;
    compiled.firstAlternative = static_cast<std::uint32_t>(alternatives_.size());
    if (!alwaysTrue) {
        // Every alternative needs one of its allowed levels: the union of those is needed.
        compiled.levelConstrained = true;
        for (std::vector<Test>& tests : alternatives) {
            Alternative alternative;
            // Starts with all bits set, since each level test narrows it: "level:ew level:e"
            // leaves only E.
            alternative.levelMask[0] = alternative.levelMask[1] = ~std::uint64_t{0};
            for (const Test& test : tests) {
                const std::uint64_t* allowed = nullptr;
                if (test.kind == TestKind::Level) {
                    allowed = test.asciiLevels;
                } else if (test.kind == TestKind::Sub && expressions_[test.sub].levelConstrained) {
                    allowed = expressions_[test.sub].levelMask;
                }
                if (allowed) {
                    alternative.levelConstrained = true;
                    alternative.levelMask[0] &= allowed[0];
                    alternative.levelMask[1] &= allowed[1];
                }
            }
            // Without a level condition the alternative can hold at any level, and then so can the
            // expression. Its mask is zeroed because lineTexts merges masks without asking whether
            // they are constrained.
            if (!alternative.levelConstrained) {
                alternative.levelMask[0] = alternative.levelMask[1] = 0;
                compiled.levelConstrained = false;
            }
            compiled.levelMask[0] |= alternative.levelMask[0];
            compiled.levelMask[1] |= alternative.levelMask[1];
            alternative.firstTest = static_cast<std::uint32_t>(tests_.size());
            std::move(tests.begin(), tests.end(), std::back_inserter(tests_));
            alternative.endTest = static_cast<std::uint32_t>(tests_.size());
            alternatives_.push_back(alternative);
        }
        // One unconstrained alternative is enough to void the bits collected from the others.
        if (!compiled.levelConstrained) {
            compiled.levelMask[0] = compiled.levelMask[1] = 0;
        }
    }
    compiled.endAlternative = static_cast<std::uint32_t>(alternatives_.size());
    return index;
}

// Only the order of the results counts. The sort that uses them is stable, so tests of equal cost
// stay as written: "foo tag:x pid:12" is tested as pid, tag, foo.
int QuickFilter::cost(TestKind kind) {
    // Rough order of the work a test does on one record.
    switch (kind) {
    case TestKind::Level:
    case TestKind::Pid:
    case TestKind::Tid:
        return 0;
    case TestKind::Tag:
        return 1;
    case TestKind::App:
        return 2;
    case TestKind::Message:
        return 3;
    case TestKind::Word:
        return 4;
    case TestKind::Sub:
        break;
    }
    return 5;
}

bool QuickFilter::compileToken(std::string_view token, int nesting, Test& test) {
    if (token.empty()) {
        return false;
    }
    // At the nesting bound the token falls through; no prefix begins with "(", so it ends as a
    // bare word with its parentheses. This also bounds the recursion of evaluate.
    if (token.size() >= 2 && token.front() == '(' && token.back() == ')' &&
        nesting < kMaxQuickFilterNesting) {
        const std::uint32_t sub = compileExpression(token.substr(1, token.size() - 2), nesting + 1);
        if (expressions_[sub].alwaysTrue) {
            return false;
        }
        test.kind = TestKind::Sub;
        test.sub = sub;
        return true;
    }
    // Runs parallel to kQuickFilterPrefixes, so a prefix added or moved there needs the same
    // change here. "message:" and "msg:" share one kind.
    static constexpr TestKind kinds[] = {TestKind::App,     TestKind::Tag,   TestKind::Message,
                                         TestKind::Message, TestKind::Level, TestKind::Pid,
                                         TestKind::Tid};
    for (std::size_t i = 0; i < kQuickFilterPrefixes.size(); ++i) {
        const std::string_view prefix = kQuickFilterPrefixes[i];
        // A prefix is ASCII, and only ASCII letters lower-case onto its letters, so the
        // token's first bytes decide, in either letter case.
        if (!asciiBeginsWithLowered(token, prefix)) {
            continue;
        }
        const std::string_view value = token.substr(prefix.size());
        if (value.empty()) {
            return false;
        }
        test.kind = kinds[i];
        switch (test.kind) {
        case TestKind::Level: {
            // The value is a set of single characters, not a word: "level:ew" sets the bits of E
            // (69) and W (87), and either level passes.
            const std::string upper = base::toUpperText(value);
            for (std::size_t k = 0; k < upper.size();) {
                const auto lead = static_cast<unsigned char>(upper[k]);
                const std::size_t length = std::min(utf8CharLength(lead), upper.size() - k);
                if (lead < 0x80) {
                    test.asciiLevels[lead >> 6] |= std::uint64_t{1} << (lead & 63);
                } else {
                    test.otherLevels.emplace_back(upper.substr(k, length));
                }
                k += length;
            }
            break;
        }
        // Ids are compared whole and without case mapping, so "pid:12" does not accept 123.
        case TestKind::Pid:
        case TestKind::Tid:
            test.text = value;
            break;
        default:
            test.needle = UnicodeNeedle(base::toLowerText(value));
            break;
        }
        return true;
    }
    // Text before a colon that is no known prefix is not split off: "foo:bar" is searched as a
    // whole.
    test.kind = TestKind::Word;
    test.needle = UnicodeNeedle(base::toLowerText(token));
    return true;
}

// Takes one text from each alternative that an ASCII line could satisfy and merges equal ones. For
// "tag:abc hello || level:e hello" the result is the single text "hello", without a level
// constraint because the first alternative has none.
bool QuickFilter::lineTexts(std::vector<LineText>& texts) const {
    texts.clear();
    if (root().alwaysTrue) {
        return false;
    }
    for (std::uint32_t a = root().firstAlternative; a < root().endAlternative; ++a) {
        // Every test of an alternative must hold, so its longest text is required; the field
        // tests and bare words all search parts of the raw line.
        const Alternative& alternative = alternatives_[a];
        const std::string* longest = nullptr;
        bool onlyOtherLines = false;
        for (std::uint32_t t = alternative.firstTest; t < alternative.endTest; ++t) {
            const Test& test = tests_[t];
            if (test.kind != TestKind::App && test.kind != TestKind::Tag &&
                test.kind != TestKind::Message && test.kind != TestKind::Word) {
                continue;
            }
            if (!base::isAscii(test.needle.text())) {
                onlyOtherLines = true; // never found in an ASCII line
                break;
            }
            // The strict comparison keeps the earlier of two equally long texts, in the sorted
            // order of the tests.
            if (!longest || test.needle.text().size() > longest->size()) {
                longest = &test.needle.text();
            }
        }
        if (onlyOtherLines) {
            continue;
        }
        // This alternative could match a line holding none of the texts, so the list would no
        // longer be a necessary condition.
        if (!longest) {
            texts.clear();
            return false;
        }
        auto same = [&](const LineText& known) { return known.text == *longest; };
        auto found = std::find_if(texts.begin(), texts.end(), same);
        // A new entry starts constrained and with no levels, the neutral values for the "and" and
        // the "or" below.
        if (found == texts.end()) {
            found = texts.insert(texts.end(), LineText{*longest, true, {0, 0}});
        }
        // A line that holds only this text passes only at a level some alternative with it
        // allows.
        found->levelConstrained = found->levelConstrained && alternative.levelConstrained;
        found->levels[0] |= alternative.levelMask[0];
        found->levels[1] |= alternative.levelMask[1];
    }
    // texts can be empty here: every alternative then needs a non-ASCII text, and no ASCII line
    // can match.
    return true;
}

// Testing levelConstrained first spares fetching the level when it cannot decide anything.
bool QuickFilter::matches(const LogEntry& entry) const {
    return (!root().levelConstrained || levelCanMatch(entry.level())) && evaluate(0, entry);
}

// The common tests, inline in the evaluation loop; the rest out of line.
template <typename Record>
[[gnu::always_inline]] inline bool QuickFilter::evaluateTest(const Test& test,
                                                             const Record& entry) const {
    switch (test.kind) {
    case TestKind::Level: {
        const std::string_view level = entry.level();
        // One ASCII character needs only a bit test; an empty, longer or non-ASCII level needs the
        // full case mapping.
        if (level.size() == 1 && static_cast<unsigned char>(level[0]) < 0x80) {
            return hasBit(test.asciiLevels, static_cast<unsigned char>(asciiUpper(level[0])));
        }
        return evaluateOtherTest(test, entry);
    }
    case TestKind::Tag:
        // Every field but the app comes from the line, so it is ASCII when the line is; an
        // ASCII value is found by bytes in any line without special-case characters (no ASCII
        // line has one), another value is never found in an ASCII line. Asking by the value's
        // kind first keeps the branch predictable in a log that mixes scripts line by line.
        if (test.needle.isAscii() ? !entry.rawLineHasSpecialCase() : entry.rawLineIsAscii()) {
            return test.needle.foundInAscii(entry.tag(), entry.rawLine());
        }
        return evaluateOtherTest(test, entry);
    case TestKind::Message:
        if (test.needle.isAscii() ? !entry.rawLineHasSpecialCase() : entry.rawLineIsAscii()) {
            return test.needle.foundInAscii(entry.message(), entry.rawLine());
        }
        return evaluateOtherTest(test, entry);
    case TestKind::Pid:
        return entry.pid() == test.text;
    case TestKind::Tid:
        return entry.tid() == test.text;
    default:
        return evaluateOtherTest(test, entry);
    }
}

template <typename Record>
bool QuickFilter::evaluateOtherTest(const Test& test, const Record& entry) const {
    const bool lineAscii = entry.rawLineIsAscii();
    // Fields from the line may hold special-case characters only when the line does; the app
    // may have been set later.
    auto contains = [&](std::string_view field, bool ascii, bool fromLine = true) {
        // ascii must describe the field passed in, not the needle. A field that did not come from
        // the line is searched as if it had special-case characters, since the line's flag says
        // nothing about it.
        return ascii ? test.needle.foundInAscii(field, entry.rawLine())
                     : test.needle.foundIn(field, entry.rawLine(),
                                           !fromLine || entry.rawLineHasSpecialCase());
    };
    switch (test.kind) {
    case TestKind::Sub:
        return evaluate(test.sub, entry);
    case TestKind::App: {
        const std::string_view app = entry.app();
        // The app is examined itself because lineAscii does not cover an app set later.
        return contains(app, base::isAscii(app), false);
    }
    case TestKind::Tag:
        return contains(entry.tag(), lineAscii);
    case TestKind::Message:
        return contains(entry.message(), lineAscii);
    case TestKind::Level: {
        const std::string_view level = entry.level();
        if (level.empty()) {
            return false;
        }
        // Mapped as a whole, so a level such as "EW" equals no entry: otherLevels holds single
        // non-ASCII characters.
        const std::string upper = base::toUpperText(level);
        if (upper.size() == 1 && static_cast<unsigned char>(upper[0]) < 0x80) {
            return hasBit(test.asciiLevels, static_cast<unsigned char>(upper[0]));
        }
        for (const std::string& character : test.otherLevels) {
            if (character == upper) {
                return true;
            }
        }
        return false;
    }
    case TestKind::Word: {
        const std::string_view app = entry.app();
        return contains(app, base::isAscii(app), false) || contains(entry.tag(), lineAscii) ||
               contains(entry.message(), lineAscii);
    }
    // evaluateTest answers both ids itself and does not send them back, so the two functions
    // cannot call each other endlessly.
    case TestKind::Pid:
    case TestKind::Tid:
        break;
    }
    return evaluateTest(test, entry);
}

template <typename Record>
bool QuickFilter::evaluate(std::uint32_t index, const Record& entry) const {
    const Expression& expression = expressions_[index];
    if (expression.alwaysTrue) {
        return true;
    }
    const Test* tests = tests_.data();
    for (std::uint32_t a = expression.firstAlternative; a < expression.endAlternative; ++a) {
        const Alternative& alternative = alternatives_[a];
        std::uint32_t t = alternative.firstTest;
        // Stops at the first test that fails, so t reaches endTest only when all of them held.
        while (t < alternative.endTest && evaluateTest(tests[t], entry)) {
            ++t;
        }
        if (t == alternative.endTest) {
            return true;
        }
    }
    return false;
}

// The header's inline matchesAfterLevelCheck functions call evaluate for both record types, but
// its body is visible only here; without these lines other sources could fail to link.
template bool QuickFilter::evaluate(std::uint32_t, const LogEntry&) const;
template bool QuickFilter::evaluate(std::uint32_t, const LineRecord&) const;

} // namespace driftwell::model
