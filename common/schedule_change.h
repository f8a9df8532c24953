// The writers of one schedule file take turns, so that neither saves over what the other has
// just saved: the application holds the change lock from the moment a command starts to
// change its list (its editor open included) until the change is saved, and a tool that edits
// the file beside it holds it while it reads, changes and saves. Whoever takes the lock reads
// the file afresh when its version on disk is not the one it last read or wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/mutex.h"

namespace belltide {

// The name every process folds a schedule path to; ASCII letters only are folded, so the rule
// is the same in every process and never depends on a locale.
std::string FoldedSchedulePath(std::string_view schedulePath);

class ScheduleChangeLock {
  public:
    explicit ScheduleChangeLock(std::string_view schedulePath);
    ~ScheduleChangeLock();
    ScheduleChangeLock(const ScheduleChangeLock&) = delete;
    ScheduleChangeLock& operator=(const ScheduleChangeLock&) = delete;

    // False when another writer still holds it after timeoutMs (or the lock cannot be made).
    bool Take(uint32_t timeoutMs);
    void Release();
    bool held() const { return held_; }

  private:
    std::string name_;
    handset::NamedMutex mutex_;
    bool held_ = false;
};

// Which version of the file is on disk; every save replaces it whole.
struct ScheduleStamp {
    bool present = false;
    uint64_t fileId = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    friend bool operator==(const ScheduleStamp&, const ScheduleStamp&) = default;
};
ScheduleStamp StampOfSchedule(std::string_view devicePath);

}  // namespace belltide
