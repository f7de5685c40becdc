// driftwell-cli run as a real program on real files.

#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace driftwell {
namespace {

using support::runChild;

// Gives six records, with the pids 1234, 1234, 100, none, 100 and 0; the section line and the
// empty line give none. The literal is broken before "ent" because "e" is a hex digit and would
// become part of the \xFE escape.
const std::string kLines =
    "--------- beginning of main\n"
    "01-02 03:04:05.678  1234  5678 D MyTag   : hello world\n"
    "\n"
    "01-02 03:04:05.679  1234  5679 I ActivityManager [system_server]: Start proc\n"
    "01-02 03:04:05.680   100   101 E Net: request timeout\r\n"
    "not a logcat line\n"
    "01-02 03:04:05.681   100   102 W ActivityTaskManager: slow \xC3\xA9v\xFF\xFE"
    "ent\n"
    "01-02 03:04:05.682     0     0 V Zero: last line without a line feed";

// Drops the line feeds but keeps a "\r" before them. A line feed at the end adds no empty last
// line, and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Gives each test its own directory with kLines in a file, and the path of the program to run.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = support::cliPath();
        // A fatal failure in SetUp keeps the test body from running, so no test tries to start an
        // empty path.
        ASSERT_FALSE(cli_.empty()) << "DRIFTWELL_CLI is not set";
        logPath_ = dir_.writeFile("device.log", kLines);
    }
    // Each argument is an element of its own, so an expression with spaces, quotes or bars, or an
    // empty one, is still one argument.
    support::ChildResult run(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> command;
        command.reserve(args.size() + 1);
        command.push_back(cli_);
        command.insert(command.end(), args.begin(), args.end());
        return runChild(command, input);
    }

    support::TempDir dir_;
    std::string cli_;
    std::string logPath_;
};

