/*
 * Keeps the sockets and children of running exchanges under one mutex together with the cancelled
 * flag. An add therefore either comes before cancel() and is signalled by it, or sees the flag and
 * returns false.
 */
#include "adb/request_group.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

namespace driftwell::adb {

namespace {
std::atomic<std::int64_t> testTimeoutMs{0};
} // namespace

std::chrono::milliseconds answerTimeout() {
    const std::int64_t set = testTimeoutMs.load();
    // Zero and negative values both select kAnswerTimeout, converted from 10 s to 10000 ms.
    return set > 0 ? std::chrono::milliseconds(set) : kAnswerTimeout;
}

void setAnswerTimeoutForTesting(std::chrono::milliseconds timeout) {
    testTimeoutMs = timeout.count();
}

bool RequestGroup::addSocket(int socket) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return false;
    }
    sockets_.insert(socket);
    return true;
}

void RequestGroup::removeSocket(int socket) {
    std::lock_guard lock(mutex_);
    sockets_.erase(socket);
}

bool RequestGroup::addChild(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return false;
    }
    children_.insert(pid);
    return true;
}

void RequestGroup::removeChild(pid_t pid) {
    std::lock_guard lock(mutex_);
    children_.erase(pid);
}

void RequestGroup::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Entries stay in the sets, as removing them is left to whoever added them; a repeated
    // cancel() signals those still registered again.
    for (int socket : sockets_) {
        ::shutdown(socket, SHUT_RDWR);
    }
    for (pid_t pid : children_) {
        ::kill(pid, SIGKILL);
    }
}

bool RequestGroup::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace driftwell::adb
