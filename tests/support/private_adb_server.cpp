/*
 * Runs the real adb tool and simulated devices as child processes and drives them from a test. The
 * chosen port reaches adb through this process's environment, so it must be set there before a
 * server or command starts. A server counts as started once its port accepts a connection and then
 * an adb command succeeds; a device once it has printed its port, which gives the serial for adb
 * connect. Waiting is done by polling against steady-clock deadlines. The functions at the end
 * read /proc to find child processes, zombies and open descriptors.
 */
#include "support/private_adb_server.h"

#include "support/test_environment.h"

#include "adb/child_process.h"
#include "adb/stream_reader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace driftwell::support {

using namespace std::chrono_literals;

namespace {

// The condition is tested before the clock, so it runs at least once even with a zero timeout. The
// deadline is not checked while done() runs, so a slow condition can overrun it.
template <typename Done> bool pollUntil(std::chrono::milliseconds timeout, Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// True when something accepts a connection on 127.0.0.1:port.
bool portAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// The port may be 0 here when none was found; start() reports that. home_ is declared before
// environment_, so on destruction the old HOME is restored before the temporary directory object
// goes.
PrivateADBServer::PrivateADBServer() : port_(freeLocalPort()) {
    environment_.set("ANDROID_ADB_SERVER_PORT", std::to_string(port_));
    environment_.set("HOME", home_.path());
}

PrivateADBServer::~PrivateADBServer() {
    // Runs while environment_ still holds the private port; members are destroyed only after this
    // body, so the command cannot reach the user's usual server.
    adb({"kill-server"});
    // The reader uses the descriptor taken from server_, so it goes first.
    drain_.reset();
    server_.reset(); // terminates it if kill-server did not
}

bool PrivateADBServer::start(std::string* error) {
    // The free port can be taken by another test's server between the look-up and the bind:
    // the server then ends at once, and a fresh port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt uses the port picked by the constructor; each later one needs the
        // environment updated too, since the server child learns its port there.
        if (attempt > 0) {
            port_ = freeLocalPort();
            environment_.set("ANDROID_ADB_SERVER_PORT", std::to_string(port_));
        }
        if (port_ == 0) {
            *error = "no free port";
            return false;
        }
        // On a retry this reader still refers to the previous server's output, so it must go
        // before server_ is replaced.
        drain_.reset();
        server_ = adb::ChildProcess::start(kADBPath, {"nodaemon", "server"}, error);
        if (!server_) {
            return false;
        }
        // Reads and discards the server's output, which could otherwise fill the pipe and block
        // the server.
        drain_ = std::make_unique<adb::StreamReader>(
            server_->stdoutFd(), [](std::string) {}, [] {});
        // Only a plain connect until our server listens: an adb command that finds no server
        // starts one of its own in the background, which would take the port from ours.
        if (!pollUntil(10s, [&] { return !server_->isRunning() || portAnswers(port_); })) {
            *error = "the adb server did not listen";
            return false;
        }
        // The wait above also ends when the server exits, so this tells the two outcomes apart:
        // running means go on, ended means try another port.
        if (server_->isRunning()) {
            // An accepted connection does not yet prove that commands work, so a real one must
            // succeed.
            if (!pollUntil(10s, [&] { return adb({"devices"}).exitCode == 0; })) {
                *error = "the adb server did not answer";
                return false;
            }
            return true;
        }
        *error = "the adb server ended at once";
    }
    // Five servers ended early; error keeps the message of the last attempt.
    return false;
}

void PrivateADBServer::kill() {
    if (server_ && server_->isRunning()) {
        ::kill(server_->pid(), SIGKILL);
        server_->waitForExit();
    }
}

bool PrivateADBServer::running() const {
    return server_ && server_->isRunning();
}

ChildResult PrivateADBServer::adb(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kADBPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv);
}

bool PrivateADBServer::connect(const std::string& serial, std::string* error) {
    const ChildResult result = adb({"connect", serial});
    // The output is checked as well as the exit code. "already connected to" passes, so connecting
    // twice is fine, while "failed to connect to" does not contain "connected to".
    if (result.exitCode != 0 || result.out.find("connected to") == std::string::npos) {
        *error = "adb connect " + serial + ": " + result.out + result.err;
        return false;
    }
    if (!waitForState(serial, "device")) {
        *error = serial + " did not reach the device state";
        return false;
    }
    return true;
}

bool PrivateADBServer::waitForState(const std::string& serial, const std::string& state,
                                    std::chrono::milliseconds timeout) const {
    return pollUntil(timeout, [&] {
        std::istringstream lines(adb({"devices"}).out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(serial + "\t", 0) == 0) {
                return !state.empty() && line == serial + "\t" + state;
            }
        }
        // Reached only when no line names the serial, which is success just for the empty state.
        return state.empty();
    });
}

