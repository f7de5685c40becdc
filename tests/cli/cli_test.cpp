// driftwell-cli run as a real program on real files.

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace driftwell {
namespace {

using support::runChild;

const std::string kLines =
    "--------- beginning of main\n"
    "01-02 03:04:05.678  1234  5678 D MyTag   : hello world\n"
    "\n"
    "01-02 03:04:05.679  1234  5679 I ActivityManager [system_server]: Start proc\n"
    "01-02 03:04:05.680   100   101 E Net: request timeout\r\n"
    "not a logcat line\n"
    "01-02 03:04:05.681   100   102 W ActivityTaskManager: slow \xC3\xA9v\xFF\xFE" "ent\n"
    "01-02 03:04:05.682     0     0 V Zero: last line without a line feed";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = support::cliPath();
        ASSERT_FALSE(cli_.empty()) << "DRIFTWELL_CLI is not set";
        logPath_ = dir_.writeFile("device.log", kLines);
    }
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
    const std::vector<std::string> keys = {"timestamp", "app", "pid", "tid",
                                           "tag", "level", "message", "rawLine"};
    for (const auto& line : lines) {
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
    const auto bracketed = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(bracketed["app"], "system_server");
    const auto crlf = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(crlf["message"], "request timeout");
    EXPECT_EQ(crlf["rawLine"], "01-02 03:04:05.680   100   101 E Net: request timeout\r");
    const auto fallback = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(fallback["level"], "");
    EXPECT_EQ(fallback["message"], "not a logcat line");
    const auto invalidBytesDropped = nlohmann::json::parse(lines[4]);
    EXPECT_EQ(invalidBytesDropped["message"], "slow \xC3\xA9vent");
    EXPECT_EQ(nlohmann::json::parse(lines[5])["tag"], "Zero");
}

TEST_F(Cli, ParseReadsStandardInput) {
    const auto result = run({"parse"}, "01-02 03:04:05.678 1 2 I T: from stdin\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["message"], "from stdin");
}

struct FilterCase {
    std::vector<std::string> options;
    std::string expression;
    std::vector<std::string> expectedPids; // of the printed lines, in order ("" for the fallback)
};

TEST_F(Cli, FilterPrintsTheRawLinesThatPassTheChain) {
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
        std::vector<std::string> args = {"filter"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.expression);
        args.push_back(logPath_);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> pids;
        for (const auto& line : splitLines(result.out)) {
            const auto entry = nlohmann::json::parse(run({"parse"}, line + "\n").out);
            pids.push_back(entry["pid"]);
        }
        EXPECT_EQ(pids, c.expectedPids) << "expression '" << c.expression << "'";
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
    }
}

TEST_F(Cli, FilterKeepsRawLinesByteForByte) {
    const auto result = run({"filter", "level:E", logPath_});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "01-02 03:04:05.680   100   101 E Net: request timeout\r\n");
}

TEST_F(Cli, ErrorsExitWithStatusTwoAndOneLine) {
    const std::string notJson = dir_.writeFile("broken.json", "{ not json");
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
        EXPECT_TRUE(result.out.empty());
        EXPECT_EQ(result.err.rfind("driftwell-cli: ", 0), 0u) << result.err;
    }
}

} // namespace
} // namespace driftwell
