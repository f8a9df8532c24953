// Forgetting what earlier runs armed: the client's notifications and its event files.
//
// A notification is the client's when its trigger's application contains the switcher path
// (exact case, anywhere in the string). With many notifications in the system only the
// handles the last run recorded in the state file are fetched, so a busy phone does not cost
// a fetch per notification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TickworkLib/engine_paths.h"
#include "platform/notify/notify.h"

namespace belltide {
class TraceLog;
}

namespace tickwork {

// More handles than this in the system select the state-file path.
inline constexpr uint32_t kStateFileThreshold = 200;

struct ClearingReport {
    uint32_t notifications = 0;  // handles the service listed
    bool usedStateFile = false;
    size_t examined = 0;  // handles whose record was asked for
    size_t removed = 0;
    size_t eventFilesDeleted = 0;
};

// The ownership test on a fetched record.
bool StartsSwitcher(const handset::NotificationInfo& info, std::string_view switcherPath);

// Runs under the arming lock, at the start of every arming run.
ClearingReport ClearArmed(const EnginePaths& paths, belltide::TraceLog& trace);

}  // namespace tickwork
