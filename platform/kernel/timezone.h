// Time zones: a fixed offset from UTC, or a zone of the system's time-zone database by its
// name (Europe/Berlin), with that zone's daylight-saving rules.
//
// The rules come from Abseil's time zone library, which reads the tz database that the
// host's tzdata package installs; nothing here parses zone files. Moments are FILETIME ticks
// on both sides: a UTC moment and the local wall-clock moment it shows.
//
// Local moments a transition makes impossible or double have one answer each: a moment in the
// spring-forward gap maps to the transition itself (the first instant local time reaches or
// passes it); a moment in the repeated hour maps to its first occurrence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace handset {

// A zone as the clock settings name it: `name` empty means the fixed offset.
struct ZoneRef {
    std::string name;
    int32_t fixedMinutes = 0;  // east of UTC, used when `name` is empty
};

// What the zone shows at one UTC moment.
struct ZoneFacts {
    int32_t offsetMinutes = 0;  // east of UTC, daylight saving included
    bool dst = false;
};

// True for a name that may be looked up: letters, digits, '_', '+', '-' in parts joined by
// '/', no part "." or "..", nothing absolute. Only such names ever reach the database.
bool IsZoneNameWellFormed(std::string_view name);
// True when the tz database knows the zone (the name well formed and its rules readable).
bool ZoneKnown(const std::string& name);

// The local moment `utc` shows in `zone`; `facts` (optional) receives the offset in force.
// A named zone the database lacks answers as UTC; false then (the result is still filled).
bool ZoneUtcToLocal(const ZoneRef& zone, FILETIME utc, FILETIME* local, ZoneFacts* facts = nullptr);
// The UTC moment at which `zone` shows `local`, under the gap and repeat rules above.
bool ZoneLocalToUtc(const ZoneRef& zone, FILETIME local, FILETIME* utc);
// The first offset change strictly after `utc`; false when the zone has none ahead.
bool ZoneNextTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition);
// The last offset change at or before `utc`; false when the zone has none behind.
bool ZoneLastTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition);
// The latest local moment the zone's wall clock has shown by `utc`: the local now, except in
// the second run of a repeated hour, where it is the end of that hour's first run.
FILETIME ZoneLocalReached(const ZoneRef& zone, FILETIME utc);

}  // namespace handset
