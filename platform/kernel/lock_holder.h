// Who holds a file lock, as the kernel tells it of each process's descriptors: a program that
// serves a handset holds a lock for as long as it runs, so the lock names it without a file of
// its own.
#pragma once

#include <string>

namespace handset {

// A process that holds an exclusive flock(2) on the host file through a descriptor of its own,
// 0 when none does. When several share the locked descriptor (a child that inherited it), the
// one that took the lock is named while it lives.
int ExclusiveLockHolder(const std::string& hostPath);

// Whether the process holds an exclusive flock(2) on the host file through a descriptor of its
// own, whoever took it: a lock taken by a helper on a descriptor it was given (as flock(1)
// does for a script) is held by the descriptor's owner once the helper has ended.
bool HoldsExclusiveLock(int pid, const std::string& hostPath);

}  // namespace handset
