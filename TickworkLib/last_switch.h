// Which moments of a client have been applied: the profile utility's record of the last switch
// the client's switcher named (platform/shell/profile_switch.h), its scope the client's folder.
// The switcher reads it to apply each moment once however often it is started for it; the
// engine reads it to tell an event file whose switch is still owed from one already applied.
//
// The record is written by the utility in the commit that applies the profile, so it never
// claims a switch that did not happen, nor misses one that did, across kills and power cuts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/types.h"
#include "platform/shell/profile_switch.h"

namespace tickwork {

// The last switch applied for the client at `folder`; false when none is recorded.
[[nodiscard]] bool ReadLastSwitch(const std::string& folder, handset::ProfileSwitchKey* applied);

// Whether every profile of moment `t` is applied, by the record `applied` (when `have`).
[[nodiscard]] bool MomentApplied(bool have, const handset::ProfileSwitchKey& applied,
                                 handset::FILETIME t);

// A clock before the last applied moment was set back over it: every moment after `now` may
// come again and counts as not applied, every moment up to `now` as applied.
void LowerLastSwitchTo(const std::string& folder, handset::FILETIME now);

// A switch of a moment that the schedule no longer holds is passed over, not applied: recorded
// as done all the same (when it comes after the last one recorded), so that the moment counts
// as applied once its last switch is done.
void PassOverSwitch(const std::string& folder, const handset::ProfileSwitchKey& key);

}  // namespace tickwork
