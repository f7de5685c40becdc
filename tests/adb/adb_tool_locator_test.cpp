/*
 * Checks how an adb executable is found and how a server is started with it, mostly with shell
 * scripts in a temporary directory standing in for the tools. findADBPath gets its search places
 * as an argument, while ensureADBPath and ensureServerRunning use an override and a cache that
 * outlive a single call, so the fixture clears both after each test. Recording scripts append a
 * line per run to a file, which shows whether a tool ran and with what arguments. The last test
 * drives the real adb on a private port and is skipped where that tool is absent.
 */
#include "adb/adb_tool_locator.h"

#include "adb/adb_client.h"
#include "adb/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

using support::ScopedEnvironment;

constexpr const char* kRealADB = "/usr/bin/adb";

class ADBToolLocatorTest : public ::testing::Test {
protected:
    // The cache outlives the fixture object, so a path remembered earlier in the process could
    // otherwise answer the first ensureADBPath of a test.
    void SetUp() override { resetADBPathCache(); }
    void TearDown() override {
        // Both steps are needed: without the first the next test would search this test's places,
        // and without the second it could be handed a path inside this test's directory.
        setADBSearchPlacesForTesting(std::nullopt);
        resetADBPathCache();
    }

    // The name may contain directories, as in "usr-local/adb". The chmod is what makes the file a
    // valid candidate, since writeFile alone leaves it non-executable. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    std::string executable(const std::string& name, const std::string& script) {
        const std::string path = dir_.writeFile(name, script);
        EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        return path;
    }
    // A stand-in tool that appends its arguments, one line per run, to a record file.
    std::string recordingTool(const std::string& name) {
        // The count before the colon keeps argument boundaries visible: one argument "a b" is
        // recorded as "1:a b", two arguments as "2:a b".
        return executable(name, "#!/bin/sh\necho \"$#:$*\" >> '" + recordPath(name) + "'\n");
    }
    std::string recordPath(const std::string& name) const { return dir_.filePath(name + ".runs"); }
    // Tests compare this with "" to show that a tool never ran, so they rely on readFile giving an
    // empty string for a missing file.
    std::string runsOf(const std::string& name) const { return dir_.readFile(name + ".runs"); }

    support::TempDir dir_;
};

TEST_F(ADBToolLocatorTest, FirstExecutableCandidateWins) {
    dir_.writeFile("plain/adb", "#!/bin/sh\n"); // not executable
    ASSERT_EQ(::mkdir(dir_.filePath("folder").c_str(), 0755), 0);
    // A directory normally carries execute permission, so a test of that permission alone would
    // accept this candidate.
    ASSERT_EQ(::mkdir(dir_.filePath("folder/adb").c_str(), 0755), 0); // a directory
    const std::string first = executable("usr-local/adb", "#!/bin/sh\n");
    const std::string second = executable("homebrew/adb", "#!/bin/sh\n");
    recordingTool("which");
    // The unsuitable candidates come first, so the search has to pass over each of them, and two
    // good ones follow to show that order decides.
    const ADBSearchPlaces places{{dir_.filePath("missing/adb"), dir_.filePath("plain/adb"),
                                  dir_.filePath("folder/adb"), first, second},
                                 dir_.filePath("which")};
    EXPECT_EQ(findADBPath(places), first);
    EXPECT_EQ(runsOf("which"), ""); // a fixed place hit: which is not asked
}