TEST_F(Cli, ParsePrintsOneJsonObjectPerRecordWithTheKeysInOrder) {
    const auto result = run({"parse", logPath_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = splitLines(result.out);
    ASSERT_EQ(lines.size(), 6u) << result.out; // section line and empty line skipped
    const std::vector<std::string> keys = {"timestamp", "app",   "pid",     "tid",
                                           "tag",       "level", "message", "rawLine"};
    for (const auto& line : lines) {
        // An ordered_json keeps the keys as they were printed. The plain json type sorts them, and
        // the comparison of the order would mean nothing.
        const auto object = nlohmann::ordered_json::parse(line);
        std::vector<std::string> got;
        for (const auto& item : object.items()) {
            got.push_back(item.key());
        }
        EXPECT_EQ(got, keys) << line;
    }
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["timestamp"], "01-02 03:04:05.678");
    EXPECT_EQ(first["tag"], "MyTag");
    EXPECT_EQ(first["message"], "hello world");
    EXPECT_EQ(first["app"], "");
    // Without a process map, the name in brackets is the only source of the app; the first record
    // has none and prints an empty string.
    const auto bracketed = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(bracketed["app"], "system_server");
    const auto crlf = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(crlf["message"], "request timeout");
    // The message loses the carriage return, but the raw line keeps it.
    EXPECT_EQ(crlf["rawLine"], "01-02 03:04:05.680   100   101 E Net: request timeout\r");
    // A line in no known form still prints all the keys, with the whole text as its message.
    const auto fallback = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(fallback["level"], "");
    EXPECT_EQ(fallback["message"], "not a logcat line");
    const auto invalidBytesDropped = nlohmann::json::parse(lines[4]);
    // \xFF and \xFE are dropped and the text around them closes up, while the valid two-byte
    // character before them stays.
    EXPECT_EQ(invalidBytesDropped["message"], "slow \xC3\xA9vent");
    EXPECT_EQ(nlohmann::json::parse(lines[5])["tag"], "Zero");
}

TEST_F(Cli, ParseReadsStandardInput) {
    // With no file argument the program reads its input. One line gives one object, so the whole
    // output can be parsed as a single JSON text.
    const auto result = run({"parse"}, "01-02 03:04:05.678 1 2 I T: from stdin\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["message"], "from stdin");
}

// One call of the filter command with the records it should let through, told apart by their pids.
struct FilterCase {
    std::vector<std::string> options;
    std::string expression;
    std::vector<std::string> expectedPids; // of the printed lines, in order ("" for the fallback)
};

TEST_F(Cli, FilterPrintsTheRawLinesThatPassTheChain) {
    // The two groups act differently: "Warnings" counts only when it is selected, while
    // "~exclusion" removes pid 0 as soon as the library is loaded. Its level value "W+" takes in W
    // and E.
    const std::string library = dir_.writeFile("filters.json", R"({
        "version": 1,
        "filters": [
            {"type": "group", "name": "Warnings", "combination": "AND",
             "children": [{"type": "condition", "field": "level", "op": "is", "value": "W+"}]},
            {"type": "group", "name": "~exclusion", "combination": "OR",
             "children": [{"type": "condition", "field": "pid", "op": "is", "value": "0"}]}
        ]})");
    const std::vector<FilterCase> cases = {
        {{}, "", {"1234", "1234", "100", "", "100", "0"}}, // no library: pid 0 is not excluded
        {{}, "tag:activity level:EW || msg:timeout", {"100", "100"}},
        {{}, "TAG:mytag", {"1234"}},
        {{"--hide", "DW"}, "", {"1234", "100", "", "0"}},
        {{"--library", library}, "", {"1234", "1234", "100", "", "100"}},
        {{"--library", library, "--select", "Warnings"}, "", {"100", "100"}},
        {{"--library", library, "--select", "Warnings", "--hide", "E"}, "", {"100"}},
        {{}, "pid:0", {"0"}},
        {{}, "zzz", {}},
    };
    for (const auto& c : cases) {
        // The order is options, expression, input file. The expression is passed even when it is
        // empty, or the file name would take its place.
        std::vector<std::string> args = {"filter"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.expression);
        args.push_back(logPath_);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> pids;
        for (const auto& line : splitLines(result.out)) {
            // The filter prints raw lines, so each one goes through the parse command again to get
            // its pid. The line feed that splitLines removed is put back.
            const auto entry = nlohmann::json::parse(run({"parse"}, line + "\n").out);
            pids.push_back(entry["pid"]);
        }
        EXPECT_EQ(pids, c.expectedPids) << "expression '" << c.expression << "'";
        // The last line of the input has no line feed, yet the output has to end with one whenever
        // it prints anything.
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
    }
}

TEST_F(Cli, FilterKeepsRawLinesByteForByte) {
    const auto result = run({"filter", "level:E", logPath_});
    ASSERT_EQ(result.exitCode, 0);
    // The carriage return is printed too, so the output is the input line unchanged.
    EXPECT_EQ(result.out, "01-02 03:04:05.680   100   101 E Net: request timeout\r\n");
}

TEST_F(Cli, ErrorsExitWithStatusTwoAndOneLine) {
    const std::string notJson = dir_.writeFile("broken.json", "{ not json");
    // Covers input files that do not exist, unknown options, a library that is missing or is not
    // JSON (the log file serves as one), an option without its value, and an unknown command.
    const std::vector<std::vector<std::string>> calls = {
        {"parse", dir_.filePath("missing.log")},
        {"filter", "x", dir_.filePath("missing.log")},
        {"filter", "--frobnicate", "x", logPath_},
        {"parse", "--frobnicate"},
        {"filter", "--library", dir_.filePath("missing.json"), "x", logPath_},
        {"filter", "--library", notJson, "x", logPath_},
        {"filter", "--library", logPath_, "x", logPath_},
        {"filter", "--library"},
        {"bogus-command"},
    };
    for (const auto& call : calls) {
        const auto result = run(call);
        EXPECT_EQ(result.exitCode, 2) << call[0] << " " << (call.size() > 1 ? call[1] : "");
        EXPECT_FALSE(result.err.empty());
        // A failing call prints nothing to standard output, so a program reading it never takes an
        // error for a record.
        EXPECT_TRUE(result.out.empty());
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(result.err.rfind("driftwell-cli: ", 0), 0u) << result.err;
    }
}

// Lines that stress every shortcut of the fast paths: non-ASCII text whose case mapping
// reaches ASCII (the Kelvin sign, dotted capital I), invalid UTF-8 (also right before a line
// feed and inside words), section and empty lines, CR LF, bracketed apps, bytes that JSON
// escapes, and lines in no known form.
std::string generatedLog(std::mt19937& rng, std::size_t lines) {
    const std::vector<std::string> tags = {"ActivityManager", "chatty",   "Net", "ACTIVITY",
                                           "Act\xC4\xB0vity", "wificond", "T",   "a:b"};
    // The Kelvin sign is written as a literal of its own because the "e" after it would be read as
    // part of the hex escape. "\xE2\x80" is a three-byte character without its last byte, so
    // whatever follows it decides where the invalid part ends.
    const std::vector<std::string> words = {"activity",
                                            "timeout",
                                            "TimeOut",
                                            "act",
                                            "ivity",
                                            "\xE2\x84\xAA"
                                            "elvin",
                                            "kelvin",
                                            "caf\xC3\xA9",
                                            "[x]:",
                                            "q\"uote",
                                            "back\\slash",
                                            "tab\tbed",
                                            "ctl\x01",
                                            "acti\xFFvity",
                                            "\xE2\x80",
                                            "ok"};
    auto pick = [&](const std::vector<std::string>& v) {
        return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
    };
    // Gives 0 to n - 1, so roll(n) == 0 holds once in n draws on average.
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        // Out of 100, 3 are section lines, 2 are empty, 3 have no known form and the other 92 are
        // log lines.
        const int kind = roll(100);
        if (kind < 3) {
            text += "--------- beginning of main";
        } else if (kind < 5) {
            // empty line
        } else if (kind < 8) {
            text += "no form " + pick(words) + " " + pick(words);
        } else {
            // Now and then white space other than spaces before the level (which the line
            // patterns take too), or a letter that is no level.
            const std::vector<std::string> beforeLevel = {" ", " ",  " ",         " ",   " ",
                                                          " ", "\t", " \xC2\xA0", "\x0B"};
            // Milliseconds start at 100 and so always have three digits. C++ leaves open in which
            // order the operands of + draw from the generator, so one seed may give different logs
            // under different compilers. The tests don't mind, since they compare runs over the
            // same text.
            text += "01-02 03:04:05." + std::to_string(100 + roll(900)) + "  " +
                    std::to_string(roll(5000)) + "  " + std::to_string(roll(5000)) +
                    pick(beforeLevel) + "VDIWEFX"[roll(7)] + " " + pick(tags);
            // About one line in eight names its app in brackets, which is the part that app: terms
            // can match.
            if (roll(8) == 0) {
                text += " [com.app." + pick(words) + "]";
            }
            text += ":";
            // Zero to five words; with none the line ends right after the colon and the message is
            // empty.
            for (int w = roll(6); w > 0; --w) {
                text += " " + pick(words);
            }
        }
        // Applies to every kind of line, so a section line or an otherwise empty line can end in
        // CR LF too.
        if (roll(20) == 0) {
            text += "\r";
        }
        text += "\n";
    }
    return text;
}

