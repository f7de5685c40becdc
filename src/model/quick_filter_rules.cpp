/*
 * Evaluates a filter directly from its text, splitting it again for each record and keeping no
 * state. expressionAt looks for one true alternative, alternativeAt requires all its tokens, and
 * tokenAt decides a token, going back to expressionAt for a parenthesised one. The two splitting
 * functions are shared with QuickFilter, so a change to them alters both evaluators alike.
 */
#include "model/quick_filter_rules.h"

#include "base/text_case.h"
#include "model/filter_text.h"
#include "model/log_entry.h"

namespace driftwell::model {

namespace {

bool expressionAt(std::string_view expression, const LogEntry& entry, int nesting);
bool alternativeAt(std::string_view alternative, const LogEntry& entry, int nesting);

// An empty text is found in any field, even an empty one.
bool lowerContains(std::string_view field, std::string_view text) {
    return base::toLowerText(field).find(base::toLowerText(text)) != std::string::npos;
}

// text after its first count characters.
std::string_view afterCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (; count > 0 && i < text.size(); --count) {
        i += utf8CharLength(static_cast<unsigned char>(text[i]));
    }
    // A last character cut short can carry i past the end, where substr would throw.
    return text.substr(std::min(i, text.size()));
}

bool tokenAt(std::string_view token, const LogEntry& entry, int nesting) {
    if (token.empty()) {
        return true;
    }
    // The nesting test ends the recursion; beyond it the token is searched as a bare word,
    // parentheses included.
    if (token.size() >= 2 && token.front() == '(' && token.back() == ')' &&
        nesting < kMaxQuickFilterNesting) {
        return expressionAt(token.substr(1, token.size() - 2), entry, nesting + 1);
    }
    // Used only to recognise the prefix. The value is cut from the original token, so ids are
    // compared in the case they were typed.
    const std::string lowered = base::toLowerText(token);
    for (std::string_view prefix : kQuickFilterPrefixes) {
        if (std::string_view(lowered).starts_with(prefix)) {
            const std::string_view value = afterCharacters(token, prefix.size());
            return value.empty() || matchField(prefix, value, entry);
        }
    }
    return lowerContains(entry.app(), token) || lowerContains(entry.tag(), token) ||
           lowerContains(entry.message(), token);
}

bool alternativeAt(std::string_view alternative, const LogEntry& entry, int nesting) {
    if (alternative.empty()) {
        return true;
    }
    for (const std::string& token : splitAndTokens(alternative)) {
        if (!tokenAt(token, entry, nesting)) {
            return false;
        }
    }
    return true;
}

// splitOrGroups returns at least one piece, so an empty expression is one blank alternative and
// true.
bool expressionAt(std::string_view expression, const LogEntry& entry, int nesting) {
    for (const std::string& piece : splitOrGroups(expression)) {
        if (alternativeAt(trimFilterSpaces(piece), entry, nesting)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Pieces keep their spaces: "a || b" gives "a " and " b". Nothing is added when the text ends
// right after the bars, so "a ||" is just "a ", while "a || " has a second, blank piece that is
// always true.
std::vector<std::string> splitOrGroups(std::string_view expression) {
    // A piece is a run of the text between two splitting "||": copied whole, not by character.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    long depth = 0;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // An unmatched ")" makes depth negative, and bars split only at exactly 0: "a) || b"
            // stays one piece.
            --depth;
        } else if (c == '|' && depth == 0 && i + 1 < expression.size() &&
                   expression[i + 1] == '|') {
            pieces.emplace_back(expression.substr(start, i - start));
            ++i;
            start = i + 1;
        }
    }
    if (start < expression.size()) {
        pieces.emplace_back(expression.substr(start));
    }
    if (pieces.empty()) {
        pieces.emplace_back(expression);
    }
    return pieces;
}

// Only the outermost parentheses are dropped and then put back around the whole token, so text
// touching the opening one moves inside: "x(a (b) c) d" gives "(xa (b) c)" and "d".
std::vector<std::string> splitAndTokens(std::string_view alternative) {
    // The current token is gathered in runs of kept characters; a run ends where a character
    // is dropped or the token ends.
    std::vector<std::string> tokens;
    std::string current;
    std::size_t run = 0;
    // Does not advance run; the caller moves it past the dropped character.
    auto flush = [&](std::size_t end) { current.append(alternative.substr(run, end - run)); };
    long depth = 0;
    for (std::size_t i = 0; i < alternative.size(); ++i) {
        const char c = alternative[i];
        if (c == '(') {
            if (depth == 0) {
                // Dropped; the text before it stays at the front of the token.
                depth = 1;
                flush(i);
                run = i + 1;
            } else if (depth > 0) {
                ++depth;
            }
        } else if (c == ')') {
            // After an unmatched ")" depth is -1 and cannot rise again, so later spaces and
            // parentheses are plain text: "a) b (c" is one token.
            if (--depth == 0) {
                flush(i);
                run = i + 1;
                tokens.push_back("(" + current + ")");
                current.clear();
            }
        } else if (c == ' ' && depth == 0) {
            flush(i);
            run = i + 1;
            // Repeated spaces, or one after a closing parenthesis, leave nothing to add.
            if (!current.empty()) {
                tokens.push_back(std::move(current));
                current.clear();
            }
        }
    }
    // An unclosed "(" is lost but still protects spaces: "(a b" ends as the one token "a b".
    flush(alternative.size());
    if (!current.empty()) {
        tokens.push_back(std::move(current));
    }
    return tokens;
}

bool evaluateGlobalFilter(std::string_view expression, const LogEntry& entry) {
    return expressionAt(expression, entry, 0);
}

bool evaluateAndGroup(std::string_view alternative, const LogEntry& entry) {
    return alternativeAt(alternative, entry, 0);
}

bool evaluateToken(std::string_view token, const LogEntry& entry) {
    return tokenAt(token, entry, 0);
}

// An empty value gets no special treatment here; tokenAt accepts it before calling.
bool matchField(std::string_view prefix, std::string_view value, const LogEntry& entry) {
    const std::string lowered = base::toLowerText(prefix);
    if (lowered == "level:") {
        const std::string upperValue = base::toUpperText(value);
        const std::string upperLevel = base::toUpperText(entry.level());
        for (std::size_t i = 0; i < upperValue.size();) {
            const std::size_t length = utf8CharLength(static_cast<unsigned char>(upperValue[i]));
            // Each character is compared with the entire level, so a level of several characters
            // does not match.
            if (std::string_view(upperValue).substr(i, length) == upperLevel) {
                return true;
            }
            i += length;
        }
        return false;
    }
    if (lowered == "pid:") {
        return entry.pid() == value;
    }
    if (lowered == "tid:") {
        return entry.tid() == value;
    }
    if (lowered == "app:") {
        return lowerContains(entry.app(), value);
    }
    if (lowered == "tag:") {
        return lowerContains(entry.tag(), value);
    }
    if (lowered == "message:" || lowered == "msg:") {
        return lowerContains(entry.message(), value);
    }
    return false;
}

} // namespace driftwell::model
