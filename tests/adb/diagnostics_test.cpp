/*
 * Checks where diagnostic lines go: to an installed sink, whichever thread logs them, or to
 * descriptor 2 when there is none. The sink is shared by the whole process, so both tests end by
 * setting an empty one again.
 */
#include "adb/diagnostics.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace driftwell::adb {
namespace {

TEST(DiagnosticsTest, SinkReceivesWholeLinesFromAnyThread) {
    std::vector<std::string> lines;
    // The vector has no lock of its own, so the sink must be called by one thread at a time.
    setDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                logDiagnostic("Failed to open logcat stream: " + std::to_string(t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    setDiagnosticSink({});
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("Failed to open logcat stream: ", 0), 0u) << line;
    }
}

TEST(DiagnosticsTest, WithoutASinkLinesGoToStandardError) {
    support::TempDir dir;
    const std::string path = dir.filePath("stderr");
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    // Set and then cleared, so the file shows that clearing brings standard error back: it may
    // hold only the second line.
    setDiagnosticSink([](std::string_view) {});
    logDiagnostic("captured");
    setDiagnosticSink({});
    logDiagnostic("adb binary not found");
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(dir.readFile("stderr"), "adb binary not found\n");
}

} // namespace
} // namespace driftwell::adb
