/*
 * Exercises ADBClient over real sockets, checking the exact bytes it sends, the values it returns
 * and the error texts it leaves. The framing functions run over a connected socket pair; whole
 * requests run against a scripted server thread on a loopback port, which the client finds through
 * ANDROID_ADB_SERVER_PORT. Connections are served one at a time and the n-th gets the n-th script,
 * so a test's client calls must match its scripts in order and number. What the server recorded is
 * handed out after its thread has been joined, so those checks come after the client calls.
 */
#include "adb/adb_client.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

using support::ScopedEnvironment;

// The server side of one accepted connection, driven by a script.
class ScriptedPeer {
public:
    // The descriptor is borrowed: the serving loop shuts it down and closes it after the script.
    explicit ScriptedPeer(int fd) : fd_(fd) {}

    // Up to length bytes; fewer only when the client closed first.
    std::string read(std::size_t length) {
        std::string bytes;
        char c;
        // Reading byte by byte takes nothing beyond length, so the next read starts at the right
        // place. End of stream (0) and an error (-1) both end the loop and show up as a short
        // result.
        while (bytes.size() < length && ::recv(fd_, &c, 1, 0) == 1) {
            bytes.push_back(c);
        }
        // Partial reads are recorded too, so stray bytes from the client appear in received().
        received_ += bytes;
        return bytes;
    }
    // Reads one request (length prefix and payload) and gives its payload.
    std::string readRequest() {
        // For "000Chost:version" this reads "000C", takes it as 12 and reads the twelve bytes that
        // follow. A client that closes inside the prefix gives an empty string, which keeps stoul
        // away from an empty one; four bytes that do arrive must be hexadecimal.
        const std::string prefix = read(4);
        return prefix.size() == 4 ? read(std::stoul(prefix, nullptr, 16)) : std::string();
    }
    // MSG_NOSIGNAL turns a send to a client that has hung up into an ignored error; without it
    // SIGPIPE would end the test process.
    void write(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // One byte per segment, so that the client sees short reads.
    void writeSlowly(std::string_view bytes) {
        for (char c : bytes) {
            ::send(fd_, &c, 1, MSG_NOSIGNAL);
        }
    }
    const std::string& received() const { return received_; }

private:
    int fd_;
    std::string received_;
};

// A fake adb server on 127.0.0.1: each accepted connection runs the next script, then the
// server waits for the client to close its end, reading whatever else it sends.
class FakeADBServer {
public:
    using Script = std::function<void(ScriptedPeer&)>;

    FakeADBServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so bind lets the kernel pick a free one and getsockname below reads
        // it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Set after listen(), so a client that connects before serve() waits in the backlog
        // instead of being refused.
        portEnvironment_.emplace("ANDROID_ADB_SERVER_PORT", std::to_string(port_).c_str());
    }
    // The thread has to end before the listener it accepts on is closed, and before thread_ is
    // destroyed, since destroying a joinable std::thread terminates the process. A test that makes
    // fewer connections than it gave scripts would wait here in accept4.
    ~FakeADBServer() {
        join();
        ::close(listener_);
    }

    int port() const { return port_; }

    // Serves the script of each case of a table, in order.
    template <typename Cases> void serveCases(const Cases& cases) {
        // Any table whose rows have a member named script will do. The test then walks the same
        // table for its client calls, which pairs each row's script with its expected result.
        std::vector<Script> scripts;
        for (const auto& c : cases) {
            scripts.push_back(c.script);
        }
        serve(std::move(scripts));
    }