// Quick filter expressions built from words, field tests, levels, ids, groups and bars.
std::string generatedExpression(std::mt19937& rng) {
    // Terms that match often stand beside ones that rarely or never do, such as "zzz". Some are
    // there for their form: a field without a value, a term with a space in it, a quote, groups
    // with their own bars, and field names in capitals.
    const std::vector<std::string> tokens = {"activity",
                                             "ACTIVITY",
                                             "timeout",
                                             "kelvin",
                                             "\xE2\x84\xAA"
                                             "elvin",
                                             "caf\xC3\xA9",
                                             "ok",
                                             "tag:activity",
                                             "TAG:net",
                                             "msg:timeout",
                                             "message:ivity",
                                             "app:com",
                                             "app:activity",
                                             "level:E",
                                             "level:EW",
                                             "level:d",
                                             "pid:12",
                                             "tid:7",
                                             "(timeout || level:F)",
                                             "(ok)",
                                             "act ivity",
                                             "q\"uote",
                                             "[x]:",
                                             "tag:",
                                             "zzz"};
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string expression;
    // Joins one to three alternatives with bars, each built from one to three draws from the list.
    for (int alternatives = 1 + roll(3); alternatives > 0; --alternatives) {
        if (!expression.empty()) {
            expression += " || ";
        }
        for (int k = 1 + roll(3); k > 0; --k) {
            expression += (k > 1 ? " " : "") +
                          tokens[static_cast<std::size_t>(roll(static_cast<int>(tokens.size())))];
        }
    }
    return expression;
}

