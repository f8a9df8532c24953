// The moment the last event-mode switcher applied, kept in "lastswitch.tmp" in the client
// folder: the event moment T as a FILETIME count and the host's real time of the application,
// both as decimal text on one line. The switcher writes it; the engine reads it to tell an
// event file whose switcher is still to come from one already applied.
//
// Two timed notifications for one moment can fire together (a re-arm killed between setting
// the new arming and removing the old one leaves both), and the second switcher now waits for
// the first instead of ending; this record keeps it from applying the moment again. The host's
// real time, not the handset's clock, tells a double firing from a clock set back over T.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/types.h"

namespace tickwork {

inline constexpr const char* kLastSwitchName = "lastswitch.tmp";
// A record of the same T younger than this (host seconds) is the same firing.
inline constexpr int64_t kSameFiringSeconds = 60;

// The last applied moment; false when there is no readable record.
bool ReadLastSwitch(const std::string& folder, uint64_t* ticks, int64_t* hostSeconds);

// Whether T was applied moments ago by another switcher.
bool AppliedMomentsAgo(const std::string& programFolder, handset::FILETIME t);

// Recorded before the first profile is started; false when it cannot be written (a full
// client folder). Unrecorded, a moment would be applied again by every start of its event
// file, and a run would take it for one still to come.
bool RecordApplying(const std::string& programFolder, handset::FILETIME t);

}  // namespace tickwork