    // Call it once per server: assigning to a std::thread that is still joinable terminates the
    // process.
    void serve(std::vector<Script> scripts) {
        // The scripts move into the thread's own closure, so the caller's vector may go away while
        // they run.
        thread_ = std::thread([this, scripts = std::move(scripts)] {
            for (const auto& script : scripts) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    return;
                }
                // Without TCP_NODELAY the kernel may merge the single bytes of writeSlowly() into
                // larger segments, and the client would no longer meet short reads.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ScriptedPeer peer(fd);
                // The shutdown after the script gives the client end of stream while the server
                // can still read. A script that just returns therefore plays a server that closed
                // the connection.
                script(peer);
                ::shutdown(fd, SHUT_WR);
                // Draining before close() matters: closing a TCP socket with unread input resets
                // the connection, and the client could lose answer bytes it has not read yet.
                const bool closed = waitForClientClose(fd, peer);
                ::close(fd);
                std::lock_guard lock(mutex_);
                // One entry per connection goes into each vector, in the order of acceptance, so
                // equal indexes belong to the same connection.
                received_.push_back(peer.received());
                clientClosed_.push_back(closed);
            }
        });
    }
    // Waits until every script has run and every client has closed its socket.
    void join() {
        // The check lets received(), allClientsClosed() and the destructor each call join(); after
        // the first call it does nothing.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::vector<std::string> received() {
        join();
        // An entry holds the raw bytes of one connection, length prefixes included, with several
        // requests run together.
        return received_;
    }
    // True when the client closed every connection (no descriptor left open).
    bool allClientsClosed() {
        join();
        for (bool closed : clientClosed_) {
            if (!closed) {
                return false;
            }
        }
        return true;
    }

private:
    static bool waitForClientClose(int fd, ScriptedPeer& peer) {
        // A client that leaks its socket never sends end of stream; give up after a while.
        pollfd wait{fd, POLLIN, 0};
        // The five seconds start anew after each byte, so they limit silence and not the total
        // time. A close also wakes poll, and the empty read that follows tells it from further
        // data.
        while (::poll(&wait, 1, 5000) == 1) {
            if (peer.read(1).empty()) {
                return true;
            }
        }
        return false;
    }

    int listener_ = -1;
    int port_ = 0;
    std::optional<ScopedEnvironment> portEnvironment_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<bool> clientClosed_;
};

// A free port with nothing listening on it, as ANDROID_ADB_SERVER_PORT.
class NoServer {
public:
    // The port is bound just long enough to learn its number. listen() is never called and the
    // socket is closed again, so a connection attempt there is refused.
    NoServer() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::close(fd);
        environment_.emplace("ANDROID_ADB_SERVER_PORT", std::to_string(port_).c_str());
    }
    int port() const { return port_; }

private:
    int port_ = 0;
    std::optional<ScopedEnvironment> environment_;
};

// A connected socket pair: the test plays the server on peer().
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    // Both closes are harmless after an earlier closeClient() or closePeer(), because closeFd()
    // leaves -1 behind.
    ~SocketPair() {
        closeClient();
        closePeer();
    }
    int client() const { return fds_[0]; }
    int peer() const { return fds_[1]; }
    void closeClient() { closeFd(fds_[0]); }
    void closePeer() { closeFd(fds_[1]); }
    // Writes bytes as the server and closes the server's end.
    void serveAndClose(std::string_view bytes) {
        // This writes on the calling thread with nobody reading yet, so the bytes must fit the
        // socket buffer. For larger payloads call it from a second thread while the test reads.
        EXPECT_TRUE(ADBClient::writeAll(peer(), bytes.data(), bytes.size()));
        // Bytes already written stay readable after the close; the client gets them first and then
        // end of stream.
        closePeer();
    }
    // Everything written on client() while fn runs (read on a thread, so large writes pass).
    std::string capture(const std::function<void(int)>& fn) {
        std::string bytes;
        // The fallback text keeps a failed read apart from a client that wrote nothing, which
        // gives an empty string.
        std::thread reader([&] { bytes = ADBClient::readUntilEOF(peer()).value_or("(failed)"); });
        fn(client());
        // Closing the client's end is what lets the reader reach end of stream; without it join()
        // would wait forever. A pair therefore serves for one capture.
        closeClient();
        reader.join();
        return bytes;
    }

private:
    // Takes the descriptor by reference so that -1 can replace it; a second close could otherwise
    // hit an unrelated descriptor that got the same number.
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// A value counts when the whole text is a decimal number from 1 to 65535; the rest fall back to
// 5037. The last row has twenty digits, more than a 64-bit integer holds, so the parser must
// notice overflow and not wrap.
TEST(ADBClientTest, ServerPortComesFromTheEnvironmentWhenValid) {
    const struct {
        const char* value;
        int port;
    } cases[] = {{nullptr, 5037},
                 {"", 5037},
                 {"1234", 1234},
                 {"65535", 65535},
                 {"0", 5037},
                 {"65536", 5037},
                 {"-1", 5037},
                 {"12x", 5037},
                 {"abc", 5037},
                 {" 1234", 5037},
                 {"99999999999999999999", 5037}};
    for (const auto& c : cases) {
        ScopedEnvironment environment("ANDROID_ADB_SERVER_PORT", c.value);
        EXPECT_EQ(ADBClient::serverPort(), c.port) << (c.value ? c.value : "(unset)");
    }
}

