// A long run of the desktop program against a device that streams, comes and goes, and stalls:
// the main window (offscreen, shown) keeping at most 100,000 records, a private adb server and
// the simulated device at 5,000 lines per second; Disconnect and Connect every 30 s, and the
// device stopped (SIGSTOP) for 20 s every 5 minutes. Prints one row a minute: resident memory,
// threads, descriptors, the longest main-thread gap of a 1 ms timer, the lines received and the
// lines missing within a connection (the device numbers every line). Every gap of 30 ms or more
// is also written to standard error, with how long after the last reconnect and stall event it
// came, to tell what caused it.
//
//   driftwell-soak [--minutes N] [--rate LINES] [--transport 0|1]

#include "ui_bench_support.h" // first: see there

#include "window_device_rig.h"

#include "model/log_entry.h"

#include <QEventLoop>
#include <QTimer>

#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRecordLimit = 100'000;
constexpr auto kReconnectEvery = std::chrono::seconds(30);
constexpr auto kStallEvery = std::chrono::minutes(5);
constexpr auto kStallFor = std::chrono::seconds(20);

struct Options {
    double minutes = 30;
    std::string rate = "5000";
    std::int64_t transport = 1;
};

bool parseOptions(int argc, char** argv, Options* options) {
    const bool known =
        bench::readOptionPairs(argc, argv, [options](std::string_view name, const char* value) {
            if (name == "--minutes") {
                options->minutes = std::atof(value);
            } else if (name == "--rate") {
                options->rate = value;
            } else if (name == "--transport") {
                options->transport = std::atoll(value);
            } else {
                return false;
            }
            return true;
        });
    return known && options->minutes > 0;
}

// What the allocator hands out and what it holds free, over all its arenas: beside the
// resident size they tell a leak (in use grows) from memory kept for reuse.
struct HeapUse {
    double inUseMiB;
    double freeMiB;
};
HeapUse heapUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return {static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0),
            static_cast<double>(info.fordblks) / (1024.0 * 1024.0)};
}

// The main thread's processor time and the times it was preempted: a gap with little processor
// time was spent waiting or descheduled, not computing.
struct ThreadUse {
    double cpuMs;
    long preempted;
};
ThreadUse threadUse() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {bench::threadCpuMilliseconds(), usage.ru_nivcsw};
}

// Watches the main thread's heartbeat from a thread of its own: when a beat is 30 ms late it
// writes what the main thread is doing in the kernel (its system call and arguments, its wait
// channel), which tells a lock or a blocking call from computing.
class Watchdog {
public:
    Watchdog()
        : mainThread_(static_cast<pid_t>(::syscall(SYS_gettid))), mainHandle_(::pthread_self()) {
        void* warmUp[4];
        ::backtrace(warmUp, 4); // loads the unwinder now, not inside the signal handler
        struct sigaction action {};
        action.sa_handler = [](int) {
            static const char header[] = "  main thread's stack while it waits:\n";
            (void)!::write(2, header, sizeof header - 1);
            void* frames[48];
            ::backtrace_symbols_fd(frames, ::backtrace(frames, 48), 2);
        };
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR2, &action, nullptr);
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }
    void beat() { lastBeat_ = Clock::now().time_since_epoch().count(); }

private:
    static std::string readFirstLine(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }
    void watch() {
        bool reported = false;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto late = Clock::now() - Clock::time_point(Clock::duration(lastBeat_.load()));
            if (late < std::chrono::milliseconds(30)) {
                reported = false;
                continue;
            }
            if (reported) {
                continue;
            }
            reported = true;
            const std::string task = "/proc/self/task/" + std::to_string(mainThread_);
            std::fprintf(stderr, "  main thread %.0f ms late: syscall [%s] wchan [%s] state [%s]\n",
                         std::chrono::duration<double, std::milli>(late).count(),
                         readFirstLine(task + "/syscall").c_str(),
                         readFirstLine(task + "/wchan").c_str(),
                         readFirstLine(task + "/stat").substr(0, 60).c_str());
            // Asleep rather than waiting for a processor: where in our code is it waiting?
            if (readFirstLine(task + "/wchan") != "0") {
                ::pthread_kill(mainHandle_, SIGUSR2);
            }
        }
    }

    const pid_t mainThread_;
    const pthread_t mainHandle_;
    std::atomic<Clock::rep> lastBeat_{Clock::now().time_since_epoch().count()};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / 1024;
}

