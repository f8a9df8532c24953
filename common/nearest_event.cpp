#include "common/nearest_event.h"

#include "common/occurrence.h"
#include "common/trace.h"
#include "platform/kernel/types.h"

namespace belltide {

namespace {

void TraceSnooze(TraceLog* trace, const EngineItem& entry) {
    if (!trace) return;
    SYSTEMTIME at{};
    // A snooze time past the calendar traces as zeros.
    (void)handset::FileTimeToSystemTime(entry.snoozeTime, &at);
    trace->Write("Snoozed event [%d], counter [%d]: time:%04d-%02d-%02d %02d:%02d %02d:%02d",
                 static_cast<int>(entry.id), static_cast<int>(entry.snoozeCounter), at.year,
                 at.month, at.day, at.hour, at.minute, at.second, at.milliseconds);
}

// The search over entries one at a time, in file order: whether each one becomes the nearest.
class NearestSearch {
  public:
    NearestSearch(FILETIME r, TraceLog* trace) : r_(r), trace_(trace) {}

    bool Consider(const EngineItem& entry) {
        if (entry.enabled == 0) return false;
        bool nearer = false;
        // A postponed firing counts as an occurrence of its own; on a tie it wins over an
        // equal regular moment, and earlier entries win over later ones.
        if (entry.snoozeTime > r_) {
            TraceSnooze(trace_, entry);
            if (entry.snoozeTime < best_) {
                best_ = entry.snoozeTime;
                nearer = true;
            }
        }
        FILETIME regular = NextOccurrence(entry, r_);
        if (regular != NoOccurrence && regular < best_ && regular > r_) {
            best_ = regular;
            nearer = true;
        }
        return nearer;
    }
    FILETIME best() const { return best_; }

  private:
    FILETIME r_;
    TraceLog* trace_;
    FILETIME best_ = NoOccurrence;
};

// The collection over entries one at a time, in file order, after the nearest one in slot 0.
class EqualTimes {
  public:
    EqualTimes(FILETIME t, const EngineItem& nearest, EngineItem* slots)
        : t_(t), nearestId_(nearest.id), slots_(slots) {
        slots_[held_++] = nearest;
    }
    // False once every slot is held.
    bool Consider(const EngineItem& entry) {
        if (held_ == kCollectSlots) return false;
        if (entry.enabled != 0 && entry.id != nearestId_ && FiresAt(entry, t_)) {
            slots_[held_++] = entry;
        }
        return held_ < kCollectSlots;
    }
    size_t held() const { return held_; }

  private:
    FILETIME t_;
    uint32_t nearestId_;
    EngineItem* slots_;
    size_t held_ = 0;
};

template <typename Entries>
FILETIME FindNearestAmong(const Entries& entries, FILETIME r, EngineItem* nearest,
                          TraceLog* trace) {
    NearestSearch search(r, trace);
    size_t found = 0;
    bool any = false;
    size_t index = 0;
    for (const EngineItem& entry : entries) {
        if (search.Consider(entry)) found = index, any = true;
        ++index;
    }
    if (any && nearest) {
        *nearest = entries[found];
    }
    return search.best();
}

}  // namespace

FILETIME FindNearestIn(const EngineList& list, FILETIME r, EngineItem* nearest, TraceLog* trace) {
    return FindNearestAmong(list.entries(), r, nearest, trace);
}

FILETIME FindNearestIn(const std::vector<EngineItem>& entries, FILETIME r, EngineItem* nearest,
                       TraceLog* trace) {
    return FindNearestAmong(entries, r, nearest, trace);
}

// The file's records are searched as they are taken apart, one entry at a time: the schedule
// is never held as a list, so a search touches little more memory than the file's bytes.
FILETIME FindNearestEvent(const std::string& devicePath, FILETIME r, EngineItem* nearest,
                          TraceLog* trace, LoadOutcome* outcome) {
    ScheduleBytes bytes;
    std::string_view records;
    LoadOutcome found = LoadOutcome::Missing;
    size_t entries = 0;
    NearestSearch search(r, trace);
    if (ReadEngineFile(devicePath, &bytes, &records, &found)) {
        EngineRecords reader(records);
        EngineItem entry;
        RecordRead read;
        while ((read = reader.Next(&entry)) == RecordRead::Ok) {
            ++entries;
            if (search.Consider(entry) && nearest) *nearest = entry;
        }
        found = read == RecordRead::End ? LoadOutcome::Complete : LoadOutcome::Partial;
    }
    if (outcome) *outcome = found;
    if (found == LoadOutcome::Unreadable) {
        // Not an empty schedule: the entries are there, only this run cannot see them.
        uint32_t why = handset::GetLastError();
        if (trace) trace->Write("Error reading storage %s: %u", devicePath.c_str(), why);
        return NoOccurrence;
    }
    if (entries == 0) {
        if (trace) trace->Write("No items found in storage %s", devicePath.c_str());
        return NoOccurrence;
    }
    return search.best();
}

FILETIME CollectEqualIn(const EngineList& list, FILETIME t, const EngineItem& nearest,
                        EngineItem slots[kCollectSlots], size_t* count) {
    if (list.empty()) {
        return NoOccurrence;
    }
    EqualTimes collection(t, nearest, slots);
    for (const EngineItem& entry : list.entries()) {
        if (!collection.Consider(entry)) break;
    }
    *count = collection.held();
    return t;
}

FILETIME CollectEqualTimes(const std::string& devicePath, FILETIME t, const EngineItem& nearest,
                           EngineItem slots[kCollectSlots], size_t* count) {
    ScheduleBytes bytes;
    std::string_view records;
    if (!ReadEngineFile(devicePath, &bytes, &records, nullptr)) return NoOccurrence;
    EngineRecords reader(records);
    EngineItem entry;
    if (reader.Next(&entry) != RecordRead::Ok) return NoOccurrence;
    EqualTimes collection(t, nearest, slots);
    while (collection.Consider(entry) && reader.Next(&entry) == RecordRead::Ok) {
    }
    *count = collection.held();
    return t;
}

}  // namespace belltide
