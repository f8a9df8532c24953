// The shared temporary handset, and a forked child for tests that need a second process on
// the same store.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/kernel/tests/test_handset.h"

namespace handset::testing {

// Runs `body` in a forked child; the child's exit status is 0 when body returned true.
inline pid_t ForkChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

inline int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace handset::testing