// The prefix is four upper-case hex digits counting bytes, not characters: "host:transport:" is 15
// bytes and the accented letter two, so 17 is sent as 0011. 65535 bytes, FFFF, is the longest
// request four digits can express.
TEST(ADBClientTest, SendCommandWritesHexLengthThenPayload) {
    const std::string longest(65535, 'a');
    const struct {
        std::string request;
        std::string wire;
    } cases[] = {
        {"host:version", "000Chost:version"},
        {"host:devices-l", "000Ehost:devices-l"},
        {"", "0000"},
        {"shell:logcat -v threadtime", "001Ashell:logcat -v threadtime"},
        {"host:transport:\xc3\xa9", "0011host:transport:\xc3\xa9"}, // length in bytes
        {longest, "FFFF" + longest},
    };
    // Each case needs a fresh pair because capture() closes the client's end. The failure messages
    // are cut to 40 characters for the sake of the 65535-byte row.
    for (const auto& c : cases) {
        SocketPair pair;
        bool sent = false;
        const std::string wire =
            pair.capture([&](int socket) { sent = ADBClient::sendCommand(c.request, socket); });
        EXPECT_TRUE(sent) << c.request.substr(0, 40);
        EXPECT_EQ(wire, c.wire) << c.request.substr(0, 40);
    }
}

TEST(ADBClientTest, SendCommandRefusesOversizedOrInvalidRequestsWithoutWriting) {
    // A length of 65536 would need a fifth hex digit, and the bytes FF and FE never occur in
    // UTF-8.
    for (const std::string& request : {std::string(65536, 'a'), std::string("shell:\xff\xfe")}) {
        SocketPair pair;
        // Starts as true so that the false below has to come from sendCommand().
        bool sent = true;
        const std::string wire =
            pair.capture([&](int socket) { sent = ADBClient::sendCommand(request, socket); });
        EXPECT_FALSE(sent);
        EXPECT_EQ(wire, "");
    }
}

// Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the whole test
// run; the client has to get a plain error instead.
TEST(ADBClientTest, WritingToAClosedPeerFailsWithoutEndingTheProcess) {
    SocketPair pair;
    pair.closePeer();
    const std::string bytes(1 << 20, 'x');
    EXPECT_FALSE(ADBClient::writeAll(pair.client(), bytes.data(), bytes.size()));
    EXPECT_FALSE(ADBClient::sendCommand("host:version", pair.client()));
}

