/*
 * Turns a command line into commands in one pass from left to right. Characters gather in the
 * current word, finished words gather in a list, and each separator hands that list to
 * makeCommand, which takes off leading assignments and exec. While a word grows, it also records
 * where quoting and the first bare '=' fell, because the quotes are gone by the time makeCommand
 * must tell A=1 from 'A=1'. The first unsupported or unterminated piece of syntax ends the pass
 * with nullopt, so the commands before it are dropped too.
 */
#include "shell_words.h"

namespace driftwell::simdevice {

namespace {

bool fail(std::string* error, std::string reason) {
    if (error) {
        *error = std::move(reason);
    }
    return false;
}

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

struct Word {
    std::string text;
    // Position in text of the first '=' that stood outside quotes, or npos.
    std::size_t bareEquals = std::string::npos;
    // The word had a quote or escape in front of that '=' (then it is no assignment).
    bool quotedName = false;
    // Keeps a quoted "exec" an ordinary command word.
    bool quotedAnywhere = false;
};

// One command's words become a ShellCommand.
ShellCommand makeCommand(std::vector<Word>& words) {
    ShellCommand command;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const Word& word = words[i];
        const std::size_t eq = word.bareEquals;
        // The first word that is no assignment ends the prefix, so in "A=1 ls B=2" the B=2 stays
        // an argument. An empty word has no bare '=' and leaves here before text[0] is read.
        if (eq == std::string::npos || eq == 0 || word.quotedName || !isNameStart(word.text[0])) {
            break;
        }
        bool name = true;
        for (std::size_t k = 1; k < eq; ++k) {
            name = name && isNameChar(word.text[k]);
        }
        if (!name) {
            break;
        }
        // Only the first bare '=' splits: A=x=y has eq 1 and gives A the value "x=y".
        command.assignments.emplace_back(word.text.substr(0, eq), word.text.substr(eq + 1));
    }
    if (i < words.size() && words[i].text == "exec" && !words[i].quotedAnywhere) {
        command.exec = true;
        ++i;
    }
    for (; i < words.size(); ++i) {
        command.words.push_back(std::move(words[i].text));
    }
    // The words were moved from, and the caller gathers the next command in the same vector.
    words.clear();
    return command;
}

} // namespace

std::optional<std::vector<ShellCommand>> parseShellCommandLine(std::string_view line,
                                                               std::string* error) {
    std::vector<ShellCommand> commands;
    std::vector<Word> words;
    Word word;
    // Tells the empty word '' from no word at all; text is empty in both cases.
    bool inWord = false;

    auto endWord = [&] {
        if (inWord) {
            words.push_back(std::move(word));
            // A moved-from Word would still carry its position and flags into the next word.
            word = Word{};
            inWord = false;
        }
    };
    auto endCommand = [&] {
        endWord();
        // Blank commands vanish: "a;;b;" gives two commands, and an empty line gives an empty list
        // rather than a failure.
        if (!words.empty()) {
            commands.push_back(makeCommand(words));
        }
    };
    auto markQuoted = [&] {
        word.quotedAnywhere = true;
        // In A="b" the '=' came first, so the word stays an assignment; in "A"=b the quote came
        // first, so it does not.
        if (word.bareEquals == std::string::npos) {
            word.quotedName = true;
        }
    };

    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        switch (c) {
        case ' ':
        case '\t':
            endWord();
            break;
        case '\n':
        case ';':
            endCommand();
            break;
        case '&':
            // "a && b" gives the same result as "a; b": ShellCommand does not record which
            // separator stood between them.
            if (i + 1 < line.size() && line[i + 1] == '&') {
                endCommand();
                ++i;
                break;
            }
            fail(error, "background jobs ('&') are not supported");
            return std::nullopt;
        case '\'': {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) {
                fail(error, "unterminated single quote");
                return std::nullopt;
            }
            markQuoted();
            // Appending to the current word joins adjacent pieces: a'b c'd becomes the one word
            // "ab cd".
            word.text.append(line.substr(i + 1, close - i - 1));
            inWord = true;
            i = close;
            break;
        }
        case '"': {
            markQuoted();
            inWord = true;
            std::size_t k = i + 1;
            for (; k < line.size() && line[k] != '"'; ++k) {
                const char d = line[k];
                // Before any other character the backslash itself is kept, as the last branch
                // pushes it.
                if (d == '\\' && k + 1 < line.size() &&
                    (line[k + 1] == '"' || line[k + 1] == '\\' || line[k + 1] == '$' ||
                     line[k + 1] == '`')) {
                    word.text.push_back(line[++k]);
                } else if (d == '$' || d == '`') {
                    fail(error, "substitutions and $ expansions are not supported");
                    return std::nullopt;
                } else {
                    word.text.push_back(d);
                }
            }
            if (k >= line.size()) {
                fail(error, "unterminated double quote");
                return std::nullopt;
            }
            i = k;
            break;
        }
        case '\\':
            if (i + 1 >= line.size()) {
                fail(error, "trailing backslash");
                return std::nullopt;
            }
            markQuoted();
            if (line[i + 1] != '\n') { // backslash-newline joins lines
                word.text.push_back(line[i + 1]);
                inWord = true;
            }
            ++i;
            break;
        case '|':
        case '<':
        case '>':
        case '`':
        case '$':
        case '(':
        case ')':
            fail(error, std::string("'") + c + "' is not supported by the simulated shell");
            return std::nullopt;
        case '=':
            if (word.bareEquals == std::string::npos) {
                // The index counts characters in the unquoted text, not in line: for a"b"=c it is
                // 2.
                word.bareEquals = word.text.size();
            }
            word.text.push_back(c);
            inWord = true;
            break;
        // Characters such as '*' and '#' get no special treatment and stay in the word as they
        // are.
        default:
            word.text.push_back(c);
            inWord = true;
            break;
        }
    }
    endCommand();
    return commands;
}

} // namespace driftwell::simdevice
