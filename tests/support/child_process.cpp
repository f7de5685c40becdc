/*
 * Runs a program with pipes on its three standard streams, feeding its input and collecting both
 * outputs in a single poll loop. The parent closes the child's pipe ends right after the spawn,
 * since an output reaches its end only when no writer is left. The child is waited for once the
 * loop is over, and a failed start returns the initial result with exit code -1.
 */
#include "support/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace driftwell::support {

ChildResult runChild(const std::vector<std::string>& argv, const std::string& input) {
    ChildResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 stay
    // open. If the child inherited in[1], it would never see the end of its own input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // Does not search PATH, so argv[0] must be a path. Errors come back as the return value, not
    // in errno.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Feed standard input and drain both outputs together so that no pipe fills up. The input
    // end does not block: a write of more than the pipe has room for would otherwise wait for a
    // child that itself waits for its output to be read.
    signal(SIGPIPE, SIG_IGN);
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to write, closing at once gives the child its end of input.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, inFd >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < 2; ++k) {
            const bool open = k == 0 ? outOpen : errOpen;
            // A hang-up can arrive without POLLIN; the read then returns 0 and marks the stream as
            // finished.
            if (open && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    (k == 0 ? outOpen : errOpen) = false;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            // A write error such as EPIPE ends only the feeding; the outputs are still drained.
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) {
        ::close(inFd);
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace driftwell::support
