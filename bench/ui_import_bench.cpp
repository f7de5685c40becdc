// Importing log files into the main window (offscreen, shown), from the moment the file is chosen
// to the rows on screen, the Replace / Append alert answered at once:
// - 1,000,000 lines parsed on every core against the same import parsed on one thread;
// - the longest gap of a 1 ms main-thread timer while 5,000,000 lines are imported;
// - resident memory after importing 1,000,000 lines against the same records streamed in as
//   batches, each side in a fresh process of this program.

#include "ui_bench_support.h" // first: see there

#include "log_corpus.h"
#include "store/settings_keys.h"
#include "support/temp_dir.h"
#include "ui/log_file_controller.h"
#include "ui/log_table_view.h"
#include "ui/main_window.h"
#include "ui/ui_fixture.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMillion = 1'000'000;
constexpr const char* kMeasureFlag = "--measure=";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<ui::testing::ControllerHarness> makeHarness() {
    auto harness = std::make_unique<ui::testing::ControllerHarness>();
    harness->settings->setInteger(store::kMaxLogEntriesKey, 0);
    harness->restart();
    harness->controller->logFileController().setProgressDelay(300);
    return harness;
}

// Imports path as a drop does, answers "Replace" as soon as the alert shows, and returns when the
// rows are in the table and the queued events (the repaint among them) have run. The records it
// replaced are freed on a thread of their own: quietImport waits for that outside the clock, so
// that one import's clean-up does not run into the next one's measurement.
bool importReplacing(ui::MainWindowController& controller, const std::string& path) {
    ui::LogFileController& files = controller.logFileController();
    files.importFile(QString::fromStdString(path));
    bool answered = false;
    // Waits in the event loop as the program does, instead of spinning on a core the parsing
    // threads could use; the timer bounds each wait.
    QTimer wake;
    wake.start(5);
    while (files.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (answered) {
            continue;
        }
        for (QMessageBox* box : controller.window()->findChildren<QMessageBox*>()) {
            if (!box->isVisible()) {
                continue;
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == "Replace") {
                    button->click();
                    answered = true;
                }
            }
            if (!answered) {
                return false; // an alert other than Replace / Append
            }
        }
    }
    bench::processEventsUntilIdle();
    return answered;
}

bool quietImport(ui::MainWindowController& controller, const std::string& path, double* seconds) {
    const auto start = Clock::now();
    const bool ok = importReplacing(controller, path);
    *seconds = secondsSince(start);
    controller.logFileController().waitForReleases();
    return ok;
}