TEST_F(Cli, FastPathsPrintTheBytesOfThePlainPath) {
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 rng(7);
    // A line far longer than a chunk and than the reads that find a chunk's last line feed.
    const std::string longLine =
        "01-02 03:04:05.678  1234  5678 W ActivityManager: " + std::string(150000, 'x') +
        " timeout activity\n";
    // The long line stands between two generated parts, so chunks before, inside and after it are
    // all tried. The file ends without a line feed, which makes the last record a case of its own.
    const std::string log =
        dir_.writeFile("generated.log", generatedLog(rng, 1500) + longLine +
                                            generatedLog(rng, 1500) + "no line feed");
    // The empty expression passes every record, and hiding VDIWEF takes out all six levels, so
    // both nearly full and nearly empty outputs are compared.
    std::vector<std::vector<std::string>> commands = {
        {"parse"},
        {"filter", ""},
        {"filter", "--hide", "DW", ""},
        {"filter", "--hide", "VDIWEF", ""},
        {"filter", "tag:activity level:EW || msg:timeout"},
        {"filter", "--hide", "E", "activity || kelvin"},
    };
    // With the six fixed commands this makes 46. Each runs on two inputs, once on the plain path
    // and four times with other settings: 460 runs of the program.
    for (int k = 0; k < 40; ++k) {
        commands.push_back({"filter", generatedExpression(rng)});
    }
    // Default threads and chunks, then chunks of a few lines on several threads so that
    // chunk edges fall everywhere (and hundreds of chunks inside the long line), then one
    // thread.
    const std::vector<std::pair<const char*, const char*>> runs = {
        {nullptr, nullptr}, {"4", "613"}, {"3", "301"}, {"1", "97"}};
    for (const auto& command : commands) {
        for (const std::string& input : {log, logPath_}) {
            std::vector<std::string> args = command;
            args.push_back(input);
            std::string plain;
            {
                // Set only inside this block. The variable has to be gone before the runs below,
                // or they would take the plain path too and compare it with itself.
                support::ScopedEnvironment env("DRIFTWELL_CLI_PLAIN_PATH", "1");
                const auto result = run(args);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                plain = result.out;
            }
            for (const auto& [threads, chunk] : runs) {
                // A null pointer stands for the program's default here, as the failure text below
                // also prints it.
                support::ScopedEnvironment threadCount("DRIFTWELL_CLI_THREADS", threads);
                support::ScopedEnvironment chunkBytes("DRIFTWELL_CLI_CHUNK_BYTES", chunk);
                const auto result = run(args);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                // Compares all bytes, so a line that is lost, doubled, moved or cut at a chunk
                // edge fails. At 613 bytes a chunk, the long line alone spans more than 240 of
                // them.
                ASSERT_EQ(result.out, plain)
                    << command.back() << " on " << input << " with "
                    << (threads ? threads : "default") << " threads, chunks of "
                    << (chunk ? chunk : "default");
            }
        }
    }
    // Standard input goes through the same chunks.
    support::ScopedEnvironment chunkBytes("DRIFTWELL_CLI_CHUNK_BYTES", "101");
    // The one matching line takes up bytes 161 to 215 of kLines, so 202, twice the chunk size,
    // falls inside it. It still has to come out once and whole.
    const auto piped = run({"filter", "level:E", "-"}, kLines);
    EXPECT_EQ(piped.out, "01-02 03:04:05.680   100   101 E Net: request timeout\r\n");
}

