// How the notification service keeps time: start times are the handset's local wall-clock
// moments, the service waits in the handset's UTC, and the zone's rules stand between.
//
// At every offset change of the handset's zone (a daylight-saving transition) the service
// raises the time-change event once, as a change of the zone does, so clients re-arm; a
// service that was not running at a transition raises it once when it starts. The last
// transition raised is kept in ".handset/zone-seen".
#pragma once

#include <cstdint>

#include "platform/kernel/clocks.h"
#include "platform/kernel/types.h"

namespace handset::notify {

// What the service's clock shows now.
struct ServiceNow {
    FILETIME utc{};
    // The latest local moment the wall clock has shown: what is due is what starts at or
    // before it (the local now, except in the second run of a repeated hour).
    FILETIME localReached{};
};
ServiceNow ReadServiceNow(const WallClock& clock = HandsetWallClock());

// The wait from `now` until local start time `start` comes (0 when it has), under the
// zone's rules: a start time in a spring-forward gap comes at the transition, one in a
// repeated hour at its first run.
uint64_t TicksUntilLocalStart(const ServiceNow& now, FILETIME start);
// The wait until the zone's next offset change; UINT64_MAX when it has none ahead.
uint64_t TicksUntilNextTransition(const ServiceNow& now);

// True once for each offset change passed since the clock was last set or the last
// transition was raised; records it, so the next call answers false.
[[nodiscard]] bool TakePassedTransition(const ServiceNow& now);

inline constexpr const char* kZoneSeenFile = "zone-seen";

}  // namespace handset::notify
