// Main-thread responsiveness of the desktop program while a device streams: a private adb server
// and the simulated device at 20,000 lines per second, a main window (offscreen, shown) that
// already holds 500,000 records and keeps at most that many, connected through its Connect
// button. A 1 ms timer on the main thread measures the gaps between its ticks.
//
//   driftwell-ui-stall-probe [--seconds N] [--rate LINES] [--transport 0|1]
//                            [--content ascii|default|mixed]
//
// --content picks what the device's messages hold (mixed: a real phone's scripts, emoji, long
// lines and crash traces) and the preloaded records' text (ASCII unless mixed).
//
// The duration also comes from DRIFTWELL_STALL_SECONDS; the default is 60 s.

#include "ui_bench_support.h" // first: see there

#include "window_device_rig.h"

#include <QAbstractItemModel>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace driftwell;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPreloaded = 500'000;

struct Options {
    double seconds = 60;
    std::string rate = "20000";
    std::int64_t transport = 0;
    std::string content = "default";
};

bool parseOptions(int argc, char** argv, Options* options) {
    if (const char* seconds = std::getenv("DRIFTWELL_STALL_SECONDS")) {
        options->seconds = std::atof(seconds);
    }
    const bool known =
        bench::readOptionPairs(argc, argv, [options](std::string_view name, const char* value) {
            if (name == "--seconds") {
                options->seconds = std::atof(value);
            } else if (name == "--rate") {
                options->rate = value;
            } else if (name == "--content") {
                options->content = value;
            } else if (name == "--transport") {
                options->transport = std::atoll(value);
            } else {
                return false;
            }
            return true;
        });
    return known && options->seconds > 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

int run(const Options& options) {
    bench::WindowDeviceRig rig;
    std::string error;
    if (!rig.start({"--rate", options.rate, "--content", options.content},
                   static_cast<std::int64_t>(kPreloaded), options.transport, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ui::MainWindowController& controller = rig.controller();
    {
        const std::vector<model::LogEntryPtr> preload = bench::parseCorpus(
            kPreloaded, 42,
            options.content == "mixed" ? bench::LogContent::Mixed : bench::LogContent::Ascii);
        for (std::size_t first = 0; first < preload.size(); first += 5'000) {
            const auto end = std::min(preload.size(), first + 5'000);
            controller.didReceiveLogEntries(controller.adbManager(),
                                            {preload.begin() + static_cast<std::ptrdiff_t>(first),
                                             preload.begin() + static_cast<std::ptrdiff_t>(end)});
        }
        bench::processEventsUntilIdle();
    }

    std::uint64_t received = 0;
    QObject::connect(&rig.tableModel(), &QAbstractItemModel::rowsInserted,
                     [&received](const QModelIndex&, int first, int last) {
                         received += static_cast<std::uint64_t>(last - first + 1);
                     });
    rig.connectButton().click();
    if (!ui::testing::waitUntil([&] { return controller.adbManager().isConnected(); }) ||
        !ui::testing::waitUntil([&] { return received > 0; })) {
        std::fprintf(stderr, "no records arrived after Connect\n");
        return 1;
    }

    // From the first streamed rows on: ticks of a 1 ms timer, and what arrived meanwhile.
    std::vector<double> gaps;
    gaps.reserve(static_cast<std::size_t>(options.seconds * 1000) + 16);
    Clock::time_point last = Clock::now();
    const Clock::time_point start = last;
    received = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(options.seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    tick.start();
    loop.exec();
    tick.stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t lines = received;
    const bool stillConnected = controller.adbManager().isConnected();
    rig.connectButton().click(); // Disconnect

    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    std::printf("duration_s %.1f\n", elapsed);
    std::printf("ticks %zu\n", gaps.size());
    std::printf("longest_gap_ms %.2f\n", longest);
    std::printf("p99_gap_ms %.2f\n", percentile(gaps, 0.99));
    std::printf("p999_gap_ms %.2f\n", percentile(gaps, 0.999));
    std::printf("median_gap_ms %.2f\n", percentile(gaps, 0.5));
    std::printf("gaps_over_16ms %zu\n",
                static_cast<std::size_t>(
                    std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 16.0; })));
    std::printf("lines_per_s %.0f\n", static_cast<double>(lines) / elapsed);
    std::printf("stored %zu\n", controller.records().allEntries().size());
    std::printf("connected_throughout %s\n", stillConnected ? "yes" : "no");
    std::printf("goal_longest_under_50ms %s\n", longest < 50.0 ? "met" : "missed");
    return stillConnected ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: driftwell-ui-stall-probe [--seconds N] [--rate LINES] "
                             "[--transport 0|1] [--content ascii|default|mixed]\n");
        return 2;
    }
    driftwell::bench::OffscreenApplication application(argc, argv);
    return run(options);
}