TEST(ADBClientTest, ReadExactlyCollectsShortReadsAndFailsAtEndOfStream) {
    SocketPair pair;
    std::thread writer([&] {
        // Six one-byte sends: the first readExactly has to gather "abcd" over several reads, and
        // the second meets end of stream after two of its four bytes.
        for (char c : std::string("abcdef")) {
            ::send(pair.peer(), &c, 1, MSG_NOSIGNAL);
        }
        pair.closePeer();
    });
    char buffer[4];
    EXPECT_TRUE(ADBClient::readExactly(pair.client(), buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_FALSE(ADBClient::readExactly(pair.client(), buffer, 4)); // only "ef" left
    writer.join();
}

// An empty string is a valid answer ("0000"), distinct from none, which means a broken one.
// Exactly four prefix bytes are parsed, and each must be a hex digit: "0x01", " 01a" and "-001"
// would pass a lenient number parser. The length counts bytes, so "0004" covers two two-byte
// letters.
TEST(ADBClientTest, ReadLengthPrefixedString) {
    const struct {
        std::string wire;
        std::optional<std::string> text;
    } cases[] = {
        {"0005hello", "hello"},
        {"000aabcdefghij", "abcdefghij"}, // lower-case digits are accepted
        {"000Aabcdefghij", "abcdefghij"},
        {"0000", ""},
        {"0000trailing", ""},
        {"0004\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        {"00", std::nullopt},      // prefix cut short
        {"0005hel", std::nullopt}, // payload cut short
        {"zzzz", std::nullopt},    // not hexadecimal
        {"-001x", std::nullopt},   // signs and blanks are no length
        {" 01ax", std::nullopt},
        {"0x01a", std::nullopt},
        {"0002\xff\xfe", std::nullopt}, // not UTF-8
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        pair.serveAndClose(c.wire);
        EXPECT_EQ(ADBClient::readLengthPrefixedString(pair.client()), c.text) << c.wire;
    }
}

// On OKAY the error text stays as it was. On FAIL a length-prefixed reason is expected, such as
// 0010 for the 16 bytes of "device not found"; if it is empty, missing or malformed, a general
// text takes its place. The four status letters are case-sensitive.
TEST(ADBClientTest, ReadStatus) {
    const struct {
        std::string wire;
        bool okay;
        std::string error;
    } cases[] = {
        {"OKAY", true, "untouched"},
        {"OKAYmore", true, "untouched"},
        {"FAIL0000", false, "adb server returned FAIL"},
        {"FAIL0010device not found", false, "device not found"},
        {"FAIL", false, "adb server returned FAIL"},             // reason missing
        {"FAILzzzzwhatever", false, "adb server returned FAIL"}, // bogus length
        {"FAIL00ffshort", false, "adb server returned FAIL"},    // length beyond the stream
        {"OKA", false, "adb server closed connection"},
        {"", false, "adb server closed connection"},
        {"ABCD", false, "Unexpected adb status: ABCD"},
        {"okay", false, "Unexpected adb status: okay"},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        pair.serveAndClose(c.wire);
        std::string error = "untouched";
        EXPECT_EQ(ADBClient::readStatus(pair.client(), &error), c.okay) << c.wire;
        EXPECT_EQ(error, c.error) << c.wire;
    }
    // A null error pointer must be accepted even when the server sends a reason.
    SocketPair pair;
    pair.serveAndClose("FAIL0003bad");
    EXPECT_FALSE(ADBClient::readStatus(pair.client(), nullptr));
}

TEST(ADBClientTest, ReadUntilEOFCollectsEverything) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) {
        big += "line " + std::to_string(i) + "\n";
    }
    for (const std::string& payload : {std::string(), big}) {
        SocketPair pair;
        // The writer needs its own thread: the large payload may exceed the socket buffer, and
        // serveAndClose() would then block until someone reads.
        std::thread writer([&] { pair.serveAndClose(payload); });
        EXPECT_EQ(ADBClient::readUntilEOF(pair.client()), payload);
        writer.join();
    }
}

// The OKAY status alone decides: the second script sends no version and still counts as available.
// FAIL and a silent close both mean not available.
TEST(ADBClientTest, ServerIsAvailableAsksForTheVersion) {
    FakeADBServer server;
    server.serve({
        [](ScriptedPeer& peer) {
            // Sixteen bytes are the whole request: the four of the prefix and the twelve of
            // "host:version".
            peer.read(16);
            peer.writeSlowly("OKAY0004002b");
        },
        [](ScriptedPeer& peer) {
            peer.read(16);
            peer.write("OKAY"); // and no version string at all
        },
        [](ScriptedPeer& peer) {
            peer.read(16);
            peer.write("FAIL0000");
        },
        [](ScriptedPeer&) {}, // closes without a word
    });
    // These four calls use up the four scripts in order.
    EXPECT_TRUE(ADBClient::serverIsAvailable());
    EXPECT_TRUE(ADBClient::serverIsAvailable());
    EXPECT_FALSE(ADBClient::serverIsAvailable());
    EXPECT_FALSE(ADBClient::serverIsAvailable());
    const auto received = server.received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], "000Chost:version");
    EXPECT_TRUE(server.allClientsClosed());
}

// The device list names address and port in its connect error, while the two shell functions give
// the shorter text.
TEST(ADBClientTest, NoServerListening) {
    NoServer none;
    EXPECT_FALSE(ADBClient::serverIsAvailable());
    std::string error;
    EXPECT_EQ(ADBClient::listDevicesWithError(&error), std::nullopt);
    EXPECT_EQ(error, "Cannot connect to adb server at 127.0.0.1:" + std::to_string(none.port()));
    error.clear();
    EXPECT_EQ(ADBClient::openShellStreamOnSerial("S", "ls", &error), -1);
    EXPECT_EQ(error, "Cannot connect to adb server");
    error.clear();
    EXPECT_EQ(ADBClient::runShellCommand("ls", "S", &error), std::nullopt);
    EXPECT_EQ(error, "Cannot connect to adb server");
}