TEST_F(ADBToolLocatorTest, WhichIsAskedWhenNoFixedPlaceHasTheTool) {
    const std::string target = executable("some/dir/adb", "#!/bin/sh\n");
    const std::string plain = dir_.writeFile("plain/adb", "#!/bin/sh\n");
    // Whitespace around the printed path is trimmed, and the result must still name an executable
    // file. A plain file, a directory, empty output and a path with a stray 0xff byte therefore
    // all give nullopt.
    const struct {
        std::string printed;
        std::optional<std::string> found;
    } cases[] = {
        {target + "\n", target},
        {"  " + target + " \t\r\n", target},
        {plain + "\n", std::nullopt},
        {dir_.filePath("some/dir") + "\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {target + "\xff\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text goes through a file and cat, so that odd bytes and empty output reach the
        // locator without any shell quoting.
        dir_.writeFile("printed", c.printed);
        executable("which", "#!/bin/sh\necho \"$#:$*\" >> '" + recordPath("which") + "'\ncat '" +
                                dir_.filePath("printed") + "'\n");
        const ADBSearchPlaces places{{dir_.filePath("missing/adb")}, dir_.filePath("which")};
        EXPECT_EQ(findADBPath(places), c.found) << c.printed;
    }
    // The record grows by one line per case, so only its first six characters, exactly one line,
    // are compared.
    EXPECT_EQ(runsOf("which").substr(0, 6), "1:adb\n"); // the single argument "adb"
    EXPECT_EQ(findADBPath({{}, dir_.filePath("no-which")}), std::nullopt);
}

TEST_F(ADBToolLocatorTest, DefaultPlacesInOrder) {
    ScopedEnvironment home("HOME", "/home/dev");
    {
        // These two values last only for the inner block; the second half of the test sets its
        // own.
        ScopedEnvironment sdk("ANDROID_HOME", "/opt/sdk");
        ScopedEnvironment root("ANDROID_SDK_ROOT", "/opt/root");
        const std::vector<std::string> expected = {
            "/home/dev/bin/adb",
            "/usr/local/bin/adb",
            "/opt/homebrew/bin/adb",
            "/home/dev/Library/Android/sdk/platform-tools/adb",
            "/usr/bin/adb",
            "/opt/sdk/platform-tools/adb",
            "/opt/root/platform-tools/adb",
            "/home/dev/Android/Sdk/platform-tools/adb",
        };
        const auto places = defaultADBSearchPlaces();
        EXPECT_EQ(places.candidates, expected);
        EXPECT_EQ(places.whichProgram, "/usr/bin/which");
    }
    ScopedEnvironment sdk("ANDROID_HOME", std::nullopt);
    // An unset variable and an empty one are treated alike: each drops its entry. Eight places
    // become six, and the one under Android/Sdk moves from index 7 to index 5.
    ScopedEnvironment root("ANDROID_SDK_ROOT", "");
    const auto places = defaultADBSearchPlaces();
    ASSERT_EQ(places.candidates.size(), 6u);
    EXPECT_EQ(places.candidates[4], "/usr/bin/adb");
    EXPECT_EQ(places.candidates[5], "/home/dev/Android/Sdk/platform-tools/adb");
}

TEST_F(ADBToolLocatorTest, EnsureADBPathRemembersOnlyAHit) {
    const std::string path = dir_.filePath("sdk/adb");
    setADBSearchPlacesForTesting(ADBSearchPlaces{{path}, ""});
    EXPECT_EQ(ensureADBPath(), std::nullopt);
    executable("sdk/adb", "#!/bin/sh\n"); // a failed search is not remembered
    EXPECT_EQ(ensureADBPath(), path);
    // With the file gone, only the cache can still supply the path, which shows that a remembered
    // hit is not checked again.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(ensureADBPath(), path); // a hit is
    resetADBPathCache();
    EXPECT_EQ(ensureADBPath(), std::nullopt);
}

TEST_F(ADBToolLocatorTest, NoServerAndNoToolStartsNothing) {
    // A free port keeps a server already running on the developer's machine from being taken for
    // the one asked about.
    ScopedEnvironment port("ANDROID_ADB_SERVER_PORT", std::to_string(support::freeLocalPort()));
    recordingTool("which");
    setADBSearchPlacesForTesting(ADBSearchPlaces{{dir_.filePath("missing/adb")}, ""});
    EXPECT_FALSE(ensureServerRunning());
}

TEST_F(ADBToolLocatorTest, NoServerRunsStartServerThenAsksAgain) {
    ScopedEnvironment port("ANDROID_ADB_SERVER_PORT", std::to_string(support::freeLocalPort()));
    const std::string tool = recordingTool("adb"); // starts no server
    setADBSearchPlacesForTesting(ADBSearchPlaces{{tool}, ""});
    // The script exits with success but no server appears, so the false result has to come from
    // asking the server again and not from the tool's exit status.
    EXPECT_FALSE(ensureServerRunning());
    EXPECT_EQ(runsOf("adb"), "1:start-server\n");
}

// The real adb server on a private port, with a private home for its keys; killed at the end
// even when the test fails.
class RealADBServer {
public:
    RealADBServer()
        : port_(support::freeLocalPort()),
          portEnvironment_("ANDROID_ADB_SERVER_PORT", std::to_string(port_)),
          homeEnvironment_("HOME", home_.path()) {}
    // The body runs before the members are destroyed, so kill-server still sees the private port
    // and home.
    ~RealADBServer() {
        std::string output;
        ChildProcess::run(kRealADB, {"kill-server"}, output, nullptr, nullptr);
        // Waits until the server stops answering, polling every 20 ms, but gives up after 10
        // seconds so that a stuck server cannot hang the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ADBClient::serverIsAvailable() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int port() const { return port_; }

private:
    // Declaration order matters here: members are initialised in this order, portEnvironment_
    // reads port_ and homeEnvironment_ reads home_. Destruction goes backwards, so HOME is
    // restored before home_ is destroyed.
    int port_;
    ScopedEnvironment portEnvironment_;
    support::TempDir home_;
    ScopedEnvironment homeEnvironment_;
};

TEST_F(ADBToolLocatorTest, StartsTheRealServerAndLeavesARunningOneAlone) {
    if (::access(kRealADB, X_OK) != 0) {
        GTEST_SKIP() << "no adb tool installed";
    }
    // Created only after the skip check, because its destructor runs the real tool.
    RealADBServer server;
    // If something already answered on this port, ensureServerRunning could succeed without having
    // started anything.
    ASSERT_FALSE(ADBClient::serverIsAvailable());
    setADBSearchPlacesForTesting(ADBSearchPlaces{{kRealADB}, ""});
    ASSERT_TRUE(ensureServerRunning());
    EXPECT_TRUE(ADBClient::serverIsAvailable());
    std::string error;
    EXPECT_TRUE(ADBClient::listDevicesWithError(&error).has_value()) << error;

    // Already running: the tool is neither searched for nor run.
    resetADBPathCache();
    recordingTool("which");
    const std::string stub = recordingTool("adb");
    // The remembered real path was dropped above, so a needless start would have to run the stub
    // and would leave a line in its record.
    setADBSearchPlacesForTesting(ADBSearchPlaces{{stub}, dir_.filePath("which")});
    EXPECT_TRUE(ensureServerRunning());
    EXPECT_EQ(runsOf("adb"), "");
    EXPECT_EQ(runsOf("which"), "");
}

} // namespace
} // namespace driftwell::adb
