// driftwell-simdevice driven by the real adb tool and server: a private server on a free port
// with a temporary HOME, devices on free ports, all stopped when a test ends.

#include "log_generator.h"

#include "adb/process_name_map.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the device the
// environment as the fixture has changed it, including the temporary HOME.
extern char** environ;

using namespace driftwell;
using namespace std::chrono_literals;

namespace {

constexpr const char* kADB = "/usr/bin/adb";
// Runs adb under a time limit. A command that hangs is ended and gives a non-zero exit code, so
// the test fails instead of blocking the whole run.
constexpr const char* kTimeout = "/usr/bin/timeout";

// $DRIFTWELL_SIMDEVICE, else the program where the build puts it beside this test program.
std::string simdeviceProgram() {
    if (const std::string path = support::simdevicePath(); !path.empty()) {
        return path;
    }
    char self[4096];
    // readlink writes no terminating zero, so the returned length builds the string. A result of
    // zero or less means the program's own path is unknown.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "";
    }
    std::string path(self, static_cast<std::size_t>(length));
    // The path is taken from the directory of this program: /b/tests/t leads to
    // /b/tests/../tools/simdevice/driftwell-simdevice. An empty result makes the fixture skip the
    // tests.
    path = path.substr(0, path.rfind('/')) + "/../tools/simdevice/driftwell-simdevice";
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

// One driftwell-simdevice child. Stopped with SIGTERM (SIGKILL if it lingers) and reaped.
class SimDevice {
public:
    // Starts the child and waits until it reports its port. A failure at any step leaves port() at
    // 0 instead of throwing, so whoever creates a device has to check it.
    SimDevice(const std::vector<std::string>& options, const std::string& logPath) {
        // Port 0 lets the system choose a free port, so several devices can run side by side. The
        // number is then known only from the line the child prints.
        std::vector<std::string> argv{simdeviceProgram(), "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        int out[2];
        // Close-on-exec keeps both pipe ends out of every program started from here. The copy that
        // becomes the child's standard output does not carry the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        // The pointers refer to the strings in argv, so argv must stay unchanged until the spawn
        // call has returned.
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        // posix_spawn returns the error number directly and leaves the pid unspecified on failure.
        // That is why pid_ is set back to -1 below, or stop() could signal a process that is not
        // ours.
        const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        // The parent also gives up its write end here. Otherwise a child that dies before printing
        // its line would not cause an end of file, and the read would wait for its full time.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        stdout_ = out[0];
        const std::string line = readLine(10s);
        if (std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port_) != 1) {
            port_ = 0;
        }
    }
    ~SimDevice() {
        // The child is stopped before the read end closes, since a child still writing to a pipe
        // without a reader would get SIGPIPE.
        stop();
        if (stdout_ >= 0) {
            ::close(stdout_);
        }
    }
    // The object owns a process and a descriptor. A copy would stop the one and close the other a
    // second time.
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    int port() const { return port_; }
    // The adb tool names a device connected over TCP by its host and port, so this text serves
    // both for connecting and for -s.
    std::string serial() const { return "127.0.0.1:" + std::to_string(port_); }

