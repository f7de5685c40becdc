#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace driftwell::base {
namespace {

// Every call of a run sees the others under way: the task waits until all have started, so a
// run that did not call them at once would never return.
void runTogether(WorkerPool& pool, unsigned threads, std::set<std::thread::id>* ids) {
    std::atomic<unsigned> started{0};
    std::mutex mutex;
    pool.run(threads, [&] {
        started.fetch_add(1);
        while (started.load() < threads) {
            std::this_thread::yield();
        }
        std::lock_guard lock(mutex);
        ids->insert(std::this_thread::get_id());
    });
    EXPECT_EQ(started.load(), threads);
}

TEST(WorkerPool, RunsTheTaskOnThatManyThreadsAtOnceAndKeepsThemForTheNextRun) {
    WorkerPool pool;
    for (const unsigned threads : {1u, 4u, 2u, 6u}) {
        SCOPED_TRACE(threads);
        std::set<std::thread::id> ids;
        runTogether(pool, threads, &ids);
        EXPECT_EQ(ids.size(), threads);
        EXPECT_TRUE(ids.count(std::this_thread::get_id())); // the caller is one of them
    }
    // Only as many threads as the largest run needed beside its caller.
    EXPECT_EQ(pool.threadCount(), 5u);
}

// A run started while another is under way gets threads of its own and finishes, without
// waiting for the first: the first one's calls wait until the second has returned.
TEST(WorkerPool, ARunWhileAnotherIsUnderWayFinishesOnThreadsOfItsOwn) {
    WorkerPool pool;
    std::atomic<unsigned> firstStarted{0};
    std::atomic<bool> secondDone{false};
    std::thread other([&] {
        pool.run(4, [&] {
            firstStarted.fetch_add(1);
            while (!secondDone.load()) {
                std::this_thread::yield();
            }
        });
    });
    while (firstStarted.load() < 4) {
        std::this_thread::yield();
    }
    std::set<std::thread::id> second;
    auto finished = std::async(std::launch::async, [&] { runTogether(pool, 3, &second); });
    const bool inTime = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    secondDone.store(true); // lets the first run end either way
    other.join();
    finished.wait();
    EXPECT_TRUE(inTime) << "the second run waited for the first";
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(pool.threadCount(), 3u); // the first run's; the second made its own
}

} // namespace
} // namespace driftwell::base
