// A program killed at a moment of the test's choosing, with everything it started: the ground
// of the tests that prove nothing is lost or done twice when a run dies midway.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/eventually.h"

namespace handset::testing {

// Makes this process the subreaper of its descendants while the object lives, so the orphans
// of a killed group become its own children and can be waited for instead of polling until
// the system's init has reaped them; what is still unreaped at the end is reaped then.
class Subreaper {
  public:
    Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
};

// Waits until no child of this process is left in the process group `group` (its leader and,
// under a Subreaper, the orphans of its members).
inline void ReapGroup(pid_t group) {
    for (;;) {
        if (waitpid(-group, nullptr, 0) > 0) continue;
        if (errno == EINTR) continue;
        return;  // none of the group is left among this process's children
    }
}

// Starts `words` (the program first) in a process group of its own with its output
// discarded, kills the group after `delay`, and waits until every process of the group is
// gone: the programs it started die with it but are not ours to reap, and a lock still being
// dropped by the kernel must not be taken for a leak.
inline void StartAndKillGroup(std::vector<std::string> words, std::chrono::microseconds delay) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    std::this_thread::sleep_for(delay);  // the random moment of the kill
    kill(-pid, SIGKILL);
    ReapGroup(pid);
    Eventually([&] { return kill(-pid, 0) != 0; }, std::chrono::seconds(5),
               std::chrono::milliseconds(1));
}

}  // namespace handset::testing
