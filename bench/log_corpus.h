#pragma once
// Realistic synthetic logcat threadtime text for the benchmarks: a mix of levels, the tags a
// busy phone prints, padded short tags, 40-120 byte messages, a few bracketed lines and section
// lines. ASCII messages, or the mixed content of a real phone (CJK, emoji, accented Latin,
// Cyrillic, Greek, Arabic, Hebrew, 2-4 KB lines, a 40-line crash trace every 2,000 lines).
// Deterministic for a given seed and content.

#include "log_content.h"

#include <cstdio>
#include <random>
#include <string>

namespace driftwell::bench {

using simdevice::LogContent;

inline std::string makeThreadtimeCorpus(std::size_t lines, unsigned seed = 42,
                                        LogContent content = LogContent::Ascii) {
    static const char* const kTags[] = {"ActivityManager",
                                        "WindowManager",
                                        "chatty",
                                        "InputDispatcher",
                                        "SurfaceFlinger",
                                        "ActivityTaskManager",
                                        "OpenGLRenderer",
                                        "AudioFlinger",
                                        "wificond",
                                        "Choreographer",
                                        "NetworkController",
                                        "okhttp.OkHttpClient",
                                        "ConnectivityService",
                                        "BluetoothAdapter",
                                        "PackageManager",
                                        "libc",
                                        "System.err",
                                        "DEBUG",
                                        "Zygote",
                                        "GnssLocationProvider"};
    static const char* const kWords[] = {
        "activity", "started",  "timeout",     "window",  "focus",    "frame",      "request",
        "complete", "binder",   "transaction", "failed",  "retrying", "connection", "surface",
        "buffer",   "queue",    "display",     "package", "service",  "bound",      "uid=10211",
        "pid=4321", "0x7f3a9c", "ms",          "ok"};
    static const char kLevels[] = "VVDDDDIIIIIIWWEF";
    std::mt19937 rng(seed);
    std::mt19937 wordRng(seed ^ 0x5A5A5A5Au); // the ASCII words: apart, so heads stay equal
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    std::string text;
    text.reserve(lines * 110);
    char head[96];
    for (std::size_t i = 0; i < lines; ++i) {
        if (i % 50000 == 0) {
            text += "--------- beginning of main\n";
        }
        // The same random draws for every content, so the corpora differ only in their text.
        unsigned pid = 100 + static_cast<unsigned>(pick(30000));
        unsigned tid = pid + static_cast<unsigned>(pick(40));
        const unsigned ms = static_cast<unsigned>(i % 1000);
        const unsigned sec = static_cast<unsigned>((i / 1000) % 60);
        char level = kLevels[pick(sizeof kLevels - 1)];
        const char* tag = kTags[pick(20)];
        const bool bracketed = pick(40) == 0;
        const std::size_t target = 40 + pick(81);
        const std::uint64_t hash = (std::uint64_t{rng()} << 32) | rng();
        const std::uint64_t inPeriod =
            i % simdevice::kStackTracePeriod - simdevice::kStackTraceStart;
        const bool trace = content == LogContent::Mixed &&
                           i % simdevice::kStackTracePeriod >= simdevice::kStackTraceStart &&
                           inPeriod < simdevice::kStackTraceLines;
        if (trace) {
            pid = 4321;
            tid = 4321;
            level = 'E';
            tag = "AndroidRuntime";
        }
        std::snprintf(head, sizeof head, "12-18 09:%02u:%02u.%03u %5u %5u %c %-8s", sec % 60, sec,
                      ms, pid, tid, level, tag);
        text += head;
        if (bracketed) {
            text += " [com.example.app]";
        }
        text += ": ";
        if (trace) {
            simdevice::appendStackTraceLine(inPeriod, hash, text);
            text += '\n';
        } else if (content == LogContent::Mixed) {
            simdevice::appendMessage(simdevice::mixedMessageKind(hash >> 40), hash, target, text);
            text += '\n';
        } else {
            const std::size_t start = text.size();
            while (text.size() - start < target) {
                text += kWords[std::uniform_int_distribution<std::size_t>(0, 24)(wordRng)];
                text += ' ';
            }
            text.back() = '\n';
        }
    }
    return text;
}

} // namespace driftwell::bench
