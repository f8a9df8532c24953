// A forked child of the test, for tests that need a second process on the same handset.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "testing/eventually.h"

namespace handset::testing {

// Runs `body` in a forked child; the child's exit status is 0 when body returned true.
inline pid_t ForkChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

// The child's exit status, 128 + its signal, or -1 when it is not ours.
inline int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `action` in a forked child, so that a wait on a special file fails the test instead of
// hanging it: *status is what the action returned (as an exit status), and false means the
// child outlived a generous bound (it is killed then). An open that does not wait returns in
// microseconds.
inline bool ReturnsWithoutWaiting(const std::function<int()>& action, int* status) {
    const pid_t child = fork();
    if (child == 0) _exit(action());
    int wait = 0;
    if (!Eventually([&] { return waitpid(child, &wait, WNOHANG) == child; },
                    std::chrono::seconds(20), std::chrono::milliseconds(2))) {
        kill(child, SIGKILL);
        waitpid(child, &wait, 0);
        return false;
    }
    *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return true;
}

}  // namespace handset::testing
