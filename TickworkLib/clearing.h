// Forgetting what earlier runs armed: the client's notifications and its event files.
//
// A notification is the client's when its trigger's application contains the switcher path
// (exact case, anywhere in the string). With many notifications in the system only the
// handles the last run recorded in the state file are fetched, so a busy phone does not cost
// a fetch per notification.
//
// An arming run finds what is armed before it sets anything and removes exactly that once its
// own arming is complete, so a run that dies half way leaves the earlier arming in place and
// never removes what it set itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TickworkLib/engine_paths.h"
#include "platform/kernel/clocks.h"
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

// One notification of this client, as found before a run sets anything.
struct ArmedNotification {
    uint32_t handle = 0;
    size_t position = 0;  // in the service's list, or in the state file
    std::string application;
    std::string arguments;
};

// What earlier runs left armed.
struct ArmedSnapshot {
    std::vector<ArmedNotification> notifications;
    std::vector<std::string> eventFiles;  // names in the engine folder
    ClearingReport report;                // what finding them cost
    handset::FILETIME takenAt{};          // the local time when they were found
    // The clock they were found by; the removal reads it again.
    const handset::WallClock* clock = &handset::HandsetWallClock();
    // Event files of notifications the service had already taken to start when the run
    // removed them: their switchers still read them.
    std::vector<std::string> startingEventFiles;
    // Event files (device paths) the removal leaves, and those it deletes, whatever the clock
    // and the last applied moment say by then: what the run decided from the snapshot.
    std::set<std::string> keptEventFiles;
    std::set<std::string> spentEventFiles;
};

// An event file of a moment that has passed, no notification names, and no switcher has applied.
struct PassedEventFile {
    std::string path;  // device path
    handset::FILETIME t{};
};

// Where a run goes on from, by what earlier runs left and the last applied moment.
struct Continuation {
    // A passed moment still waits for its switcher (a timed notification whose moment has come
    // stays for the service; an event file handed to a switcher that has not applied it): that
    // switcher's run arms what follows, so moments are applied in their order.
    bool pending = false;
    // Those event files: their start may be lost (a reset discarded it, or its switcher died), so
    // the run arms them again and the service starts them; the switcher's guard keeps a moment
    // whose first switcher is still under way from being applied twice.
    std::vector<PassedEventFile> unbacked;
    // Passed event files: those waiting for their switchers (these stay), those of applied
    // moments the run may go on from (gone once it has), and those it may not go on from, the
    // schedule being newer (gone).
    std::vector<std::string> waiting, applied, spent;
    // The latest applied moment whose event file is still there: what a jump passed after it
    // is armed from it, one moment after another, rather than from now. When the schedule was
    // saved since that moment was armed, it is armed from no earlier than the moment the
    // engine first saw the schedule as it is: what passed before may not have been in it.
    bool hasBase = false;
    handset::FILETIME base{};
    // The engine has not seen this schedule yet: the run records that it does now.
    bool scheduleNew = false;
};

// The record of when the engine first saw the schedule as it is ("schedseen.tmp"): the
// schedule file's id, size and host write time, and the local moment of that run.
inline constexpr const char* kScheduleSeenName = "schedseen.tmp";
[[nodiscard]] bool RecordScheduleSeen(const EnginePaths& paths, handset::FILETIME reached);

Continuation FindContinuation(const ArmedSnapshot& snapshot, const EnginePaths& paths);

// The ownership test on a fetched record.
[[nodiscard]] bool StartsSwitcher(const handset::NotificationInfo& info,
                                  std::string_view switcherPath);

// Looks, removes nothing.
ArmedSnapshot FindArmed(const EnginePaths& paths, belltide::TraceLog& trace,
                        const handset::WallClock& clock = handset::HandsetWallClock());

// Removes the snapshot's notifications and deletes its event files, except `keepEventFile`
// (a name, or empty): what the calling run made itself is never in the snapshot, but a name
// may come again once its file was deleted.
void RemoveArmed(ArmedSnapshot& snapshot, const EnginePaths& paths, std::string_view keepEventFile,
                 belltide::TraceLog& trace);

// Both at once, for callers that clear without arming: on the state-file path the state
// file goes too.
ClearingReport ClearArmed(const EnginePaths& paths, belltide::TraceLog& trace);

}  // namespace tickwork