    // SIGTERM, then the exit status (SIGKILL and -1 when it does not end within 5 s).
    int stop() {
        // Repeated calls return the stored status. A test can stop the device itself and the
        // destructor can then call this again without harm.
        if (pid_ <= 0) {
            return exitStatus_;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        pid_t done = 0;
        // waitpid with WNOHANG returns 0 while the child still runs. The poll without descriptors
        // is just a pause of 10 ms between two looks.
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            ::poll(nullptr, 0, 10);
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exitStatus_ = -1;
        } else {
            // A child ended by a signal counts as -1, so 0 means that it handled SIGTERM and
            // exited by itself.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // The system may give the number to another process once the child is reaped, so it is
        // forgotten at once.
        pid_ = -1;
        return exitStatus_;
    }

private:
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char c;
        while (std::chrono::steady_clock::now() < deadline) {
            // Waiting in steps of 100 ms brings the loop back to its deadline check even when the
            // child prints nothing.
            pollfd fd{stdout_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) {
                continue;
            }
            // An end of file or a read error ends the line early, and the text read so far is
            // returned without the newline.
            if (::read(stdout_, &c, 1) != 1 || c == '\n') {
                break;
            }
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    int exitStatus_ = -1;
};

// A private adb server (free port, temporary HOME) for one test, killed at its end.
class ADBInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kADB, X_OK) != 0 || simdeviceProgram().empty()) {
            GTEST_SKIP() << "needs " << kADB
                         << " (scripts/setup installs it) and driftwell-simdevice";
        }
        port_ = support::freeLocalPort();
        ASSERT_NE(port_, 0);
        // Both variables must be set before the first adb command. The port selects the private
        // server, and HOME decides where the key pair is made, so the user's own server and keys
        // are left alone.
        setEnvironment("HOME", home_.path());
        setEnvironment("ANDROID_ADB_SERVER_PORT", std::to_string(port_));
        const auto started = adb({"start-server"});
        ASSERT_EQ(started.exitCode, 0) << started.err;
        serverStarted_ = true;
    }
    void TearDown() override {
        devices_.clear(); // devices first, so the server sees them go
        // TearDown also runs after a skip or a failed SetUp, when there may be no server to stop.
        // The command has to come before the environment is restored, because the port variable
        // tells adb which server to end.
        if (serverStarted_) {
            adb({"kill-server"});
        }
        // Going backwards gives a variable that was set twice its oldest value in the end. An
        // entry without a value was not set before and is removed again.
        for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    void setEnvironment(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The adb tool against the private server, never running longer than limit.
    support::ChildResult adb(std::vector<std::string> args, int limitSeconds = 30) const {
        std::vector<std::string> argv{kTimeout, std::to_string(limitSeconds), kADB};
        argv.insert(argv.end(), args.begin(), args.end());
        return support::runChild(argv);
    }

    SimDevice& startDevice(const std::vector<std::string>& options) {
        const std::string log =
            home_.filePath("simdevice-" + std::to_string(devices_.size()) + ".log");
        // The devices are held by pointer, so a reference returned earlier stays valid when a
        // second device makes the vector grow. The count in the log name gives each device of a
        // test its own file.
        devices_.push_back(std::make_unique<SimDevice>(options, log));
        EXPECT_NE(devices_.back()->port(), 0) << "simdevice did not start; see " << log;
        return *devices_.back();
    }

    // adb connect, then waits (adb wait-for-device) until the device is online.
    ::testing::AssertionResult connectOnline(const SimDevice& device) {
        const auto connected = adb({"connect", device.serial()});
        // The exit code alone is not relied on, so the output must confirm the connection too. The
        // text also matches adb's "already connected to".
        if (connected.exitCode != 0 || connected.out.find("connected to") == std::string::npos) {
            return ::testing::AssertionFailure()
                   << "adb connect: " << connected.out << connected.err;
        }
        // wait-for-device has no time limit of its own, so the 10 seconds turn a device that stays
        // offline into a failure.
        const auto online = adb({"-s", device.serial(), "wait-for-device"}, 10);
        if (online.exitCode != 0) {
            return ::testing::AssertionFailure() << "not online: " << online.err;
        }
        return ::testing::AssertionSuccess();
    }

    std::string deviceLine(const SimDevice& device) {
        std::istringstream lines(adb({"devices", "-l"}).out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with(device.serial() + " ") ||
                line.starts_with(device.serial() + "\t")) {
                return line;
            }
        }
        return "";
    }

    support::TempDir home_;
    int port_ = 0;
    bool serverStarted_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
    std::vector<std::unique_ptr<SimDevice>> devices_;
};