TEST(ADBClientTest, DefaultPortAppearsInTheConnectFailureText) {
    ScopedEnvironment environment("ANDROID_ADB_SERVER_PORT", nullptr);
    // With the variable unset the client goes to the real default port, where a developer's own
    // adb server may be listening; the connect failure cannot be provoked then.
    if (ADBClient::serverIsAvailable()) {
        GTEST_SKIP() << "an adb server runs on the default port";
    }
    std::string error;
    EXPECT_EQ(ADBClient::listDevicesWithError(&error), std::nullopt);
    EXPECT_EQ(error, "Cannot connect to adb server at 127.0.0.1:5037");
}

std::string lengthPrefixed(std::string_view text) {
    // Room for four digits and the terminating null, so text may be at most 65535 bytes long.
    char prefix[5];
    std::snprintf(prefix, sizeof prefix, "%04X", static_cast<unsigned>(text.size()));
    return std::string(prefix) + std::string(text);
}

// Lines lose blanks and carriage returns at both ends but keep the tab inside, and empty lines are
// dropped. An empty answer gives an empty list, not the none that stands for failure.
TEST(ADBClientTest, ListDevicesGivesTheTrimmedNonEmptyLines) {
    const std::string line = "SERIAL1\tdevice product:x model:Pixel_7 device:y transport_id:3";
    const struct {
        std::string answer;
        std::vector<std::string> lines;
    } cases[] = {
        {line + "\n\n", {line}},
        {"", {}},
        {"  A\tdevice model:M\r\n\r\nB\toffline \n", {"A\tdevice model:M", "B\toffline"}},
        {"no line end", {"no line end"}},
    };
    FakeADBServer server;
    std::vector<FakeADBServer::Script> scripts;
    for (const auto& c : cases) {
        scripts.push_back([answer = c.answer](ScriptedPeer& peer) {
            peer.readRequest();
            peer.writeSlowly("OKAY" + lengthPrefixed(answer));
        });
    }
    server.serve(scripts);
    for (const auto& c : cases) {
        std::string error = "untouched";
        EXPECT_EQ(ADBClient::listDevicesWithError(&error), c.lines) << c.answer;
        EXPECT_EQ(error, "untouched");
    }
    for (const auto& request : server.received()) {
        EXPECT_EQ(request, "000Ehost:devices-l");
    }
    EXPECT_TRUE(server.allClientsClosed());
}

// A failure at the status passes on the server's reason or the status error. Once OKAY has
// arrived, any fault in the list itself gives "Failed to read devices list".
TEST(ADBClientTest, ListDevicesFailures) {
    const struct {
        FakeADBServer::Script script;
        std::string error;
    } cases[] = {
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("FAIL" + lengthPrefixed("protocol fault"));
         },
         "protocol fault"},
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("FAIL0000");
         },
         "adb server returned FAIL"},
        {[](ScriptedPeer& peer) { peer.readRequest(); }, "adb server closed connection"},
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("WHAT");
         },
         "Unexpected adb status: WHAT"},
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             // 0040 announces 64 bytes, but only 11 follow before end of stream.
             peer.write("OKAY0040SERIAL1\tdev"); // the server dies mid-answer
         },
         "Failed to read devices list"},
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("OKAY");
         },
         "Failed to read devices list"},
        {[](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("OKAYzzzz");
         },
         "Failed to read devices list"},
    };
    FakeADBServer server;
    server.serveCases(cases);
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ADBClient::listDevicesWithError(&error), std::nullopt) << c.error;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(server.allClientsClosed());
}

// A server that takes the request and then says nothing, holding the connection open until
// the client goes.
FakeADBServer::Script silentAfter(std::string answer) {
    return [answer = std::move(answer)](ScriptedPeer& peer) {
        peer.readRequest();
        peer.write(answer);
        // Returning without this read would shut down the write side, and the client would report
        // a closed connection instead of a time-out.
        peer.read(1); // until the client closes
    };
}