std::unique_ptr<SimDeviceProcess> SimDeviceProcess::start(const std::string& program,
                                                          const std::vector<std::string>& options,
                                                          std::string* error) {
    if (program.empty()) {
        *error = "DRIFTWELL_SIMDEVICE is not set";
        return nullptr;
    }
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    // The constructor is private, so make_unique cannot be used. From here on each early return
    // destroys the object and with it the child.
    std::unique_ptr<SimDeviceProcess> device(new SimDeviceProcess);
    device->process_ = adb::ChildProcess::start(program, args, error);
    if (!device->process_) {
        return nullptr;
    }
    // The first line on standard output names the port.
    std::string line;
    const int fd = device->process_->stdoutFd();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The line may arrive in pieces, so reads are joined until a newline appears, all under one
    // deadline.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        ssize_t got = 0;
        // The time left is checked first because poll takes a negative timeout as no limit. A read
        // of 0 bytes means the output was closed before a full line came.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            (got = ::read(fd, buffer, sizeof buffer)) <= 0) {
            *error = "driftwell-simdevice did not report its port";
            return nullptr;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
        *error = "unexpected first line from driftwell-simdevice: " + line;
        return nullptr;
    }
    device->port_ = std::atoi(line.c_str() + prefix.size());
    return device;
}

SimDeviceProcess::~SimDeviceProcess() = default; // the child process terminates and reaps

pid_t SimDeviceProcess::pid() const {
    return process_->pid();
}

void SimDeviceProcess::kill() {
    if (process_->isRunning()) {
        ::kill(process_->pid(), SIGKILL);
        process_->waitForExit();
    }
}

namespace {

// Reads to end of file because /proc files do not report a useful size. Gives an empty text when
// the file cannot be opened, as when the process has just ended.
std::string readWholeFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// (pid, parent pid, state, command line) of every process in /proc.
struct ProcessInfo {
    pid_t pid;
    pid_t parent;
    char state;
    std::string commandLine;
};

std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> result;
    DIR* dir = ::opendir("/proc");
    if (!dir) {
        return result;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = std::atoi(entry->d_name);
        // Names that are not numbers, such as "self" or "..", give 0 and are skipped.
        if (pid <= 0) {
            continue;
        }
        const std::string base = "/proc/" + std::string(entry->d_name);
        const std::string stat = readWholeFile(base + "/stat");
        // The command name stands in parentheses and may itself hold spaces or ")", so the last
        // one is sought. In "42 (a) b) S 7" it is at index 8, and the text from index 10 gives
        // state S and parent 7.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        ProcessInfo info{pid, 0, '?', {}};
        fields >> info.state >> info.parent;
        info.commandLine = readWholeFile(base + "/cmdline");
        // Arguments are separated by NUL bytes; with spaces instead, a search text can span
        // several, such as "--port 0".
        for (char& c : info.commandLine) {
            if (c == '\0') {
                c = ' ';
            }
        }
        result.push_back(std::move(info));
    }
    ::closedir(dir);
    return result;
}

} // namespace

std::vector<pid_t> childProcessesMatching(const std::string& text) {
    std::vector<pid_t> pids;
    for (const ProcessInfo& info : processes()) {
        // Only direct children count, not grandchildren.
        if (info.parent == ::getpid() && info.state != 'Z' &&
            info.commandLine.find(text) != std::string::npos) {
            pids.push_back(info.pid);
        }
    }
    return pids;
}

std::unique_ptr<SimDeviceProcess> startConnectedDevice(PrivateADBServer& server,
                                                       const std::vector<std::string>& options,
                                                       std::string* error) {
    auto device = SimDeviceProcess::start(simdevicePath(), options, error);
    // On a failed connect the local pointer stops the device that was already started.
    if (!device || !server.connect(device->serial(), error)) {
        return nullptr;
    }
    return device;
}

SimDeviceProcess* ConnectedDevices::start(const std::vector<std::string>& options) {
    std::string error;
    auto device = startConnectedDevice(server_, options, &error);
    if (!device) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    devices_.push_back(std::move(device));
    // The list keeps ownership. Its growth moves the smart pointers, not the devices, so pointers
    // returned earlier stay valid.
    return devices_.back().get();
}

int zombieChildCount() {
    int count = 0;
    for (const ProcessInfo& info : processes()) {
        if (info.parent == ::getpid() && info.state == 'Z') {
            ++count;
        }
    }
    return count;
}

int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
        // With descriptors 0, 1 and 2 open, the listing also shows the one from opendir: 4
        // entries, result 3.
        --count; // the directory's own descriptor
    }
    return count;
}

} // namespace driftwell::support
