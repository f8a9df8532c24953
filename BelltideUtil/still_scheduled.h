// Whether the entries of an event file are still what the schedule says at its moment.
//
// An event file is written when its moment is armed; the schedule may change afterwards
// without a new arming taking its place (an arming that fails keeps the earlier one whole).
// So at T each record is looked up in the schedule by its id: one the schedule no longer holds,
// holds switched off, or no longer fires at T is not applied; the others are applied with the
// profile the schedule holds now.
#pragma once

#include <deque>
#include <string>

#include "BelltideUtil/event_file.h"
#include "platform/kernel/types.h"

namespace belltide {
class TraceLog;
}

namespace belltide_util {

// Keeps in `queue` the entries the schedule at `schedulePath` still fires at T, in their order,
// and traces each one it drops and why. A schedule that is there but cannot be read says
// nothing about what is due: the queue is left as armed.
void KeepWhatIsStillScheduled(const std::string& schedulePath, handset::FILETIME t,
                              std::deque<ProfileEntry>* queue, belltide::TraceLog& trace);

}  // namespace belltide_util
