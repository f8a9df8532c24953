// What the notification store offers the service loop (inside platform/notify only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace handset::notify {

// One program start the service owes. It is leased to the service (a timed record stays,
// pending, until the start helper removes it) or, without a service, claimed by a raiser.
struct ClaimedStart {
    uint32_t handle = 0;
    int64_t lease = 0;  // leased timed notifications: the lease's id
    std::string application;
    std::string arguments;
    FILETIME due{};  // timed notifications: the start time
    bool timed = false;
};

// Gives every lease of another service instance to `instance`, in one transaction. Only one
// service holds the handset's lock, so every other instance's lease is a dead service's.
bool TakeOverLeases(const std::string& instance);
// Leases every unleased timed notification due at or before `now` and the starts of every
// queued event to `instance`, and returns all of that instance's leases in start order (timed
// ones by start time, then event starts in the order raised), in one transaction.
bool LeaseDueNotifications(FILETIME now, const std::string& instance,
                           std::vector<ClaimedStart>* starts);

// Lease ids from `first` to `last` (a helper's share) of one instance.
struct LeaseRange {
    int64_t first = 0, last = 0;
    std::string instance;
};

enum class LeaseEnd {
    Removed,  // the lease was the instance's and is gone for good: start it now
    None,     // none left in the range (started, taken over, cleared or replaced)
    Failed,   // the store could not be read or written: start nothing, the leases stay
};
// Ends the range's first lease in start order (a timed lease with its record), only while
// the range's instance still holds it; the removal is made durable before it returns Removed.
LeaseEnd RemoveNextLeasedRecord(const LeaseRange& range, ClaimedStart* start);

// The earliest start time among unleased timed notifications; false when none is set.
bool NextDueMoment(FILETIME* next);

// A raised event waits in the store until a service (or the raiser itself) claims it.
bool QueueEvent(uint32_t event);
// Takes every queued event and returns the starts they cause (each application registered
// for that event; the registrations stay).
bool ClaimQueuedEvents(std::vector<ClaimedStart>* starts);

// Tells a running service that the store changed.
void WakeService();

// Appends one line to the handset's log for a start: started, or why it could not start.
void LogStart(const ClaimedStart& start, FILETIME moment, bool started, uint32_t error);

// The start helper, the small program that starts a leased record's program in its own
// place: `helper` is its host path, beside the running program or in the build's programs.
bool FindStartHelper(std::string* helper);
// Runs the helper for a range of leases; false (last error set) when it cannot run.
bool SpawnStartHelper(const std::string& helper, const LeaseRange& range);
// The helper's command line "FIRST LAST INSTANCE", and its reading.
std::string StartHelperCommandLine(const LeaseRange& range);
bool ParseStartHelperCommandLine(std::string_view commandLine, LeaseRange* range);

// The store's schema (idempotent statements), for every part of the service that opens it.
const char* StoreSchema();

// Files of the state folder the service and its clients share.
inline constexpr const char* kDatabaseFile = "notifications.db";
inline constexpr const char* kWakeFile = "notify.wake";
inline constexpr const char* kLockFile = "notify.lock";
inline constexpr const char* kClockFile = "clock";
inline constexpr const char* kLogFile = "log";

}  // namespace handset::notify
