// One arming run: clear what earlier runs armed, arm the time-change notification, find the
// nearest moment T and the entries that fire at it, write them into a new event file, arm the
// timed notification for T, and record both handles in the state file.
//
// State file "events.tmp": u32 time-change handle, then u32 timed handle — 0 bytes when the
// time-change notification was refused, 4 when nothing is due, 8 after a complete run.
// Event file "cte<hex>.tmp": the 16-byte SYSTEMTIME of T, then one record per entry, nearest
// first, up to 32.
#pragma once

#include <string>

#include "TickworkLib/engine_paths.h"
#include "platform/kernel/clocks.h"

namespace belltide {
class TraceLog;
}

namespace tickwork {

enum class ArmingResult {
    Armed,               // both notifications set, state file of 8 bytes
    NothingDue,          // no switched-on entry fires after now: time-change notification only
    TimeChangeRefused,   // the service refused the first notification; nothing armed
    EventFileFailed,     // no event file: time-change notification only
    TimedRefused,        // the event file stays until the next run deletes it
    ScheduleUnreadable,  // the schedule is there but cannot be read: the earlier arming stays
    PassedPending,       // a passed moment waits for its switcher, whose run arms what follows
};

// Must run under the arming lock (the worker takes it). Now is what `clock` says.
ArmingResult RunArming(const EnginePaths& paths, belltide::TraceLog& trace,
                       const handset::WallClock& clock = handset::HandsetWallClock());

// The arguments of the timed notification: /F="<event file path>".
std::string EventFileArgument(const std::string& eventFilePath);

}  // namespace tickwork
