#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace driftwell::base {
namespace {

using Clock = std::chrono::steady_clock;

// Spins until done holds or 20 s have passed; false when they passed.
template <typename Done> bool spinUntil(Done done) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Every call of a run sees the others under way: the task waits until all have started (for
// 20 s at most), so a run that did not call them at once would fail.
void runTogether(WorkerPool& pool, unsigned threads, std::set<std::thread::id>* ids) {
    std::atomic<unsigned> started{0};
    std::mutex mutex;
    pool.run(threads, [&] {
        started.fetch_add(1);
        EXPECT_TRUE(spinUntil([&] { return started.load() >= threads; }))
            << "the calls did not all run at once";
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
            spinUntil([&] { return secondDone.load(); });
        });
    });
    if (!spinUntil([&] { return firstStarted.load() >= 4; })) {
        secondDone.store(true);
        other.join();
        FAIL() << "the first run's calls did not all start";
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

// What a call throws reaches the caller of run, on whichever thread it was thrown, once every
// call has returned; the pool serves the next run as before. The same for a run on threads of
// its own.
TEST(WorkerPool, WhatACallThrowsReachesTheCallerAfterEveryCallReturned) {
    WorkerPool pool;
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "a run under way" : "the pool free");
        std::atomic<bool> release{false};
        std::thread holder;
        std::atomic<unsigned> holding{0};
        if (busy) {
            holder = std::thread([&] {
                pool.run(2, [&] {
                    holding.fetch_add(1);
                    spinUntil([&] { return release.load(); });
                });
            });
            ASSERT_TRUE(spinUntil([&] { return holding.load() >= 2; }));
        }
        std::atomic<unsigned> returned{0};
        bool thrown = false;
        try {
            pool.run(3, [&] {
                if (std::this_thread::get_id() != caller) {
                    // Only the first of the two other threads' exceptions goes on.
                    throw std::runtime_error("parse failed");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                returned.fetch_add(1);
            });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "parse failed";
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(returned.load(), 1u); // the caller's call had returned
        release.store(true);
        if (holder.joinable()) {
            holder.join();
        }
        std::set<std::thread::id> ids;
        runTogether(pool, 3, &ids);
        EXPECT_EQ(ids.size(), 3u);
    }
}

} // namespace
} // namespace driftwell::base