// Every record of a logcat output, in order, each compared with the generator's line.
std::vector<std::uint64_t> recordsOf(const std::string& text,
                                     const simdevice::LogGenerator& generator) {
    std::vector<std::uint64_t> seqs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("---------")) {
            continue;
        }
        const auto seq = simdevice::LogGenerator::sequenceOf(line);
        // The number read from the line is used to generate that line again, and the two must be
        // equal to the last byte. The generator therefore needs the device's seed. A line that
        // differs is reported and left out, which also breaks the count checked later.
        if (!seq || line != generator.line(*seq)) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        seqs.push_back(*seq);
    }
    return seqs;
}

bool isConsecutive(const std::vector<std::uint64_t>& seqs, std::uint64_t first, std::size_t count) {
    // Comparing the size first keeps the index in range below. With first 91 and count 3 only 91,
    // 92, 93 passes, so a gap, a repeat or a swap is noticed.
    if (seqs.size() != count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (seqs[i] != first + i) {
            return false;
        }
    }
    return true;
}

TEST_F(ADBInteropTest, ListedWithItsModelAndReachableOnlyOnLoopback) {
    SimDevice& device = startDevice({"--model", "Test_Phone", "--product", "test_product"});
    ASSERT_TRUE(connectOnline(device));
    const std::string line = deviceLine(device);
    EXPECT_NE(line.find(" device "), std::string::npos) << line;
    EXPECT_NE(line.find("product:test_product model:Test_Phone device:simdevice"),
              std::string::npos)
        << line;

    // The listening socket is bound to 127.0.0.1 (0100007F in /proc/net/tcp), never 0.0.0.0.
    std::ifstream table("/proc/net/tcp");
    std::string entry;
    char portHex[8];
    // The kernel's table shows ports as four upper-case hex digits, so port 5555 is looked up as
    // 15B3.
    std::snprintf(portHex, sizeof portHex, "%04X", device.port());
    int listening = 0;
    while (std::getline(table, entry)) {
        // An all-zero remote address and state 0A mark a listening socket. Sockets of the open adb
        // connection use the same port but have another state, so they are not counted.
        if (entry.find(std::string(":") + portHex + " 00000000:0000 0A") != std::string::npos) {
            EXPECT_NE(entry.find("0100007F:" + std::string(portHex)), std::string::npos) << entry;
            ++listening;
        }
    }
    EXPECT_EQ(listening, 1);
}

TEST_F(ADBInteropTest, LogcatShellAndClearThroughTheAdbTool) {
    SimDevice& device =
        startDevice({"--history", "100", "--rate", "0", "--close-after", "50", "--seed", "9"});
    ASSERT_TRUE(connectOnline(device));
    const simdevice::LogGenerator generator(9);

    // Tail: the last 10 history records, then live ones, until the device ends the stream.
    const auto tail = adb({"-s", device.serial(), "logcat", "-v", "threadtime", "-T", "10"});
    ASSERT_EQ(tail.exitCode, 0) << tail.err;
    EXPECT_TRUE(tail.out.starts_with("--------- beginning of main\n"));
    EXPECT_TRUE(isConsecutive(recordsOf(tail.out, generator), 91, 50)) << tail.out.substr(0, 400);

    const auto ps = adb({"-s", device.serial(), "shell", "ps", "-A", "-o", "PID,NAME"});
    ASSERT_EQ(ps.exitCode, 0) << ps.err;
    const adb::ProcessNameMap processes = adb::parseProcessList(ps.out);
    // The sizes are compared before the loop, so together with the lookups this shows that the
    // list holds each generated process and no others.
    ASSERT_EQ(processes.size(), generator.processes().size()) << ps.out;
    for (const auto& process : generator.processes()) {
        EXPECT_EQ(processes.at(std::to_string(process.pid)), process.name);
    }

    EXPECT_EQ(adb({"-s", device.serial(), "logcat", "-c"}).exitCode, 0);
    const auto dump = adb({"-s", device.serial(), "logcat", "-d"});
    EXPECT_EQ(dump.exitCode, 0);
    // After the clear even the section line is gone, so the output has to be completely empty.
    EXPECT_EQ(dump.out, "");

    // The failure of the program on the device has to travel back through the shell to adb's own
    // exit code.
    const auto refused = adb({"-s", device.serial(), "shell", "no-such-program"});
    EXPECT_NE(refused.exitCode, 0);
}

