#pragma once
// What the desktop program's benchmarks share: a QApplication on the offscreen platform with the
// per-user places in a temporary directory, event processing until the queue is empty, and the
// benchmark corpus parsed into records.

#include "parsed_corpus.h"
#include "model/log_entry.h"
#include "store/log_line_reader.h"
#include "support/temp_dir.h"
#include "ui/toolbar_button_style.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace driftwell::bench {

// The QApplication of one benchmark program. Settings, data and runtime places point into a
// temporary directory, so a run never touches the user's own files.
class OffscreenApplication {
public:
    OffscreenApplication(int& argc, char** argv) {
        // One 1920 x 1200 screen, as the Qt tests use.
        const std::string screens = home_.writeFile(
            "screens.json", R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1920,
                "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform == nullptr || std::string_view(platform) == "offscreen") {
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
        }
        setenv("XDG_CONFIG_HOME", home_.filePath("config").c_str(), 1);
        setenv("XDG_DATA_HOME", home_.filePath("data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
        application_ = std::make_unique<QApplication>(argc, argv);
        ui::ensureIconTheme();
    }
    ~OffscreenApplication() { application_.reset(); }

private:
    support::TempDir home_;
    std::unique_ptr<QApplication> application_;
};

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
