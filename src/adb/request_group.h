#pragma once
// The blocking request-and-reply exchanges one owner has under way (their sockets and child
// processes), so that the owner can end them all at once when it goes: a peer that stopped
// answering must not keep a thread that someone joins.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <set>

namespace driftwell::adb {

// Every request-and-reply exchange gives up after this long without its answer. The log
// stream itself has no time-out: a quiet device is normal.
inline constexpr std::chrono::seconds kAnswerTimeout{10};
// The text after the peer's name in the error of an exchange that timed out.
inline constexpr const char* kDidNotAnswerText = " did not answer within 10 s";

// kAnswerTimeout, or what a test set in its place (so a stalled peer fails a test quickly).
std::chrono::milliseconds answerTimeout();
void setAnswerTimeoutForTesting(std::chrono::milliseconds timeout); // zero: kAnswerTimeout

class RequestGroup {
public:
    // Thread-safe. False when the group was cancelled: the caller gives up at once.
    bool addSocket(int socket);
    void removeSocket(int socket);
    bool addChild(pid_t pid);
    // Before the child is reaped, so a cancel never signals a reused pid.
    void removeChild(pid_t pid);

    // Shuts every socket down (their reads return at once) and kills every child; requests
    // that start afterwards fail at once. Idempotent.
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::set<int> sockets_;
    std::set<pid_t> children_;
};

// Registers a socket or child for the scope of one exchange.
class ScopedSocket {
public:
    ScopedSocket(RequestGroup* group, int socket) : group_(group), socket_(socket) {
        active_ = !group_ || group_->addSocket(socket_);
    }
    ~ScopedSocket() {
        if (group_ && active_) {
            group_->removeSocket(socket_);
        }
    }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    // False when the group was already cancelled.
    bool active() const { return active_; }

private:
    RequestGroup* group_;
    int socket_;
    bool active_ = true;
};

} // namespace driftwell::adb
