// The hook behind "handset schedule FILE --armed": the view of what the engine armed for the
// schedule lives in its own file, which registers itself here. Without one, --armed reports
// that this build has no such view.
#pragma once

#include <string>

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

}  // namespace handset::cli