// The time-out is set through a free function and not on an object, so it would carry over into
// later tests if TearDown did not set it again.
class ADBClientStallTest : public ::testing::Test {
protected:
    void SetUp() override { setAnswerTimeoutForTesting(std::chrono::milliseconds(200)); }
    void TearDown() override { setAnswerTimeoutForTesting(std::chrono::milliseconds::zero()); }
};

// The expected text says 10 s although the fixture shortens the wait to 200 ms: the wording does
// not follow the setting.
TEST_F(ADBClientStallTest, ASilentServerTimesOutWithAClearError) {
    const struct {
        FakeADBServer::Script script;
        std::string error;
    } cases[] = {
        {silentAfter(""), "adb server did not answer within 10 s"},       // no status
        {silentAfter("OKAY"), "adb server did not answer within 10 s"},   // no answer
        {silentAfter("OKAY00"), "adb server did not answer within 10 s"}, // half a length
    };
    FakeADBServer server;
    server.serveCases(cases);
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ADBClient::listDevicesWithError(&error), std::nullopt);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(server.allClientsClosed());
}

// Shell output has no length prefix and ends with the stream, so a server that keeps the
// connection open never completes it. The part that did arrive is not returned.
TEST_F(ADBClientStallTest, AShellCommandWhoseOutputNeverEndsTimesOut) {
    FakeADBServer server;
    server.serve({[](ScriptedPeer& peer) {
        peer.readRequest();
        peer.write("OKAY");
        peer.readRequest();
        peer.write("OKAYPID NAME\n");
        peer.read(1);
    }});
    std::string error;
    EXPECT_EQ(ADBClient::runShellCommand("ps -A -o PID,NAME", "SER", &error), std::nullopt);
    EXPECT_EQ(error, "adb server did not answer within 10 s");
}

TEST(ADBClientTest, AShellAnswerBeyondSixteenMebibytesIsRefused) {
    FakeADBServer server;
    server.serve({[](ScriptedPeer& peer) {
        peer.readRequest();
        peer.write("OKAY");
        peer.readRequest();
        peer.write("OKAY");
        const std::string block(1024 * 1024, 'x');
        // Seventeen blocks of 1 MiB go one block beyond the limit. The client may hang up before
        // the last of them, which the sends tolerate.
        for (int i = 0; i < 17; ++i) {
            peer.write(block);
        }
    }});
    std::string error;
    EXPECT_EQ(ADBClient::runShellCommand("logcat -c", "SER", &error), std::nullopt);
    EXPECT_EQ(error, "The adb server's answer is larger than 16 MiB");
}

TEST(ADBClientTest, CancellingTheGroupEndsABlockedRequestAtOnce) {
    FakeADBServer server;
    // Holds the cancel back until the server has taken the request and sent its status, so that it
    // hits a connection in use.
    std::promise<void> answered;
    server.serve({[&](ScriptedPeer& peer) {
        peer.readRequest();
        peer.write("OKAY");
        answered.set_value();
        peer.read(1); // silent until the client goes
    }});
    RequestGroup group;
    std::string error;
    // Declared after group and error, which the task uses by reference: should the assertion below
    // leave the test early, the future's destructor waits for the task before they go away.
    auto request = std::async(std::launch::async,
                              [&] { return ADBClient::listDevicesWithError(&error, &group); });
    answered.get_future().wait();
    group.cancel(); // the full 10 s time-out is in force: only the cancel can end the read
    // Five seconds is below the 10 s time-out, so a request that merely timed out would fail this
    // check.
    ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(request.get(), std::nullopt);
    EXPECT_EQ(error, "Failed to read devices list");
    std::string later;
    // The server has no script left for this call, so it has to fail because of the group.
    EXPECT_EQ(ADBClient::listDevicesWithError(&later, &group), std::nullopt)
        << "a cancelled group fails what comes after it";
}

