/*
 * Checks how a shell command line is split into commands, words, assignments and the exec flag.
 * The tables cover quoting and separators as sh treats them, then the prefixes taken off a
 * command. Syntax the parser does not support must be refused with a message instead of being
 * passed on as plain words.
 */
#include "shell_words.h"

#include <gtest/gtest.h>

using namespace driftwell::simdevice;

namespace {

using Words = std::vector<std::string>;

TEST(ShellWordsTest, SplitsCommandLinesAsShWould) {
    // Only the words are compared, so a leading exec is missing from them. Adjacent pieces join
    // into one word, as in 'it'\''s', and '' still counts as a word. Empty commands between
    // separators are dropped.
    const struct {
        const char* line;
        std::vector<Words> commands;
    } cases[] = {
        {"logcat -v threadtime -T 10", {{"logcat", "-v", "threadtime", "-T", "10"}}},
        // What the adb tool sends for `adb logcat -v threadtime -T 10`.
        {R"(export ANDROID_LOG_TAGS="''"; exec logcat '-v' 'threadtime' '-T' '10')",
         {{"export", "ANDROID_LOG_TAGS=''"}, {"logcat", "-v", "threadtime", "-T", "10"}}},
        {"  ps\t-A   -o PID,NAME  ", {{"ps", "-A", "-o", "PID,NAME"}}},
        {R"(echo 'it'\''s' "a \"b\" \\ c" d\ e)", {{"echo", "it's", R"(a "b" \ c)", "d e"}}},
        {"echo ''", {{"echo", ""}}},
        {"echo a;echo b && echo c\necho d",
         {{"echo", "a"}, {"echo", "b"}, {"echo", "c"}, {"echo", "d"}}},
        {"echo 'a|b>c;$x'", {{"echo", "a|b>c;$x"}}},
        {"", {}},
        {" ; ;", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto commands = parseShellCommandLine(c.line, &error);
        ASSERT_TRUE(commands) << c.line << ": " << error;
        // Guards the indexing in the loop below.
        ASSERT_EQ(commands->size(), c.commands.size()) << c.line;
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ((*commands)[i].words, c.commands[i]) << c.line << " command " << i;
        }
    }
}

TEST(ShellWordsTest, TakesExecAndAssignmentsOffTheCommand) {
    const auto commands = parseShellCommandLine("A=1 B='x y' exec logcat -d; C=2; D\"=3\" ps");
    ASSERT_TRUE(commands);
    ASSERT_EQ(commands->size(), 3u);
    const ShellCommand& first = (*commands)[0];
    EXPECT_TRUE(first.exec);
    EXPECT_EQ(first.words, (Words{"logcat", "-d"}));
    ASSERT_EQ(first.assignments.size(), 2u);
    EXPECT_EQ(first.assignments[1], (std::pair<std::string, std::string>{"B", "x y"}));
    // Assignments alone still make a command, one without words.
    EXPECT_TRUE((*commands)[1].words.empty());
    EXPECT_EQ((*commands)[1].assignments.size(), 1u);
    // A quoted '=' makes no assignment; a quoted exec is a command name.
    EXPECT_EQ((*commands)[2].words, (Words{"D=3", "ps"}));
    const auto quotedExec = parseShellCommandLine("'exec' ps");
    ASSERT_TRUE(quotedExec);
    EXPECT_FALSE((*quotedExec)[0].exec);
    EXPECT_EQ((*quotedExec)[0].words, (Words{"exec", "ps"}));
}

TEST(ShellWordsTest, RefusesWhatItCannotRun) {
    // The same characters pass inside single quotes, but "$(id)" is refused because double quotes
    // do not stop expansion.
    for (const char* line :
         {"echo 'open", "echo \"open", "echo end\\", "logcat | grep x", "ps > /sdcard/x",
          "sleep 1 &", "a || b", "echo $HOME", "echo \"$(id)\"", "echo `id`", "(ps)"}) {
        std::string error;
        EXPECT_FALSE(parseShellCommandLine(line, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

} // namespace
