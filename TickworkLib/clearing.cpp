#include "TickworkLib/clearing.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "TickworkLib/last_switch.h"
#include "common/engine_list.h"
#include "common/record_io.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"

namespace tickwork {

namespace {

// Count first, then the list. A list the service does not fill (it changed in between, or
// the store cannot be read) examines nothing; the event files are still deleted.
bool FetchHandles(std::vector<uint32_t>* handles) {
    uint32_t count = 0;
    if (!handset::GetNotificationHandles(nullptr, 0, &count) || count == 0) {
        handles->clear();
        return count == 0;
    }
    handles->assign(count, 0);
    uint32_t filled = count;
    if (!handset::GetNotificationHandles(handles->data(), count, &filled) || filled != count) {
        handles->clear();
        return false;
    }
    return true;
}

// Size first, then the record into a buffer of that size.
bool FetchRecord(uint32_t handle, std::vector<uint8_t>* buffer) {
    uint32_t needed = 0;
    if (handset::GetNotification(handle, 0, &needed, nullptr) || needed == 0) return false;
    buffer->assign(needed, 0);
    return handset::GetNotification(handle, needed, &needed, buffer->data());
}

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

struct Examination {
    const EnginePaths& paths;
    ArmedSnapshot& snapshot;
    std::vector<uint8_t> buffer;

    // Fetches one record and keeps the handle when it starts this client's switcher.
    void KeepIfOurs(uint32_t handle, size_t position) {
        ++snapshot.report.examined;
        if (!FetchRecord(handle, &buffer)) return;
        auto* info = reinterpret_cast<const handset::NotificationInfo*>(buffer.data());
        if (!StartsSwitcher(*info, paths.switcher)) return;
        snapshot.notifications.push_back({handle, position, OrEmpty(info->trigger->application),
                                          OrEmpty(info->trigger->arguments)});
    }
};

void FindRecordedHandles(handset::File& state, Examination& exam) {
    uint32_t handle = 0;
    size_t got = 0;
    for (size_t position = 0; state.Read(&handle, sizeof handle, &got) && got == sizeof handle;
         ++position) {
        exam.KeepIfOurs(handle, position);
    }
}

// Opened only with many notifications in the system; the caller closes it.
bool OpenStateFileWhenMany(const EnginePaths& paths, const ClearingReport& report,
                           handset::File* state) {
    return report.notifications > kStateFileThreshold &&
           state->Open(paths.stateFile, handset::FileAccess::Read,
                       handset::FileDisposition::OpenExisting);
}

// The event file a timed notification names (/F="<device path>"); false for the time change.
bool EventFileOf(const ArmedNotification& n, std::string* path) {
    const std::string prefix = "/F=\"";
    const std::string& a = n.arguments;
    if (a.size() <= prefix.size() || a.rfind(prefix, 0) != 0 || a.back() != '"') return false;
    *path = a.substr(prefix.size(), a.size() - prefix.size() - 1);
    return true;
}

void RemoveNotifications(ArmedSnapshot& snapshot, ClearingReport& report,
                         belltide::TraceLog& trace) {
    std::vector<uint32_t> gone;
    for (const ArmedNotification& n : snapshot.notifications) {
        bool starting = false;
        bool removed = handset::ClearNotification(n.handle, &starting);
        // Gone since the run looked: the service took it to start, and its switcher may not
        // have read its event file yet. The file is judged as one no notification names.
        std::string eventFile;
        if (!removed && handset::GetLastError() == handset::kErrorFileNotFound) {
            gone.push_back(n.handle);
            if (EventFileOf(n, &eventFile)) snapshot.keptEventFiles.insert(eventFile);
        }
        if (starting && EventFileOf(n, &eventFile))
            snapshot.startingEventFiles.push_back(eventFile);
        if (removed) ++report.removed;
        if (report.usedStateFile) {
            trace.Write("Event %d,%s,%s found and cleared, result=%d", static_cast<int>(n.handle),
                        n.application.c_str(), n.arguments.c_str(), removed ? 1 : 0);
        } else {
            trace.Write("Event %d,%d,%s,%s cleared, result=%d", static_cast<int>(n.position),
                        static_cast<int>(n.handle), n.application.c_str(), n.arguments.c_str(),
                        removed ? 1 : 0);
        }
    }
    if (report.usedStateFile) trace.Write("Checking events finished 0");
    std::erase_if(snapshot.notifications, [&](const ArmedNotification& n) {
        return std::find(gone.begin(), gone.end(), n.handle) != gone.end();
    });
}

// The event files that the snapshot's notifications still name, as device paths.
std::set<std::string> NamedEventFiles(const ArmedSnapshot& snapshot) {
    std::set<std::string> named;
    std::string path;
    for (const ArmedNotification& n : snapshot.notifications) {
        if (EventFileOf(n, &path)) named.insert(path);
    }
    return named;
}

// Which version of the schedule the record is of, and since when the engine has known it.
struct ScheduleSeen {
    uint64_t fileId = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    handset::FILETIME since{};

