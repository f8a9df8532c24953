// A forked child of the test, for tests that need a second process on the same handset.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

}  // namespace handset::testing
