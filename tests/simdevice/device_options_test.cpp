/*
 * Checks how command line arguments become device options, and which combinations are refused.
 * Arguments go to parseDeviceOptions without a program name; the result holds the port, the trace
 * and help flags and a DeviceConfig. Options that name files are given real ones from a temporary
 * directory, because parsing already loads the keys and the capture. Refusals must return nothing
 * and fill in the error text.
 */
#include "device_options.h"

#include "support/temp_dir.h"
#include "test_keys.h"

#include <gtest/gtest.h>

using namespace driftwell::simdevice;

namespace {

TEST(DeviceOptionsTest, ReadsEveryOption) {
    driftwell::support::TempDir dir;
    const std::string keys =
        dir.writeFile("keys", *ADBPublicKey::encode(testkeys::firstKey().get()) + " a@b\n");
    // Both spellings occur, "--model=My_Phone" and a name followed by its value. Flags such as
    // --trace take no value, so the argument after them must be read as the next option.
    const auto options = parseDeviceOptions({"--port",
                                             "17000",
                                             "--serial",
                                             "S1",
                                             "--model=My_Phone",
                                             "--rate",
                                             "0.5",
                                             "--history",
                                             "7",
                                             "--close-after",
                                             "1000000",
                                             "--seed",
                                             "99",
                                             "--auth",
                                             "key",
                                             "--trusted-keys",
                                             keys,
                                             "--prompt",
                                             "accept:250",
                                             "--max-payload",
                                             "4096",
                                             "--buffer",
                                             "10",
                                             "--trace",
                                             "--cut-after",
                                             "30",
                                             "--garbage-after",
                                             "20",
                                             "--garbage-handshake",
                                             "--stall-after",
                                             "40",
                                             "--silent-ps"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->port, 17000);
    EXPECT_TRUE(options->trace);
    const DeviceConfig& config = options->config;
    EXPECT_EQ(config.serial, "S1");
    EXPECT_EQ(config.model, "My_Phone");
    // 0.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(config.rate, 0.5);
    EXPECT_EQ(config.history, 7u);
    EXPECT_EQ(config.closeAfter, 1000000u);
    EXPECT_EQ(config.seed, 99u);
    EXPECT_EQ(config.auth, AuthMode::Key);
    EXPECT_EQ(config.trustedKeys.size(), 1u);
    // "accept:250" carries two settings: the answer before the colon and the delay in milliseconds
    // after it.
    EXPECT_EQ(config.prompt, PromptAnswer::Accept);
    EXPECT_EQ(config.promptDelay, std::chrono::milliseconds(250));
    EXPECT_EQ(config.maxPayload, 4096u);
    EXPECT_EQ(config.bufferCapacity, 10u);
    EXPECT_EQ(config.cutAfter, 30u);
    EXPECT_EQ(config.garbageAfter, 20u);
    EXPECT_TRUE(config.garbageHandshake);
    EXPECT_EQ(config.stallAfter, 40u);
    EXPECT_TRUE(config.silentPs);

    // An answer without a delay is valid too. The other fields show what holds when an option is
    // left out.
    const auto defaults = parseDeviceOptions({"--prompt", "never"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->port, 0);
    EXPECT_EQ(defaults->config.auth, AuthMode::None);
    EXPECT_EQ(defaults->config.prompt, PromptAnswer::Never);
    EXPECT_TRUE(parseDeviceOptions({"--help"})->help);
}

TEST(DeviceOptionsTest, RefusesBadCommandLinesWithAMessage) {
    // Each row breaks one rule: 65536 is one above the largest port, "inf" parses as a number but
    // is no usable rate, "1e3" is no plain integer, and "accept:" has a colon without a delay.
    // "--port" and "--garbage-after" end before their value.
    const std::vector<std::vector<std::string>> cases = {
        {"--colour", "red"},
        {"--port"},
        {"--port", "65536"},
        {"--port", "-1"},
        {"--rate", "fast"},
        {"--rate", "-2"},
        {"--rate", "inf"},
        {"--history", "1e3"},
        {"--cut-after", "-5"},
        {"--garbage-after"},
        {"--model", "a;b"},
        {"--model", ""},
        {"--auth", "pin"},
        {"--prompt", "accept:"},
        {"--prompt", "maybe"},
        {"--max-payload", "10"},
        {"--trusted-keys", "/no/such/file"},
        {"stray"},
    };
    for (const auto& args : cases) {
        // Fresh for each row, so a message left by an earlier row cannot hide a missing one.
        std::string error;
        EXPECT_FALSE(parseDeviceOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(DeviceOptionsTest, ChoosesGeneratedContentOrAReplayedCapture) {
    driftwell::support::TempDir dir;
    const std::string capture = dir.writeFile("capture.log", "12-18 09:00:00.000  1  1 I A: one\n");
    struct Case {
        std::vector<std::string> args;
        LogContent content;
        bool replay, loop, ownPace;
        std::uint64_t history;
    };
    // A replay lowers the default history from 200 to 0, while an explicit --history wins even
    // when it stands before --replay, as in the last row. Giving --rate switches off the capture's
    // own pace; without it the flag is true, with or without a replay.
    const Case cases[] = {
        {{}, LogContent::Default, false, false, true, 200},
        {{"--content", "ascii"}, LogContent::Ascii, false, false, true, 200},
        {{"--content=mixed"}, LogContent::Mixed, false, false, true, 200},
        {{"--replay", capture}, LogContent::Default, true, false, true, 0},
        {{"--replay", capture, "--loop", "--rate", "500"},
         LogContent::Default,
         true,
         true,
         false,
         0},
        {{"--history=1", "--replay=" + capture}, LogContent::Default, true, false, true, 1},
    };
    for (const Case& c : cases) {
        // The first row has no arguments, so args[0] must not be touched there.
        SCOPED_TRACE(c.args.empty() ? "defaults" : c.args[0]);
        const auto options = parseDeviceOptions(c.args);
        ASSERT_TRUE(options);
        const DeviceConfig& config = options->config;
        EXPECT_EQ(config.content, c.content);
        // Has to be an ASSERT, because the next block dereferences the pointer.
        ASSERT_EQ(config.replay != nullptr, c.replay);
        if (c.replay) {
            EXPECT_EQ(config.replay->record(0), "12-18 09:00:00.000  1  1 I A: one");
        }
        EXPECT_EQ(config.replayLoop, c.loop);
        EXPECT_EQ(config.replayAtOwnPace, c.ownPace);
        EXPECT_EQ(config.history, c.history);
    }

    // A lone line feed gives a readable file without records, which is refused just like a missing
    // one.
    const std::string empty = dir.writeFile("empty.log", "\n");
    // The last two rows are about combinations: --loop needs a --replay to act on, and a replay
    // cannot be joined with a choice of generated content.
    const std::vector<std::vector<std::string>> refused = {
        {"--content", "utf8"},
        {"--content"},
        {"--replay"},
        {"--replay", ""},
        {"--replay", "/no/such/file"},
        {"--replay", empty},
        {"--loop"},
        {"--replay", capture, "--content", "mixed"},
    };
    for (const auto& args : refused) {
        std::string error;
        // Named by the last argument, since the first is "--replay" in several rows.
        EXPECT_FALSE(parseDeviceOptions(args, &error)) << args.back();
        EXPECT_FALSE(error.empty()) << args.back();
    }
}

} // namespace
