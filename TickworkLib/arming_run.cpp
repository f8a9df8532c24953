#include "TickworkLib/arming_run.h"

#include <cstdint>
#include <vector>

#include "TickworkLib/clearing.h"
#include "TickworkLib/engine_probe.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/record_io.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"

namespace tickwork {

namespace {

using belltide::EngineItem;
using handset::FILETIME;
using handset::SYSTEMTIME;

// Now plus 5 microseconds: an entry due this very moment counts as past.
constexpr uint64_t kReferenceLead = 50;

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

// A failed write to the state file is not reported: the run's notifications count for more
// than the record of them, and the next run falls back to examining every notification.
void RecordHandle(handset::File& state, uint32_t handle) {
    if (state.IsOpen()) state.Write(&handle, sizeof handle);
}

void TraceFound(belltide::TraceLog& trace, size_t count, const SYSTEMTIME& t) {
    trace.Write("%d event(s) found, time: %04d-%02d-%02d %02d:%02d %02d:%02d",
                static_cast<int>(count), t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.milliseconds);
}

// Header, then the records in slot order; a record that fails to write is not checked, as
// the switcher stops at the first record it cannot read.
bool WriteEventFile(const std::string& path, const SYSTEMTIME& t, const EngineItem* slots,
                    size_t count, belltide::TraceLog& trace) {
    handset::File file;
    if (!file.Open(path, handset::FileAccess::Write, handset::FileDisposition::CreateAlways)) {
        return false;
    }
    trace.Write("Writing event file %s", path.c_str());
    belltide::FileSink sink(file);
    belltide::WriteSystemTime(sink, t);
    for (size_t i = 0; i < count; ++i) {
        trace.Write("Writing event data %d", static_cast<int>(i + 1));
        slots[i].Write(sink);
    }
    file.Close();
    return true;
}

bool CreateEventFile(const EnginePaths& paths, std::string* path, belltide::TraceLog& trace) {
    if (handset::CreateUniqueFile(paths.folder, kEventFilePrefix, path)) return true;
    trace.Write("Error creating event file: %d", static_cast<int>(handset::GetLastError()));
    return false;
}

// Steps from the search on: T, the collection, the event file, the timed notification.
ArmingResult ArmNearestEvent(const EnginePaths& paths, handset::File& state,
                             belltide::TraceLog& trace) {
    FILETIME r{handset::GetLocalFileTimeReached().ticks + kReferenceLead};
    trace.Write("Loading %s", paths.schedule.c_str());
    EngineItem nearest;
    FILETIME t = belltide::FindNearestEvent(paths.schedule, r, &nearest, &trace);
    if (t == belltide::NoOccurrence) {
        trace.Write("Nearest event wasn't found, exiting");
        return ArmingResult::NothingDue;
    }
    SYSTEMTIME at{};
    handset::FileTimeToSystemTime(t, &at);
    trace.Write("Collecting equal times");
    std::vector<EngineItem> slots(belltide::kCollectSlots);
    size_t count = 0;
    belltide::CollectEqualTimes(paths.schedule, t, nearest, slots.data(), &count);
    std::string eventFile;
    if (!CreateEventFile(paths, &eventFile, trace) ||
        !WriteEventFile(eventFile, at, slots.data(), count, trace)) {
        return ArmingResult::EventFileFailed;
    }
    trace.Write("Setting system event");
    uint32_t timed = SetTimedNotification(paths, EventFileArgument(eventFile), at);
    trace.Write("Event handle = %d", static_cast<int>(timed));
    if (timed == 0) return ArmingResult::TimedRefused;
    if (count >= 1) RecordHandle(state, timed);
    // The closing line of a complete run, like the lines that close the other ways out.
    TraceFound(trace, count, at);
    return ArmingResult::Armed;
}

}  // namespace

std::string EventFileArgument(const std::string& eventFilePath) {
    return "/F=\"" + eventFilePath + "\"";
}

ArmingResult RunArming(const EnginePaths& paths, belltide::TraceLog& trace) {
    ClearArmed(paths, trace);
    trace.Write("Events cleared");
    handset::File state;
    state.Open(paths.stateFile, handset::FileAccess::Write, handset::FileDisposition::CreateAlways);
    trace.Write("Events file created: %x", static_cast<unsigned>(state.fd()));
    uint32_t timeChange = SetTimeChangeNotification(paths);
    if (timeChange == 0) return ArmingResult::TimeChangeRefused;
    RecordHandle(state, timeChange);
    ProbeInsideRun(paths);
    return ArmNearestEvent(paths, state, trace);
}

}  // namespace tickwork
