/*
 * Runs one task on several threads at once, with helper threads that sleep between runs. run()
 * publishes the task and a new run number under mutex_, then works alongside the helpers looping
 * in serve(), the last of which wakes it. A run that finds runMutex_ taken uses temporary threads
 * instead.
 */
#include "base/worker_pool.h"

#include <exception>

namespace driftwell::base {

WorkerPool& WorkerPool::shared() {
    static auto* pool = new WorkerPool(); // lives for the whole run
    return *pool;
}

WorkerPool::~WorkerPool() {
    {
        // Taking runMutex_ too waits out a run in progress, whose helpers would otherwise quit
        // before serving it.
        std::scoped_lock lock(runMutex_, mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::run(unsigned threads, const std::function<void()>& task) {
    if (threads <= 1) {
        task();
        return;
    }
    // What any call throws waits until every call has returned (they share task); the first is
    // thrown on to the caller.
    std::exception_ptr failure;
    std::mutex failureMutex;
    const std::function<void()> guarded = [&] {
        try {
            task();
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::unique_lock runLock(runMutex_, std::try_to_lock);
    if (!runLock.owns_lock()) {
        // Another run holds the pool: rare, and not worth waiting for.
        {
            // Leaving this scope joins the threads, so failure is read only after the last call
            // has ended.
            std::vector<std::jthread> own;
            for (unsigned i = 1; i < threads; ++i) {
                own.emplace_back(guarded);
            }
            guarded();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const std::size_t helpers = threads - 1;
        while (threads_.size() < helpers) {
            threads_.emplace_back([this, index = threads_.size()] { serve(index); });
        }
        task_ = &guarded;
        // With threads 4, helpers is 3: indexes 0 to 2 take part, and threads beyond them sleep
        // on.
        wanted_ = helpers;
        running_ = helpers;
        ++run_;
    }
    wake_.notify_all();
    guarded();
    {
        std::unique_lock lock(mutex_);
        // Helpers call guarded through a pointer into this stack frame, so it must outlive their
        // calls.
        done_.wait(lock, [this] { return running_ == 0; });
        task_ = nullptr;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WorkerPool::serve(std::size_t index) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A new thread joins the run that made it: run_ was raised before mutex_ was released, so
        // it differs from 0.
        wake_.wait(lock, [&] { return stopping_ || (run_ != seen && index < wanted_); });
        if (stopping_) {
            return;
        }
        seen = run_;
        const std::function<void()>* task = task_;
        lock.unlock();
        (*task)();
        lock.lock();
        if (--running_ == 0) {
            done_.notify_one();
        }
    }
}

} // namespace driftwell::base
