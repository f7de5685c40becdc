#pragma once
// Realistic synthetic logcat threadtime text for the benchmarks: a mix of levels, the tags a
// busy phone prints, padded short tags, 40-120 byte messages, a few bracketed lines and section
// lines. Deterministic for a given seed.

#include <cstdio>
#include <random>
#include <string>

namespace driftwell::bench {

inline std::string makeThreadtimeCorpus(std::size_t lines, unsigned seed = 42) {
    static const char* const kTags[] = {
        "ActivityManager", "WindowManager", "chatty", "InputDispatcher", "SurfaceFlinger",
        "ActivityTaskManager", "OpenGLRenderer", "AudioFlinger", "wificond", "Choreographer",
        "NetworkController", "okhttp.OkHttpClient", "ConnectivityService", "BluetoothAdapter",
        "PackageManager", "libc", "System.err", "DEBUG", "Zygote", "GnssLocationProvider"};
    static const char* const kWords[] = {
        "activity", "started", "timeout", "window", "focus", "frame", "request", "complete",
        "binder", "transaction", "failed", "retrying", "connection", "surface", "buffer", "queue",
        "display", "package", "service", "bound", "uid=10211", "pid=4321", "0x7f3a9c", "ms", "ok"};
    static const char kLevels[] = "VVDDDDIIIIIIWWEF";
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::string text;
    text.reserve(lines * 110);
    char head[96];
    for (std::size_t i = 0; i < lines; ++i) {
        if (i % 50000 == 0) {
            text += "--------- beginning of main\n";
        }
        const unsigned pid = 100 + static_cast<unsigned>(pick(30000));
        const unsigned tid = pid + static_cast<unsigned>(pick(40));
        const unsigned ms = static_cast<unsigned>(i % 1000);
        const unsigned sec = static_cast<unsigned>((i / 1000) % 60);
        std::snprintf(head, sizeof head, "12-18 09:%02u:%02u.%03u %5u %5u %c %-8s", sec % 60, sec,
                      ms, pid, tid, kLevels[pick(sizeof kLevels - 1)], kTags[pick(20)]);
        text += head;
        if (pick(40) == 0) {
            text += " [com.example.app]";
        }
        text += ": ";
        const std::size_t target = 40 + pick(81);
        std::size_t start = text.size();
        while (text.size() - start < target) {
            text += kWords[pick(25)];
            text += ' ';
        }
        text.back() = '\n';
    }
    return text;
}

} // namespace driftwell::bench
