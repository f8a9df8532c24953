#include "common/nearest_event.h"

#include "common/occurrence.h"
#include "common/trace.h"
#include "platform/kernel/types.h"

namespace belltide {

namespace {

void TraceSnooze(TraceLog* trace, const EngineItem& entry) {
    if (!trace) return;
    SYSTEMTIME at{};
    handset::FileTimeToSystemTime(entry.snoozeTime, &at);
    trace->Write("Snoozed event [%d], counter [%d]: time:%04d-%02d-%02d %02d:%02d %02d:%02d",
                 static_cast<int>(entry.id), static_cast<int>(entry.snoozeCounter), at.year,
                 at.month, at.day, at.hour, at.minute, at.second, at.milliseconds);
}

}  // namespace

FILETIME FindNearestIn(const EngineList& list, FILETIME r, EngineItem* nearest, TraceLog* trace) {
    FILETIME best = NoOccurrence;
    const EngineItem* found = nullptr;
    for (const EngineItem& entry : list.entries()) {
        if (entry.enabled == 0) continue;
        // A postponed firing counts as an occurrence of its own; on a tie it wins over an
        // equal regular moment, and earlier entries win over later ones.
        if (entry.snoozeTime > r) {
            TraceSnooze(trace, entry);
            if (entry.snoozeTime < best) {
                best = entry.snoozeTime;
                found = &entry;
            }
        }
        FILETIME regular = NextOccurrence(entry, r);
        if (regular != NoOccurrence && regular < best && regular > r) {
            best = regular;
            found = &entry;
        }
    }
    if (found && nearest) {
        *nearest = *found;
    }
    return best;
}

FILETIME FindNearestEvent(const std::string& devicePath, FILETIME r, EngineItem* nearest,
                          TraceLog* trace, LoadOutcome* outcome) {
    EngineList list(devicePath);
    LoadOutcome found = LoadOutcome::Missing;
    list.Load(&found);
    if (outcome) *outcome = found;
    if (found == LoadOutcome::Unreadable) {
        // Not an empty schedule: the entries are there, only this run cannot see them.
        uint32_t why = handset::GetLastError();
        if (trace) trace->Write("Error reading storage %s: %u", devicePath.c_str(), why);
        return NoOccurrence;
    }
    if (list.empty()) {
        if (trace) trace->Write("No items found in storage %s", devicePath.c_str());
        return NoOccurrence;
    }
    return FindNearestIn(list, r, nearest, trace);
}

FILETIME CollectEqualIn(const EngineList& list, FILETIME t, const EngineItem& nearest,
                        EngineItem slots[kCollectSlots], size_t* count) {
    if (list.empty()) {
        return NoOccurrence;
    }
    size_t held = 0;
    slots[held++] = nearest;
    for (const EngineItem& entry : list.entries()) {
        if (held == kCollectSlots) break;
        if (entry.enabled == 0 || entry.id == nearest.id) continue;
        if (FiresAt(entry, t)) {
            slots[held++] = entry;
        }
    }
    *count = held;
    return t;
}

FILETIME CollectEqualTimes(const std::string& devicePath, FILETIME t, const EngineItem& nearest,
                           EngineItem slots[kCollectSlots], size_t* count) {
    EngineList list(devicePath);
    list.Load();
    return CollectEqualIn(list, t, nearest, slots, count);
}

}  // namespace belltide
