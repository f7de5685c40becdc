#pragma once
// What the desktop program's benchmarks share: a QApplication on the offscreen platform with the
// per-user places in a temporary directory, event processing until the queue is empty, and the
// benchmark corpus parsed into records.

#include "model/log_entry.h"
#include "parsed_corpus.h"
#include "store/log_line_reader.h"
#include "ui/offscreen_application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace driftwell::bench {

using ui::testing::OffscreenApplication;

// What the main() of a Google Benchmark program does, after any setup of its own.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Delivers posted events, queued calls, due timers and paints until a pass finds nothing to do.
inline void processEventsUntilIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 100; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

// lines records of the benchmark corpus for seed, parsed as the stream reader does.

// The process's resident size in bytes, from /proc/self/statm.
inline double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

} // namespace driftwell::bench
