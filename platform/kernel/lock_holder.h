// Who holds a file lock, as the kernel lists it (/proc/locks): a program that serves a handset
// holds a lock for as long as it runs, so the lock names it without a file of its own.
#pragma once

#include <string>

namespace handset {

// The process that holds an exclusive flock(2) on the host file, 0 when none does. The number
// is the process that took the lock; a lock taken by a helper and kept by its parent names
// the helper even after it ended, so a caller that needs the holder itself checks the process.
int ExclusiveLockHolder(const std::string& hostPath);

}  // namespace handset
