// What the notification store offers the service loop (inside platform/notify only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace handset::notify {

// One program start the service owes: a claim (lease) of a service instance, with its own copy
// of the program and arguments, or, without a service, a start a raiser makes itself.
struct ClaimedStart {
    uint32_t handle = 0;
    int64_t lease = 0;  // claimed starts: the lease's id
    std::string application;
    std::string arguments;
    FILETIME due{};  // timed notifications: the start time
    bool timed = false;
};

// Gives every lease of another service instance to `instance`, in one transaction. Only one
// service holds the handset's lock, so every other instance's lease is a dead service's.
[[nodiscard]] bool TakeOverLeases(const std::string& instance);

// Claims for `instance` every timed notification due at or before `now` (the record goes, the
// lease keeps its copy) and the starts of every queued event, in one commit that survives a
// power cut; *claimed tells whether there was anything. With nothing due or queued it writes
// nothing at all.
[[nodiscard]] bool ClaimDueStarts(FILETIME now, const std::string& instance, bool* claimed);
// The leases of `instance` in start order: timed ones by start time, then event starts in the
// order raised.
[[nodiscard]] bool ReadLeases(const std::string& instance, std::vector<ClaimedStart>* starts);
// The program of a lease has ended (or could not start): the start is done. Not waited for:
// a lease that outlives a power cut only starts its program once more, which a program the
// service starts must bear.
[[nodiscard]] bool EndLease(int64_t lease);

// How many claimed starts are owed, by every instance.
[[nodiscard]] bool CountLeases(uint64_t* count);

// The earliest start time among timed notifications; false when none is set.
[[nodiscard]] bool NextDueMoment(FILETIME* next);

// A raised event waits in the store, durably, until a service (or the raiser itself) claims it.
[[nodiscard]] bool QueueEvent(uint32_t event);
// A clock change written as owed the time-change event (ClockSettings::announcedUtcTicks,
// `set` here) gets one: queued unless the store records that setting's event raised already, and
// recorded with it in one commit; *queued tells whether this call queued it. Whoever looks
// first (the changer, or a service that found the setting) raises it, the other finds it
// raised. Not waited onto the disk: the commit lost to a power cut takes its record along, and
// the service after the boot raises the event again.
[[nodiscard]] bool QueueClockChangeEvent(int64_t set, bool* queued);
// Takes every queued event and returns the starts they cause (each application registered
// for that event; the registrations stay).
[[nodiscard]] bool ClaimQueuedEvents(std::vector<ClaimedStart>* starts);

// Tells a running service that the store changed.
void WakeService();

// Lines of the handset's log for a start: started, or why it could not start; and how a started
// program ended when that is worth a word (killed, or a failure status with what it said last).
void LogStart(const ClaimedStart& start, FILETIME moment, bool started, uint32_t error);
void LogEnd(const ClaimedStart& start, FILETIME moment, std::string_view how);

// The store's schema (idempotent statements), for every part of the service that opens it.
const char* StoreSchema();

// Files of the state folder the service and its clients share.
inline constexpr const char* kDatabaseFile = "notifications.db";
inline constexpr const char* kWakeFile = "notify.wake";
inline constexpr const char* kLockFile = "notify.lock";
inline constexpr const char* kClockFile = "clock";
inline constexpr const char* kLogFile = "log";

}  // namespace handset::notify
