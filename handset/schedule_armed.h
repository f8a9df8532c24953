// The hook behind "handset schedule FILE --armed": the view of what the engine armed for the
// schedule lives in its own file, which registers itself here. Without one, --armed reports
// that this build has no such view.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace handset::cli {

struct ScheduleQuery {
    std::string file;    // as given: a device path ("\...") or a host path
    FILETIME reference;  // R: the --at moment (or now) plus 50 units
    FILETIME now;        // the --at moment (or now)
    bool json = false;
};

using ArmedView = int (*)(const ScheduleQuery& query);

struct ArmedViewRegistrar {
    explicit ArmedViewRegistrar(ArmedView view);
};

// The event file a timed notification's arguments name ("/F=" and its path), empty when they
// name none.
std::string EventFileOfArguments(const std::string& arguments);
// The profiles an event file switches to, in the order they are applied; false when it cannot
// be read.
bool EventFileProfiles(const std::string& devicePath, std::vector<std::string>* profiles);

}  // namespace handset::cli
