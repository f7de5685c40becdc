#pragma once
// Threads kept for work that runs on many cores at once (reading a large file), so that such a
// run starts at once instead of creating its threads first.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace driftwell::base {

class WorkerPool {
public:
    // The process's pool; its threads live until the process ends.
    static WorkerPool& shared();

    WorkerPool() = default;
    // Waits for a run in progress, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls task on threads threads at once, the calling one among them, and returns when every
    // call has returned; then throws what the first call to throw threw, whichever thread made
    // it. A run while another is in progress gets threads of its own.
    void run(unsigned threads, const std::function<void()>& task);

    // Threads made so far (for tests).
    std::size_t threadCount() const;

private:
    void serve(std::size_t index);

    std::mutex runMutex_; // held for a whole run
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* task_ = nullptr;
    std::size_t wanted_ = 0;  // pool threads that take part in the current run
    std::size_t running_ = 0; // of those, the ones that have not returned yet
    std::uint64_t run_ = 0;   // numbers the runs, so that a thread joins each at most once
    bool stopping_ = false;
};

} // namespace driftwell::base