TEST(ADBClientTest, ShellStreamBindsTheTransportThenRunsTheCommand) {
    FakeADBServer server;
    server.serve({[](ScriptedPeer& peer) {
        // Both requests travel over one connection, and each gets its own OKAY before the client
        // goes on. Whatever follows the second one is raw command output.
        EXPECT_EQ(peer.readRequest(), "host:transport:SERIAL1");
        peer.writeSlowly("OKAY");
        EXPECT_EQ(peer.readRequest(), "shell:logcat -v threadtime -T 10");
        peer.write("OKAY");
        peer.writeSlowly("first line\nsecond");
        peer.write(" line\n");
    }});
    std::string error = "untouched";
    // On success the caller owns the returned socket and must close it; left open, it would make
    // allClientsClosed() false.
    const int socket =
        ADBClient::openShellStreamOnSerial("SERIAL1", "logcat -v threadtime -T 10", &error);
    ASSERT_GE(socket, 0) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(ADBClient::readUntilEOF(socket), "first line\nsecond line\n");
    ::close(socket);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    // The prefixes are 0016 for the 22 bytes of the transport request and 0020 for the 32 bytes of
    // the shell request, with nothing in between.
    EXPECT_EQ(received[0], "0016host:transport:SERIAL10020shell:logcat -v threadtime -T 10");
    EXPECT_TRUE(server.allClientsClosed());
}

// The rows fail at successive steps: binding the transport, starting the command, and sending
// either request. The invalid serial is refused before anything is written, yet its connection is
// already made and uses up a script, hence the empty one. No socket reaches the caller, so
// allClientsClosed() shows that these paths close it themselves.
TEST(ADBClientTest, ShellStreamFailures) {
    const std::string tooLong(65536, 'x');
    const struct {
        std::string serial;
        std::string command;
        FakeADBServer::Script script;
        std::string error;
    } cases[] = {
        {"NOPE", "ls",
         [](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("FAIL" + lengthPrefixed("device 'NOPE' not found"));
         },
         "device 'NOPE' not found"},
        {"S", "ls",
         [](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("OKAY");
             peer.readRequest();
             peer.write("FAIL" + lengthPrefixed("closed"));
         },
         "closed"},
        {"S", "ls",
         [](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("OKAY");
             peer.readRequest();
         },
         "adb server closed connection"},
        {"S\xff", "ls", [](ScriptedPeer&) {}, "Failed to send transport command"},
        {"S", tooLong,
         [](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("OKAY");
         },
         "Failed to send shell command"},
    };
    FakeADBServer server;
    server.serveCases(cases);
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ADBClient::openShellStreamOnSerial(c.serial, c.command, &error), -1);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(server.allClientsClosed());
}

TEST(ADBClientTest, RunShellCommandCollectsTheWholeOutput) {
    std::string processList = "  PID NAME\n";
    // More than the 65535 bytes a length prefix can express, so the output has to be collected up
    // to end of stream.
    for (int pid = 1; processList.size() < 200000; ++pid) {
        processList += std::to_string(pid) + " com.example.app" + std::to_string(pid) + "\n";
    }
    // Builds the script of a successful command: OKAY for the transport, then OKAY and the output,
    // with the script's return ending the stream.
    auto shell = [](std::string output) {
        return [output = std::move(output)](ScriptedPeer& peer) {
            peer.readRequest();
            peer.write("OKAY");
            peer.readRequest();
            peer.write("OKAY" + output);
        };
    };
    FakeADBServer server;
    server.serve(
        {shell(processList), shell(""), shell("bad \xff\xfe bytes\n"), [](ScriptedPeer& peer) {
             peer.readRequest();
             peer.write("FAIL" + lengthPrefixed("device offline"));
         }});
    std::string error = "untouched";
    EXPECT_EQ(ADBClient::runShellCommand("ps -A -o PID,NAME", "S", &error), processList);
    // A command without output succeeds with an empty string; none is kept for failures.
    EXPECT_EQ(ADBClient::runShellCommand("logcat -c", "S", &error), "");
    // Output that is not valid UTF-8 gives none without an error text, so a caller cannot take an
    // unchanged error for success.
    EXPECT_EQ(ADBClient::runShellCommand("ps", "S", &error), std::nullopt);
    EXPECT_EQ(error, "untouched"); // invalid UTF-8 is no error text
    EXPECT_EQ(ADBClient::runShellCommand("ps", "S", &error), std::nullopt);
    EXPECT_EQ(error, "device offline");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 4u);
    // 0010 is the 16 bytes of "host:transport:S", 0017 the 23 bytes of the shell request.
    EXPECT_EQ(received[0], "0010host:transport:S0017shell:ps -A -o PID,NAME");
    EXPECT_TRUE(server.allClientsClosed());
}

} // namespace
} // namespace driftwell::adb
