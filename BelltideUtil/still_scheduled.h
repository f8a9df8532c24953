// Whether the entries of an event file are still what the schedule says at its moment.
//
// An event file is written when its moment is armed; the schedule may change afterwards
// without a new arming taking its place (an arming that fails keeps the earlier one whole).
// So at T each record is looked up in the schedule by its id: one the schedule no longer holds,
// holds switched off, or no longer fires at T is not applied; the others are applied with the
// profile the schedule holds now.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "BelltideUtil/event_file.h"
#include "platform/kernel/types.h"

namespace belltide {
class TraceLog;
}

namespace belltide_util {

// For each entry of `queue`, in order: the profile to apply (the one the schedule at
// `schedulePath` holds now), or none when the schedule no longer fires it at T; each one left
// out is traced with why. A schedule that is there but cannot be read says nothing about what
// is due: every entry is applied as armed.
std::vector<std::optional<std::string>> StillScheduledProfiles(
    const std::string& schedulePath, handset::FILETIME t, const std::deque<ProfileEntry>& queue,
    belltide::TraceLog& trace);

}  // namespace belltide_util