int run(const Options& options) {
    bench::WindowDeviceRig rig;
    std::string error;
    if (!rig.start({"--rate", options.rate}, kRecordLimit, options.transport, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ui::MainWindowController& controller = rig.controller();
    support::SimDeviceProcess* device = rig.device.get();

    bench::SequenceCheck sequence;
    rig.checkInsertedRows(sequence);
    std::uint64_t connections = 0;
    QPushButton& connectButton = rig.connectButton();
    auto connectNow = [&] {
        sequence.newConnection();
        ++connections;
        connectButton.click();
    };
    connectNow();

    std::printf("| minute | RSS MiB | heap in use MiB | heap free MiB | record blocks | threads | "
                "fds | longest gap ms | lines | missing | connections |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastTick = start;
    Clock::time_point lastReconnect = start;
    Clock::time_point lastStall = start;
    Clock::time_point lastStallEvent = start; // the last SIGSTOP or SIGCONT
    Clock::time_point nextRow = start + std::chrono::minutes(1);
    bool stalled = false;
    double longestGap = 0;
    double longestOverall = 0;
    double longestAfterFirstMinute = 0;
    int minute = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QEventLoop loop;
    ThreadUse lastUse = threadUse();
    Watchdog watchdog;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        watchdog.beat();
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        lastTick = now;
        const ThreadUse use = threadUse();
        const ThreadUse spent{use.cpuMs - lastUse.cpuMs, use.preempted - lastUse.preempted};
        lastUse = use;
        longestGap = std::max(longestGap, gap);
        if (gap >= 30.0) {
            auto since = [&](Clock::time_point then) {
                return std::chrono::duration<double>(now - then).count();
            };
            std::fprintf(stderr,
                         "gap %.1f ms (main thread busy %.1f ms, preempted %ld times) at %.1f s: "
                         "%.2f s after the reconnect, %.2f s after the stall %s\n",
                         gap, spent.cpuMs, spent.preempted, since(start), since(lastReconnect),
                         since(lastStallEvent), stalled ? "began" : "ended");
        }
        if (now - lastReconnect >= kReconnectEvery) {
            lastReconnect = now;
            if (controller.adbManager().isConnected()) {
                connectButton.click(); // Disconnect
            }
            connectNow();
        }
        if (!stalled && now - lastStall >= kStallEvery) {
            ::kill(device->pid(), SIGSTOP);
            stalled = true;
            lastStall = now;
            lastStallEvent = now;
        } else if (stalled && now - lastStall >= kStallFor) {
            ::kill(device->pid(), SIGCONT);
            stalled = false;
            lastStallEvent = now;
        }
        if (now >= nextRow) {
            ++minute;
            nextRow += std::chrono::minutes(1);
            const HeapUse heap = heapUse();
            std::printf("| %d | %.1f | %.1f | %.1f | %zu | %d | %d | %.1f | %llu | %llu | %llu |\n",
                        minute, static_cast<double>(residentKiB()) / 1024.0, heap.inUseMiB,
                        heap.freeMiB, model::liveRecordBlocks(), support::threadCount(),
                        support::openDescriptorCount(), longestGap,
                        static_cast<unsigned long long>(sequence.received),
                        static_cast<unsigned long long>(sequence.missing),
                        static_cast<unsigned long long>(connections));
            std::fflush(stdout);
            longestOverall = std::max(longestOverall, longestGap);
            if (minute > 1) {
                longestAfterFirstMinute = std::max(longestAfterFirstMinute, longestGap);
            }
            longestGap = 0;
            if (minute >= options.minutes) {
                loop.quit();
            }
        }
    });
    tick.start();
    loop.exec();
    tick.stop();
    if (stalled) {
        ::kill(device->pid(), SIGCONT);
    }
    std::printf("\nlongest_gap_ms %.1f (after the first minute %.1f)\n", longestOverall,
                longestAfterFirstMinute);
    std::printf("lines_missing_within_a_connection %llu\n",
                static_cast<unsigned long long>(sequence.missing));
    std::printf("goal_longest_under_50ms %s\n", longestOverall < 50.0 ? "met" : "missed");
    return sequence.missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: driftwell-soak [--minutes N] [--rate LINES] "
                             "[--transport 0|1]\n");
        return 2;
    }
    driftwell::bench::OffscreenApplication application(argc, argv);
    return run(options);
}