    bool Of(const handset::FileAttributes& schedule) const {
        return fileId == schedule.fileId && size == schedule.size &&
               modifiedNs == schedule.modifiedNs;
    }
};

bool ReadScheduleSeen(const EnginePaths& paths, ScheduleSeen* seen) {
    std::string text;
    if (!handset::ReadWholeFile(paths.folder + kScheduleSeenName, &text, 256)) return false;
    unsigned long long fileId = 0, size = 0, since = 0;
    long long modifiedNs = 0;
    if (std::sscanf(text.c_str(), "%llu %llu %lld %llu", &fileId, &size, &modifiedNs, &since) !=
        4) {
        return false;
    }
    seen->fileId = fileId;
    seen->size = size;
    seen->modifiedNs = modifiedNs;
    seen->since = handset::FILETIME{since};
    return true;
}

bool MomentOf(const std::string& path, handset::FILETIME* t) {
    handset::File file;
    if (!file.Open(path, handset::FileAccess::Read, handset::FileDisposition::OpenExisting)) {
        return false;
    }
    belltide::FileSource source(file);
    handset::SYSTEMTIME calendar{};
    return belltide::ReadSystemTime(source, &calendar) &&
           handset::SystemTimeToFileTime(calendar, t);
}

// Which earlier event files a run leaves. One whose moment has come, that no notification
// names any more (the service claimed it, or a reset discarded it) and whose switch is not
// applied yet is owed: its switcher may still be starting (a clock change over its moment
// starts it beside a re-arming one, which may run first), or be started again, or the next
// switcher catches it up. It stays until the record says it is applied.
struct EventFileKeeper {
    std::set<std::string> named;
    handset::FILETIME now{};
    std::set<std::string> starting;  // named, but their starts were already under way
    handset::ProfileSwitchKey applied;
    bool haveApplied = false;

    EventFileKeeper(const ArmedSnapshot& snapshot, const EnginePaths& paths)
        : named(NamedEventFiles(snapshot)),
          now(snapshot.clock->LocalReached()),
          starting(snapshot.startingEventFiles.begin(), snapshot.startingEventFiles.end()) {
        haveApplied = ReadLastSwitch(paths.folder, &applied);
    }