void BM_ImportOneMillion(benchmark::State& state) {
    support::TempDir dir;
    const std::string path = dir.writeFile("million.log", bench::makeThreadtimeCorpus(kMillion));
    auto harness = makeHarness();
    ui::MainWindowController& controller = *harness->controller;
    store::LogFileReadOptions single;
    single.threads = 1;
    const store::LogFileReadOptions parallel;
    double parallelSeconds = 0;
    double singleSeconds = 0;
    for (auto _ : state) {
        controller.logFileController().setReadOptions(single);
        double seconds = 0;
        if (!quietImport(controller, path, &seconds)) {
            state.SkipWithError("the one-thread import did not end as expected");
            return;
        }
        singleSeconds += seconds;

        controller.logFileController().setReadOptions(parallel);
        if (!quietImport(controller, path, &seconds)) {
            state.SkipWithError("the import did not end as expected");
            return;
        }
        parallelSeconds += seconds;
        state.SetIterationTime(seconds);
        if (controller.window()->logTableView().model()->rowCount() != static_cast<int>(kMillion)) {
            state.SkipWithError("the table does not show the million rows");
            return;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["parallel_ms"] = parallelSeconds / n * 1e3;
    state.counters["one_thread_ms"] = singleSeconds / n * 1e3;
    state.counters["speedup"] = singleSeconds / parallelSeconds;
}
BENCHMARK(BM_ImportOneMillion)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LongestStallImportingFiveMillion(benchmark::State& state) {
    support::TempDir dir;
    const std::string path =
        dir.writeFile("five-million.log", bench::makeThreadtimeCorpus(5 * kMillion));
    auto harness = makeHarness();
    ui::MainWindowController& controller = *harness->controller;
    double longest = 0;
    double total = 0;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        double worst = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            worst = std::max(worst, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        probe.start();
        const auto start = Clock::now();
        if (!importReplacing(controller, path)) {
            state.SkipWithError("the import did not end as expected");
            return;
        }
        total += secondsSince(start);
        probe.stop();
        longest = std::max(longest, worst);
    }
    state.counters["longest_stall_ms"] = longest * 1e3;
    state.counters["import_s"] = total / static_cast<double>(state.iterations());
    state.counters["rows"] = controller.window()->logTableView().model()->rowCount();
}
BENCHMARK(BM_LongestStallImportingFiveMillion)->Iterations(2)->Unit(benchmark::kMillisecond);

// The memory side, in a child process: "streamed" delivers the records in batches of 5,000 as
// the connection manager does; "imported" imports the file that holds the same lines.
int runMeasurement(int argc, char** argv, std::string_view side) {
    // Both sides hold the text and its list of lines throughout, so that only the records
    // differ between before and after.
    support::TempDir dir;
    const std::string text = bench::makeThreadtimeCorpus(kMillion);
    const std::string path = dir.writeFile("million.log", text);
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        if (!line.starts_with("-----")) {
            lines.push_back(line);
        }
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    }
    bench::OffscreenApplication application(argc, argv);
    auto harness = makeHarness();
    ui::MainWindowController& controller = *harness->controller;
    bench::processEventsUntilIdle();
    malloc_trim(0);
    const double before = bench::residentBytes();
    if (side == "streamed") {
        std::vector<model::LogEntryPtr> batch;
        for (std::size_t first = 0; first < lines.size(); first += 5000) {
            batch.clear();
            for (std::size_t i = first; i < std::min(lines.size(), first + 5000); ++i) {
                batch.push_back(model::LogEntry::entryFromLogcatLine(lines[i]));
            }
            controller.didReceiveLogEntries(controller.adbManager(), batch);
            bench::processEventsUntilIdle();
        }
    } else if (!importReplacing(controller, path)) {
        return 1;
    }
    bench::processEventsUntilIdle();
    // Let the released temporaries of either side settle (the import frees its chunk lists on
    // a worker thread).
    QThread::msleep(200);
    bench::processEventsUntilIdle();
    const double after = bench::residentBytes();
    std::printf("%.0f %.0f %zu\n", before, after, controller.records().allEntries().size());
    return 0;
}

struct Measurement {
    double before = 0;
    double after = 0;
    std::size_t records = 0;
};

bool measureInChild(const char* side, Measurement* m) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return false;
    }
    std::string command;
    command.append(1, '\'').append(self, static_cast<std::size_t>(length)).append("' ");
    command.append(kMeasureFlag).append(side);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return false;
    }
    const int read = std::fscanf(child, "%lf %lf %zu", &m->before, &m->after, &m->records);
    const int status = pclose(child);
    return read == 3 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ResidentAfterImport(benchmark::State& state) {
    Measurement streamed;
    Measurement imported;
    for (auto _ : state) {
        if (!measureInChild("streamed", &streamed) || !measureInChild("imported", &imported)) {
            state.SkipWithError("a measuring process failed");
            return;
        }
    }
    if (streamed.records != kMillion || imported.records != kMillion) {
        state.SkipWithError("a side did not hold 1,000,000 records");
        return;
    }
    const double streamedBytes = streamed.after - streamed.before;
    const double importedBytes = imported.after - imported.before;
    state.counters["streamed_MiB"] = streamedBytes / (1024.0 * 1024.0);
    state.counters["imported_MiB"] = importedBytes / (1024.0 * 1024.0);
    state.counters["imported_vs_streamed"] = importedBytes / streamedBytes;
}
BENCHMARK(BM_ResidentAfterImport)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], kMeasureFlag, std::strlen(kMeasureFlag)) == 0) {
        return runMeasurement(argc, argv, argv[1] + std::strlen(kMeasureFlag));
    }
    bench::OffscreenApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
