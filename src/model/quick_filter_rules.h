#pragma once
// The quick filter language evaluated straight from its text, rule by rule: alternatives
// separated by "||", tokens separated by spaces, parenthesised sub-expressions, field prefixes
// and bare words. QuickFilter compiles the same language once per text; these functions are
// the plain statement of the rules it must agree with.
//
// Nesting is bounded: a parenthesised token is evaluated as a sub-expression only up to
// kMaxQuickFilterNesting levels deep; a deeper one is taken as a bare word of its whole text,
// parentheses included. Expressions are UTF-8.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace driftwell::model {

class LogEntry;

inline constexpr int kMaxQuickFilterNesting = 100;

// The field prefixes, in the order they are tried.
inline constexpr std::array<std::string_view, 7> kQuickFilterPrefixes = {
    "app:", "tag:", "message:", "msg:", "level:", "pid:", "tid:"};

// The "||" alternatives of an expression; bars inside parentheses do not split.
std::vector<std::string> splitOrGroups(std::string_view expression);

// The tokens of one alternative: split at spaces outside parentheses, a parenthesised part
// kept as one token wrapped in "(" and ")".
std::vector<std::string> splitAndTokens(std::string_view alternative);

// True when some alternative, trimmed of blank space, is true.
bool evaluateGlobalFilter(std::string_view expression, const LogEntry& entry);

// True when every token of the alternative is true (an empty alternative is true).
bool evaluateAndGroup(std::string_view alternative, const LogEntry& entry);

// A "(...)" token is a sub-expression, a token beginning with a prefix a field test (an empty
// value is true), anything else a bare word searched in app, tag and message.
bool evaluateToken(std::string_view token, const LogEntry& entry);

// The field test of one prefix ("level:", "pid:", "tid:", "app:", "tag:", "message:",
// "msg:", in any letter case) and its value. False for any other prefix.
bool matchField(std::string_view prefix, std::string_view value, const LogEntry& entry);

} // namespace driftwell::model
