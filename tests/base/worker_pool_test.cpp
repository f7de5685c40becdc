#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(WorkerPool, RunsStartedTogetherFromTwoThreadsBothFinish) {
    WorkerPool pool;
    std::set<std::thread::id> first;
    std::set<std::thread::id> second;
    std::thread other([&] { runTogether(pool, 4, &first); });
    runTogether(pool, 3, &second);
    other.join();
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(second.size(), 3u);
}

} // namespace
} // namespace driftwell::base