TEST_F(ADBInteropTest, StreamsAHundredThousandLinesInOrder) {
    SimDevice& device = startDevice({"--history", "0", "--rate", "0", "--close-after", "100000"});
    ASSERT_TRUE(connectOnline(device));
    const auto all = adb({"-s", device.serial(), "logcat", "-v", "threadtime"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // With no history the first live record is number 1. The device gets no --seed, so its default
    // output has to match a generator made with seed 1.
    EXPECT_TRUE(isConsecutive(recordsOf(all.out, simdevice::LogGenerator(1)), 1, 100000));
    EXPECT_EQ(device.stop(), 0) << "SIGTERM ends it cleanly while the server stays connected";
}

// A capture in every script a phone writes, with section lines, a crash trace and a CR.
std::string captureText() {
    std::string text = "--------- beginning of main\n";
    const char* messages[] = {"用户登录成功 uid=10211",
                              "接続に失敗しました timeout",
                              "네트워크 연결 실패",
                              "Emoji 🚀✨ 👨‍👩‍👧 count=3",
                              "Ошибка сети: повтор через 5 с",
                              "ΟΔΟΣ Σφάλμα σύνδεσης",
                              "خطأ في الاتصال بالخادم 30",
                              "שגיאה בחיבור לשרת",
                              "İstanbul ışık K",
                              "\tat com.example.Worker.run(Worker.java:42)",
                              "{\"json\": \"payload\"}"};
    for (std::size_t i = 0; i < 120; ++i) {
        if (i == 60) {
            text += "--------- beginning of crash\n";
        }
        char head[64];
        // Each record is 100 ms later than the one before: record 60 is stamped 09:00:06.000 and
        // record 119 is 09:00:11.900. This makes each line different, so a lost or repeated record
        // shows up in a comparison.
        std::snprintf(head, sizeof head,
                      "12-18 09:00:%02zu.%03zu  4321  %4zu %c Tag%zu  : ", i / 10, i % 10 * 100,
                      4321 + i % 3, "VDIWEF"[i % 6], i % 4);
        text += head;
        text += messages[i % std::size(messages)];
        text += " #" + std::to_string(i) + "\n";
    }
    return text;
}

// The capture's record lines in order, from a logcat output (section lines left out).
std::vector<std::string> recordLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("---------")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(ADBInteropTest, ReplaysACapturedFileAsItsLog) {
    const std::string text = captureText();
    const std::string path = home_.writeFile("capture.log", text);
    const std::vector<std::string> records = recordLines(text);
    ASSERT_EQ(records.size(), 120u);

    // Looping as fast as the stream takes it: the capture twice and a bit, in order, unchanged.
    SimDevice& looping =
        startDevice({"--replay", path, "--loop", "--rate", "0", "--close-after", "250"});
    ASSERT_TRUE(connectOnline(looping));
    const auto live = adb({"-s", looping.serial(), "logcat", "-v", "threadtime"});
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const std::vector<std::string> played = recordLines(live.out);
    ASSERT_EQ(played.size(), 250u);
    for (std::size_t i = 0; i < played.size(); ++i) {
        // The modulo starts the capture again after 120 records: 250 is two full rounds and ten
        // more, so played record 240 must equal record 0.
        ASSERT_EQ(played[i], records[i % records.size()]) << "record " << i;
    }
    // The section line must still stand directly before record 60, which recordLines cannot show
    // because it drops such lines.
    EXPECT_NE(live.out.find("--------- beginning of crash\n" + records[60] + "\n"),
              std::string::npos);

    // Its first lines in the buffer at start: dump, tail dump and clear as for the generated log.
    SimDevice& buffered = startDevice({"--replay", path, "--history", "30", "--rate", "0"});
    ASSERT_TRUE(connectOnline(buffered));
    const auto dump = adb({"-s", buffered.serial(), "logcat", "-d"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(recordLines(dump.out),
              std::vector<std::string>(records.begin(), records.begin() + 30));
    // The tail counts back from the end of the 30 buffered records, so the last five are 25 to 29
    // and not the end of the capture.
    const auto last = adb({"-s", buffered.serial(), "logcat", "-t", "5"});
    EXPECT_EQ(recordLines(last.out),
              std::vector<std::string>(records.begin() + 25, records.begin() + 30));
    EXPECT_EQ(adb({"-s", buffered.serial(), "logcat", "-c"}).exitCode, 0);
    EXPECT_EQ(recordLines(adb({"-s", buffered.serial(), "logcat", "-d"}).out).size(), 0u);
}

TEST_F(ADBInteropTest, ReplaysAtTheCapturesOwnPace) {
    // Three records 400 ms apart in their time stamps: the stream cannot deliver all three
    // sooner than 800 ms after the first.
    const std::string path =
        home_.writeFile("paced.log", "12-18 09:00:00.000  1  1 I Pace: one\n"
                                     "12-18 09:00:00.400  1  1 I Pace: two\n"
                                     "12-18 09:00:00.800  1  1 I Pace: three\n");
    // No --rate is given, unlike in the other replays, so the time stamps set the pace.
    SimDevice& device = startDevice({"--replay", path, "--close-after", "3"});
    ASSERT_TRUE(connectOnline(device));
    // The clock starts before adb does, so a slow start can only add to the measured time. For the
    // same reason there is a lower bound but no upper one.
    const auto started = std::chrono::steady_clock::now();
    const auto live = adb({"-s", device.serial(), "logcat", "-v", "threadtime"});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(live.exitCode, 0) << live.err;
    EXPECT_EQ(recordLines(live.out),
              (std::vector<std::string>{"12-18 09:00:00.000  1  1 I Pace: one",
                                        "12-18 09:00:00.400  1  1 I Pace: two",
                                        "12-18 09:00:00.800  1  1 I Pace: three"}));
    EXPECT_GE(took, 800ms);
}

TEST_F(ADBInteropTest, KeyAuthenticationWithTheAdbToolsOwnKey) {
    // The server made its key pair in the temporary HOME when it started.
    const std::string publicKey = home_.filePath(".android/adbkey.pub");
    ASSERT_TRUE(home_.exists(".android/adbkey.pub"));

    // The device already knows the server's public key, so it comes online without asking anyone.
    SimDevice& trusting = startDevice({"--auth", "key", "--trusted-keys", publicKey});
    ASSERT_TRUE(connectOnline(trusting));

    // An unknown key: adb says it failed to authenticate; the simulated user allows it soon.
    SimDevice& asking = startDevice({"--auth", "key", "--prompt", "accept:300"});
    // connectOnline would fail here, because the first connect reports the refused key. The device
    // comes online later, once the key is accepted, so the connect and the wait are checked
    // separately.
    const auto connected = adb({"connect", asking.serial()});
    EXPECT_NE(connected.out.find("failed to authenticate"), std::string::npos) << connected.out;
    EXPECT_EQ(adb({"-s", asking.serial(), "wait-for-device"}, 10).exitCode, 0);
    const auto echo = adb({"-s", asking.serial(), "shell", "echo", "allowed"});
    EXPECT_EQ(echo.out, "allowed\n");

    // A user who never answers: the device stays unauthorized.
    SimDevice& silent = startDevice({"--auth", "key", "--prompt", "never"});
    adb({"connect", silent.serial()});
    // The device does not come online, so the wait must run into its limit of one second and give
    // a non-zero code. The device is still listed afterwards, with its state shown as
    // unauthorized.
    EXPECT_NE(adb({"-s", silent.serial(), "wait-for-device"}, 1).exitCode, 0);
    EXPECT_NE(deviceLine(silent).find("unauthorized"), std::string::npos) << deviceLine(silent);
}

} // namespace
