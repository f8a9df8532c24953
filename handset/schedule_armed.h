// "handset schedule FILE --armed": the view of what the engine armed for the schedule, and the
// readers of the event files it names.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace handset::cli {

struct ScheduleQuery {
    std::string file;    // as given: a device path ("\...") or a host path
    FILETIME reference;  // R: the --at moment (or now) plus the engine's lead
    FILETIME now;        // the --at moment (or now)
    bool json = false;
};

// Prints the engine's state, notifications and event file of the schedule's folder.
int ShowArmed(const ScheduleQuery& query);

// The event file a timed notification's arguments name ("/F=" and its path), empty when they
// name none.
std::string EventFileOfArguments(const std::string& arguments);
// The profiles an event file switches to, in the order they are applied; false when it cannot
// be read.
bool EventFileProfiles(const std::string& devicePath, std::vector<std::string>* profiles);

}  // namespace handset::cli
