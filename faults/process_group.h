// Killed process groups, waited for to their last member.
//
// A test that is the subreaper of what its children start receives the orphans of a killed
// group as its own children, so it can wait for each of them instead of polling until the
// system's init has reaped them.
#pragma once

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

namespace belltide::faults {

// Makes this process the subreaper of its descendants while the object lives; what is still
// unreaped at the end is reaped then.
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

// Waits until no child of this process is left in the process group `group` (its leader and
// the orphans of its members, when this process is their subreaper).
inline void ReapGroup(pid_t group) {
    for (;;) {
        if (waitpid(-group, nullptr, 0) > 0) continue;
        if (errno == EINTR) continue;
        return;  // none of the group is left among this process's children
    }
}

}  // namespace belltide::faults