    bool Keeps(const ArmedSnapshot& snapshot, const std::string& path) const {
        if (snapshot.keptEventFiles.count(path) != 0) return true;
        if (snapshot.spentEventFiles.count(path) != 0) return false;
        return AwaitsItsSwitcher(path);
    }
    bool AwaitsItsSwitcher(const std::string& path) const {
        if (starting.count(path) != 0) return true;
        handset::FILETIME t{};
        return named.count(path) == 0 && MomentOf(path, &t) && !(now < t) &&
               !MomentApplied(haveApplied, applied, t);
    }
};

// Every other old "cte*.tmp" goes, whatever its age: the run that calls this wrote the one
// that counts.
size_t DeleteEventFiles(const ArmedSnapshot& snapshot, const EnginePaths& paths,
                        std::string_view keep, belltide::TraceLog& trace) {
    if (snapshot.eventFiles.empty()) return 0;
    EventFileKeeper keeper(snapshot, paths);
    size_t deleted = 0;
    for (const std::string& name : snapshot.eventFiles) {
        if (name == keep || keeper.Keeps(snapshot, paths.folder + name)) continue;
        if (handset::DeleteFile(paths.folder + name)) ++deleted;
    }
    trace.Write("Checking events finished 1");
    return deleted;
}

}  // namespace

bool StartsSwitcher(const handset::NotificationInfo& info, std::string_view switcherPath) {
    if (info.trigger == nullptr || info.trigger->application == nullptr) return false;
    std::string_view application = info.trigger->application;
    return !application.empty() && application.find(switcherPath) != std::string_view::npos;
}

ArmedSnapshot FindArmed(const EnginePaths& paths, belltide::TraceLog& trace,
                        const handset::WallClock& clock) {
    ArmedSnapshot snapshot;
    snapshot.clock = &clock;
    snapshot.takenAt = clock.LocalNow();
    std::vector<uint32_t> handles;
    FetchHandles(&handles);
    snapshot.report.notifications = static_cast<uint32_t>(handles.size());
    trace.Write("Checking %d events ", static_cast<int>(handles.size()));
    Examination exam{paths, snapshot, {}};
    handset::File state;
    if (OpenStateFileWhenMany(paths, snapshot.report, &state)) {
        snapshot.report.usedStateFile = true;
        FindRecordedHandles(state, exam);
        state.Close();
    } else {
        for (size_t position = 0; position < handles.size(); ++position) {
            exam.KeepIfOurs(handles[position], position);
        }
    }
    snapshot.eventFiles = EventFileNames(paths.folder);
    return snapshot;
}

namespace {

// A timed notification whose moment has come is the service's to start, not a run's to take
// away: the service may be about to lease it (it looked at the clock before the change that
// made it due), or not run at all and start it when it comes back. It and its event file
// stay; its switcher asks for the run that clears it.
void LeaveWhatIsDue(ArmedSnapshot& snapshot) {
    const handset::FILETIME now = snapshot.clock->LocalReached();
    std::erase_if(snapshot.notifications, [&](const ArmedNotification& n) {
        std::string path;
        handset::FILETIME t{};
        if (!EventFileOf(n, &path) || !MomentOf(path, &t) || now < t) return false;
        snapshot.keptEventFiles.insert(path);
        return true;
    });
}

}  // namespace

void RemoveArmed(ArmedSnapshot& snapshot, const EnginePaths& paths, std::string_view keepEventFile,
                 belltide::TraceLog& trace) {
    LeaveWhatIsDue(snapshot);
    RemoveNotifications(snapshot, snapshot.report, trace);
    snapshot.report.eventFilesDeleted = DeleteEventFiles(snapshot, paths, keepEventFile, trace);
}

bool RecordScheduleSeen(const EnginePaths& paths, handset::FILETIME reached) {
    handset::FileAttributes schedule;
    if (!handset::GetFileAttributes(paths.schedule, &schedule)) return false;
    char line[128];
    std::snprintf(line, sizeof line, "%llu %llu %lld %llu\n",
                  static_cast<unsigned long long>(schedule.fileId),
                  static_cast<unsigned long long>(schedule.size),
                  static_cast<long long>(schedule.modifiedNs),
                  static_cast<unsigned long long>(reached.ticks));
    // Lost to a power cut, it costs only what a catch-up would have armed: the next run
    // records it anew.
    return handset::WriteWholeFile(paths.folder + kScheduleSeenName, line, handset::Flush::Skip);
}

Continuation FindContinuation(const ArmedSnapshot& snapshot, const EnginePaths& paths) {
    Continuation next;
    const handset::FILETIME reached = snapshot.clock->LocalReached();
    handset::ProfileSwitchKey lastApplied;
    const bool haveApplied = ReadLastSwitch(paths.folder, &lastApplied);
    auto applied = [&](handset::FILETIME moment) {
        return MomentApplied(haveApplied, lastApplied, moment);
    };
    std::string path;
    handset::FILETIME t{};
    // A due notification of a moment already applied (one armed again while its first
    // switcher was under way) waits for nothing: its switcher applies nothing.
    for (const ArmedNotification& n : snapshot.notifications) {
        if (EventFileOf(n, &path) && MomentOf(path, &t) && !(reached < t) && !applied(t)) {
            next.pending = true;
        }
    }
    // What the clock passed after an applied moment is caught up only while the schedule was
    // as it is now: one saved since may hold entries that were not there when those moments
    // passed.
    handset::FileAttributes schedule;
    const bool scheduleKnown = handset::GetFileAttributes(paths.schedule, &schedule);
    ScheduleSeen seen;
    const bool seenNow = scheduleKnown && ReadScheduleSeen(paths, &seen) && seen.Of(schedule);
    next.scheduleNew = scheduleKnown && !seenNow;
    const std::set<std::string> named = NamedEventFiles(snapshot);
    for (const std::string& name : snapshot.eventFiles) {
        path = paths.folder + name;
        if (!MomentOf(path, &t) || reached < t) continue;
        if (!applied(t)) {
            next.waiting.push_back(path);
            if (named.count(path) != 0) continue;  // its notification waits for the service
            next.unbacked.push_back({path, t});
            next.pending = true;
            continue;
        }
        handset::FileAttributes file;
        handset::FILETIME from = t;
        if (!scheduleKnown || !handset::GetFileAttributes(path, &file)) {
            next.spent.push_back(path);
            continue;
        }
        if (!(schedule.modifiedNs < file.modifiedNs)) {
            // Armed before the schedule was saved: from when the engine has known it.
            if (!seenNow || reached < seen.since) {
                next.spent.push_back(path);
                continue;
            }
            if (from < seen.since) from = seen.since;
        }
        next.applied.push_back(path);
        if (!next.hasBase || next.base < from) {
            next.base = from;
            next.hasBase = true;
        }
    }
    return next;
}

ClearingReport ClearArmed(const EnginePaths& paths, belltide::TraceLog& trace) {
    ArmedSnapshot snapshot = FindArmed(paths, trace);
    RemoveArmed(snapshot, paths, "", trace);
    // One left behind is read again by the next clearing, which finds its armings gone.
    if (snapshot.report.usedStateFile) (void)handset::DeleteFile(paths.stateFile);
    return snapshot.report;
}

}  // namespace tickwork
