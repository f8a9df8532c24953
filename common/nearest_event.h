// The engine's two questions of a schedule file: the nearest moment after R at which a
// switched-on entry fires, and which entries fire at exactly that moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/engine_list.h"
#include "common/time_values.h"

namespace belltide {

class TraceLog;

inline constexpr size_t kCollectSlots = 32;
// What the engine adds to now for R, 5 microseconds: an entry due this very moment counts as
// past.
inline constexpr uint64_t kReferenceLead = 50;

// Loads the file afresh. T or NoOccurrence; when an entry is found, *nearest receives its
// copy (payload included), otherwise *nearest is left as it was. The engine passes R = now
// plus kReferenceLead. Trace lines go to `trace` when one is given. *outcome (when given) tells a
// schedule that cannot be read (LoadOutcome::Unreadable, traced) from one without entries.
FILETIME FindNearestEvent(const std::string& devicePath, FILETIME r, EngineItem* nearest,
                          TraceLog* trace = nullptr, LoadOutcome* outcome = nullptr);
// The same over a list already loaded (the inspection command, benchmarks), or over entries
// already taken apart. An empty list answers NoOccurrence; the caller decides what to trace.
FILETIME FindNearestIn(const EngineList& list, FILETIME r, EngineItem* nearest,
                       TraceLog* trace = nullptr);
FILETIME FindNearestIn(const std::vector<EngineItem>& entries, FILETIME r, EngineItem* nearest,
                       TraceLog* trace = nullptr);

// Loads the file afresh. Slot 0 receives the nearest entry, then every other switched-on
// entry (by id) whose rule fires at T, in file order, up to 32 slots. *count becomes the
// number of slots filled. Answers T, or NoOccurrence (count untouched) when the file yields
// no entries.
FILETIME CollectEqualTimes(const std::string& devicePath, FILETIME t, const EngineItem& nearest,
                           EngineItem slots[kCollectSlots], size_t* count);
FILETIME CollectEqualIn(const EngineList& list, FILETIME t, const EngineItem& nearest,
                        EngineItem slots[kCollectSlots], size_t* count);

}  // namespace belltide
