#pragma once
// Reads the small part of sh syntax that hosts put in a "shell:" service: words, quotes,
// backslash escapes and ';' between commands, with "exec" and NAME=value prefixes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace driftwell::simdevice {

struct ShellCommand {
    // NAME=value words in front of the command, taken off words.
    std::vector<std::pair<std::string, std::string>> assignments;
    // The command and its arguments, quotes removed. May be empty (assignments only).
    std::vector<std::string> words;
    // The command was given as "exec COMMAND": nothing after it runs.
    bool exec = false;
};

// Splits line into its commands. Words are separated by blanks and tabs; '...' keeps
// everything literally, "..." keeps everything but \", \\, \$ and \`, a backslash outside
// quotes keeps the next character; ';' and '&&' separate commands. Fails, with the reason,
// on an unterminated quote, a trailing backslash, and syntax the simulated shell does not
// run (pipes, redirections, '&', '||', substitutions and $ expansions, parentheses).
std::optional<std::vector<ShellCommand>> parseShellCommandLine(std::string_view line,
                                                               std::string* error = nullptr);

} // namespace driftwell::simdevice
