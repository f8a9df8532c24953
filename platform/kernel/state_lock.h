// A handset-wide lock on one piece of the handset's own state, held across processes.
//
// Read-modify-writes of a state file (the clock settings, the active profile with its history)
// take the lock named after that file, so two programs changing it at once never undo each
// other's change. The lock is an flock on ".handset/<name>.lock": the kernel drops it when the
// holder closes it or dies, so a crash never leaves the handset locked.
#pragma once

#include <string_view>

namespace handset {

class StateLock {
  public:
    // Waits until the lock is held; Held() is false (last error set) when it cannot be taken.
    explicit StateLock(std::string_view name);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    [[nodiscard]] bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace handset
