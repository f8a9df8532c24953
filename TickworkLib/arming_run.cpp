#include "TickworkLib/arming_run.h"

#include <cstdint>
#include <deque>
#include <vector>

#include "TickworkLib/clearing.h"
#include "TickworkLib/engine_probe.h"
#include "TickworkLib/last_switch.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/record_io.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"

namespace tickwork {

namespace {

using belltide::EngineItem;
using handset::FILETIME;
using handset::SYSTEMTIME;

// How far back, and how many, passed moments a run catches up.
constexpr uint64_t kCatchUpSpanTicks = 7 * handset::kTicksPerDay;
constexpr size_t kCatchUpMoments = 32;

uint32_t SetTimeChangeNotification(const EnginePaths& paths) {
    handset::NotificationTrigger trigger;
    trigger.type = handset::kTriggerEvent;
    trigger.event = handset::kEventTimeChange;
    trigger.application = paths.switcher.c_str();
    trigger.arguments = "";
    return handset::SetNotification(0, &trigger, nullptr);
}

uint32_t SetTimedNotification(const EnginePaths& paths, const std::string& arguments,
                              const SYSTEMTIME& at) {
    handset::NotificationTrigger trigger;
    trigger.type = handset::kTriggerTime;
    trigger.event = 0;
    trigger.application = paths.switcher.c_str();
    trigger.arguments = arguments.c_str();
    trigger.start = at;
    return handset::SetNotification(0, &trigger, nullptr);
}

// What the run has set so far, and what it found armed before it set anything.
struct RunState {
    const EnginePaths& paths;
    belltide::TraceLog& trace;
    ArmedSnapshot earlier;
    uint32_t timeChange = 0;
    uint32_t timed = 0;
    std::string eventFile;  // device path
    // Notifications this run set again for passed moments whose start was lost.
    std::vector<uint32_t> backed;
    bool stateRewritten = false;
};

// The state file lists every handle of this client that may still be armed: this run's first
// (time-change, then timed), then those of earlier runs until they are removed. A run that
// dies in between thus leaves a file from which the next run, on a busy phone, still finds
// everything. It is replaced whole; when it cannot be, a file this run already rewrote goes,
// so that the next run examines every notification rather than trust a stale list, while a
// file the run never touched still lists what is armed. A failed write is not reported: the
// run's notifications count for more than the record of them.
void RecordState(RunState& run, bool withEarlier) {
    std::string bytes;
    auto add = [&bytes](uint32_t handle) {
        if (handle != 0) bytes.append(reinterpret_cast<const char*>(&handle), sizeof handle);
    };
    add(run.timeChange);
    add(run.timed);
    for (uint32_t handle : run.backed) add(handle);
    if (withEarlier) {
        for (const ArmedNotification& n : run.earlier.notifications) add(n.handle);
    }
    // Renamed over the old one whole, for a run killed in between; not waited onto the disk,
    // since after a power cut the reset discards every notification it could name.
    if (handset::WriteWholeFile(run.paths.stateFile, bytes, handset::Flush::Skip)) {
        run.stateRewritten = true;
        run.trace.Write("Events file created: %x", static_cast<unsigned>(bytes.size()));
    } else if (run.stateRewritten || run.timeChange != 0) {
        // A stale list that cannot be deleted either is what the next run reads: nothing here
        // can do more.
        (void)handset::DeleteFile(run.paths.stateFile);
    }
}

// The time-change registration is the one notification without arguments.
bool HasTimeChange(const ArmedSnapshot& armed) {
    for (const ArmedNotification& n : armed.notifications) {
        if (n.arguments.empty()) return true;
    }
    return false;
}

// A run that cannot arm completely takes back what it set, so the earlier arming stays the
// one that counts, whole. Without an earlier time-change registration, this run's stays: with
// nothing to come back to the client, a change of the clock could not re-arm it either.
void TakeBack(RunState& run) {
    // A run already failing has nothing better at hand than trying each one.
    if (run.timed != 0) (void)handset::ClearNotification(run.timed);
    for (uint32_t handle : run.backed) (void)handset::ClearNotification(handle);
    run.backed.clear();
    if (run.timeChange != 0 && HasTimeChange(run.earlier)) {
        (void)handset::ClearNotification(run.timeChange);
        run.timeChange = 0;
    }
    if (!run.eventFile.empty()) (void)handset::DeleteFile(run.eventFile);
    run.timed = 0;
    run.eventFile.clear();
    RecordState(run, /*withEarlier=*/true);
}

// Only now that this run's arming is complete does the earlier one go.
void RemoveEarlier(RunState& run) {
    RemoveArmed(run.earlier, run.paths, handset::DeviceFileNameOf(run.eventFile), run.trace);
    run.trace.Write("Events cleared");
    RecordState(run, /*withEarlier=*/false);
}

void TraceFound(belltide::TraceLog& trace, size_t count, const SYSTEMTIME& t) {
    trace.Write("%d event(s) found, time: %04d-%02d-%02d %02d:%02d %02d:%02d",
                static_cast<int>(count), t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.milliseconds);
}

// Header, then the records in slot order. Every byte must reach the file: a switcher given a
// file cut short would apply some entries or none, and nothing would arm the moment again.
bool WriteEventFile(const std::string& path, const SYSTEMTIME& t, const EngineItem* slots,
                    size_t count, belltide::TraceLog& trace) {
    handset::File file;
    if (!file.Open(path, handset::FileAccess::Write, handset::FileDisposition::CreateAlways)) {
        return false;
    }
    trace.Write("Writing event file %s", path.c_str());
    // Laid out in memory (which takes every byte), then handed to the file in one write.
    belltide::StringSink bytes;
    belltide::WriteSystemTime(bytes, t);
    for (size_t i = 0; i < count; ++i) {
        trace.Write("Writing event data %d", static_cast<int>(i + 1));
        slots[i].Write(bytes);
    }
    // Once the service has claimed the moment's notification, this file is all that says what
    // the claim is for: it must be on the disk by then, so that a switch a power cut
    // interrupted is finished after the boot.
    bool whole = file.Write(bytes.bytes().data(), bytes.bytes().size()) && file.Flush() &&
                 handset::FlushFolderNames(handset::DeviceFolderOf(path));
    file.Close();
    if (!whole) {
        trace.Write("Error writing event file: %d", static_cast<int>(handset::GetLastError()));
    }
    return whole;
}

bool CreateEventFile(RunState& run) {
    if (handset::CreateUniqueFile(run.paths.folder, kEventFilePrefix, &run.eventFile)) return true;
    run.eventFile.clear();
    run.trace.Write("Error creating event file: %d", static_cast<int>(handset::GetLastError()));
    return false;
}

// Moments a jump passed are caught up from the last applied one, but from no further back
// than a week and no more than the newest 32 of them: the profile that stays is the last one's,
// and a clock that jumps years must not replay them all. Answers the moment to search after.
FILETIME CatchUpReference(const std::string& schedule, FILETIME base, FILETIME now,
                          belltide::TraceLog& trace) {
    FILETIME from = base;
    if (now.ticks > kCatchUpSpanTicks && from.ticks < now.ticks - kCatchUpSpanTicks) {
        from = FILETIME{now.ticks - kCatchUpSpanTicks};
    }
    belltide::EngineList list(schedule);
    list.Load();
    std::deque<FILETIME> passed;
    size_t dropped = 0;
    for (FILETIME t = from;;) {
        t = belltide::FindNearestIn(list, t, nullptr);
        if (t == belltide::NoOccurrence || now < t) break;
        passed.push_back(t);
        if (passed.size() > kCatchUpMoments) {
            from = passed.front();
            passed.pop_front();
            ++dropped;
        }
    }
    if (dropped != 0) trace.Write("%d passed event(s) skipped", static_cast<int>(dropped));
    return from;
}

// Steps from the search on: T, the collection, the event file, the timed notification. T is
// the nearest moment after now, or, right after a jump forward, the next one the jump passed.
ArmingResult ArmNearestEvent(RunState& run) {
    belltide::TraceLog& trace = run.trace;
    const FILETIME now{run.earlier.clock->LocalReached().ticks + belltide::kReferenceLead};
    const Continuation next = FindContinuation(run.earlier, run.paths);
    // Unrecorded, the next run sees the schedule as new and records it then.
    if (next.scheduleNew) (void)RecordScheduleSeen(run.paths, run.earlier.clock->LocalReached());
    for (const PassedEventFile& passed : next.unbacked) {
        SYSTEMTIME passedAt{};
        handset::FileTimeToSystemTime(passed.t, &passedAt);
        const uint32_t handle =
            SetTimedNotification(run.paths, EventFileArgument(passed.path), passedAt);
        trace.Write("Passed event %s armed again, handle = %d", passed.path.c_str(),
                    static_cast<int>(handle));
        if (handle == 0) {
            TakeBack(run);
            return ArmingResult::TimedRefused;
        }
        run.backed.push_back(handle);
    }
    // What the run decided from the snapshot holds for the files when it removes the earlier
    // arming: a switcher that applies its moment meanwhile leaves its file to its own run.
    ArmedSnapshot& earlier = run.earlier;
    earlier.keptEventFiles.insert(next.waiting.begin(), next.waiting.end());
    earlier.spentEventFiles.insert(next.spent.begin(), next.spent.end());
    auto& applied = next.pending ? earlier.keptEventFiles : earlier.spentEventFiles;
    applied.insert(next.applied.begin(), next.applied.end());
    if (next.pending) {
        // Its switcher's run arms what follows it; arming a later moment now could let that
        // one be applied first.
        trace.Write("A passed event waits for its switcher");
        RecordState(run, /*withEarlier=*/true);
        RemoveEarlier(run);
        return ArmingResult::PassedPending;
    }
    const FILETIME r =
        next.hasBase ? CatchUpReference(run.paths.schedule, next.base, now, trace) : now;
    trace.Write("Loading %s", run.paths.schedule.c_str());
    EngineItem nearest;
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Complete;
    FILETIME t = belltide::FindNearestEvent(run.paths.schedule, r, &nearest, &trace, &outcome);
    if (outcome == belltide::LoadOutcome::Unreadable) {
        // A schedule that is there but cannot be read says nothing about what is due: the
        // earlier arming stays whole.
        TakeBack(run);
        return ArmingResult::ScheduleUnreadable;
    }
    if (t == belltide::NoOccurrence) {
        trace.Write("Nearest event wasn't found, exiting");
        RemoveEarlier(run);
        return ArmingResult::NothingDue;
    }
    SYSTEMTIME at{};
    handset::FileTimeToSystemTime(t, &at);
    trace.Write("Collecting equal times");
    std::vector<EngineItem> slots(belltide::kCollectSlots);
    size_t count = 0;
    belltide::CollectEqualTimes(run.paths.schedule, t, nearest, slots.data(), &count);
    if (!CreateEventFile(run) || !WriteEventFile(run.eventFile, at, slots.data(), count, trace)) {
        TakeBack(run);
        return ArmingResult::EventFileFailed;
    }
    trace.Write("Setting system event");
    uint32_t timed = SetTimedNotification(run.paths, EventFileArgument(run.eventFile), at);
    trace.Write("Event handle = %d", static_cast<int>(timed));
    if (timed == 0) {
        TakeBack(run);
        return ArmingResult::TimedRefused;
    }
    // A timed notification with no entries is not recorded, as the file format has it.
    if (count >= 1) run.timed = timed;
    RecordState(run, /*withEarlier=*/true);
    RemoveEarlier(run);
    // The closing line of a complete run, like the lines that close the other ways out.
    TraceFound(trace, count, at);
    return ArmingResult::Armed;
}

}  // namespace

std::string EventFileArgument(const std::string& eventFilePath) {
    return "/F=\"" + eventFilePath + "\"";
}

ArmingResult RunArming(const EnginePaths& paths, belltide::TraceLog& trace,
                       const handset::WallClock& clock) {
    // Before anything is kept or armed: a clock set back over the last applied moment makes
    // the moments after it due again.
    LowerLastSwitchTo(paths.folder, clock.LocalReached());
    RunState run{paths, trace, FindArmed(paths, trace, clock)};
    run.timeChange = SetTimeChangeNotification(paths);
    if (run.timeChange == 0) {
        TakeBack(run);
        return ArmingResult::TimeChangeRefused;
    }
    RecordState(run, /*withEarlier=*/true);
    ProbeInsideRun(paths);
    return ArmNearestEvent(run);
}

}  // namespace tickwork
