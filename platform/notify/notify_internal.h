// What the notification store offers the service loop (inside platform/notify only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace handset::notify {

// One program start the service owes: claimed (and removed, for timed notifications) from
// the store before it is started, so no start ever happens twice.
struct ClaimedStart {
    uint32_t handle = 0;
    std::string application;
    std::string arguments;
    FILETIME due{};  // timed notifications: the start time
    bool timed = false;
};

// Removes every timed notification due at or before `now` and returns them in start order,
// all in one transaction.
bool ClaimDueNotifications(FILETIME now, std::vector<ClaimedStart>* starts);
// The earliest start time among timed notifications; false when none is set.
bool NextDueMoment(FILETIME* next);

// A raised event waits in the store until a service (or the raiser itself) claims it.
bool QueueEvent(uint32_t event);
// Takes every queued event and returns the starts they cause (each application registered
// for that event; the registrations stay).
bool ClaimQueuedEvents(std::vector<ClaimedStart>* starts);

// Tells a running service that the store changed.
void WakeService();

// Files of the state folder the service and its clients share.
inline constexpr const char* kDatabaseFile = "notifications.db";
inline constexpr const char* kWakeFile = "notify.wake";
inline constexpr const char* kLockFile = "notify.lock";
inline constexpr const char* kClockFile = "clock";
inline constexpr const char* kLogFile = "log";

}  // namespace handset::notify