// Output to a regular file goes past stdio and has its writeback started as it is written; it
// must still land where the descriptor stands: at the start of a truncated file, at the end of
// one opened for appending.
TEST_F(Cli, OutputToAFileHoldsTheBytesOfThePlainPath) {
    std::mt19937 rng(11);
    // Enough lines for the parsed output to pass the 2 MiB at which writeback is started.
    const std::string text = generatedLog(rng, 40000);
    const std::string log = dir_.writeFile("file-output.log", text);
    const std::string out = dir_.filePath("out.txt");
    // Stands in the output file before each run: a truncating redirect must remove it, an
    // appending one must keep it in front.
    const std::string before = "already here\n";
    // The first list spells out its type because bare braces alone give the loop nothing to deduce
    // an element type from.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"parse", log},
                                                    {"parse", "-"},
                                                    {"filter", "", log},
                                                    {"filter", "level:EW", log}}) {
        // Standard input goes through the threaded reader and its own writer.
        const std::string input = command.back() == "-" ? text : "";
        // The reference comes through the pipe, not from a file, so it does not depend on the way
        // of writing that is tested here.
        std::string plain;
        {
            support::ScopedEnvironment env("DRIFTWELL_CLI_PLAIN_PATH", "1");
            const auto result = run(command, input);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            plain = result.out;
        }
        if (command[0] == "parse") {
            // Makes sure the parse cases really pass 2 MiB (2097152 bytes). With less text the
            // test would still succeed but never reach the writeback. The filter cases are not
            // held to this size.
            ASSERT_GT(plain.size(), std::size_t{2} << 20);
        }
        // The cast gives both elements the type const char*; a bare nullptr has a type of its own,
        // and the list could not be deduced.
        for (const char* chunk : {static_cast<const char*>(nullptr), "613"}) {
            support::ScopedEnvironment chunkBytes("DRIFTWELL_CLI_CHUNK_BYTES", chunk);
            support::ScopedEnvironment threads("DRIFTWELL_CLI_THREADS", "4");
            for (const std::string redirect : {">", ">>"}) {
                // Written anew for each run, as otherwise the output of the run before would still
                // be in the file when the next one appends.
                dir_.writeFile("out.txt", before);
                // The shell takes "sh" as its $0 and the output path as $1. After the shift, "$@"
                // is the program with its arguments, each still quoted as one word. Because of
                // exec the program takes the shell's place, so the exit status and the standard
                // input are its own.
                std::vector<std::string> argv = {
                    "/bin/sh", "-c", "out=$1; shift; exec \"$@\" " + redirect + " \"$out\"",
                    "sh",      out,  cli_};
                argv.insert(argv.end(), command.begin(), command.end());
                const auto result = runChild(argv, input);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                // With ">>" the file must hold the old line followed by the plain output, with ">"
                // the plain output alone. Writing from offset 0 in the appending case would
                // overwrite the old line and fail here.
                EXPECT_EQ(dir_.readFile("out.txt"), (redirect == ">>" ? before : "") + plain)
                    << command[0] << " " << command[1] << " " << redirect << " chunks of "
                    << (chunk ? chunk : "default");
            }
        }
    }
}

} // namespace
} // namespace driftwell
