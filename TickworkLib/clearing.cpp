#include "TickworkLib/clearing.h"

#include <string>
#include <vector>

#include "common/trace.h"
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
    belltide::TraceLog& trace;
    ClearingReport& report;
    std::vector<uint8_t> buffer;

    // Fetches one record and removes the notification when it starts this client's switcher.
    // *info points into the buffer afterwards, for the trace line.
    bool RemoveIfOurs(uint32_t handle, const handset::NotificationInfo** info, bool* removed) {
        ++report.examined;
        if (!FetchRecord(handle, &buffer)) return false;
        *info = reinterpret_cast<const handset::NotificationInfo*>(buffer.data());
        if (!StartsSwitcher(**info, paths.switcher)) return false;
        *removed = handset::ClearNotification(handle);
        if (*removed) ++report.removed;
        return true;
    }
};

void ClearRecordedHandles(handset::File& state, Examination& exam) {
    uint32_t handle = 0;
    size_t got = 0;
    while (state.Read(&handle, sizeof handle, &got) && got == sizeof handle) {
        const handset::NotificationInfo* info = nullptr;
        bool removed = false;
        if (!exam.RemoveIfOurs(handle, &info, &removed)) continue;
        exam.trace.Write("Event %d,%s,%s found and cleared, result=%d", static_cast<int>(handle),
                         OrEmpty(info->trigger->application), OrEmpty(info->trigger->arguments),
                         removed ? 1 : 0);
    }
    exam.trace.Write("Checking events finished 0");
}

void ClearEveryHandle(const std::vector<uint32_t>& handles, Examination& exam) {
    for (size_t position = 0; position < handles.size(); ++position) {
        const handset::NotificationInfo* info = nullptr;
        bool removed = false;
        if (!exam.RemoveIfOurs(handles[position], &info, &removed)) continue;
        exam.trace.Write("Event %d,%d,%s,%s cleared, result=%d", static_cast<int>(position),
                         static_cast<int>(handles[position]), OrEmpty(info->trigger->application),
                         OrEmpty(info->trigger->arguments), removed ? 1 : 0);
    }
}

// Every "cte*.tmp" goes, whatever its age: the run that follows writes the one that counts.
size_t DeleteEventFiles(const EnginePaths& paths, belltide::TraceLog& trace) {
    std::vector<std::string> names;
    if (!handset::FindFiles(paths.folder, kEventFilePattern, &names) || names.empty()) return 0;
    for (const std::string& name : names) {
        handset::DeleteFile(paths.folder + name);
    }
    trace.Write("Checking events finished 1");
    return names.size();
}

}  // namespace

bool StartsSwitcher(const handset::NotificationInfo& info, std::string_view switcherPath) {
    if (info.trigger == nullptr || info.trigger->application == nullptr) return false;
    std::string_view application = info.trigger->application;
    return !application.empty() && application.find(switcherPath) != std::string_view::npos;
}

ClearingReport ClearArmed(const EnginePaths& paths, belltide::TraceLog& trace) {
    ClearingReport report;
    std::vector<uint32_t> handles;
    FetchHandles(&handles);
    report.notifications = static_cast<uint32_t>(handles.size());
    trace.Write("Checking %d events ", static_cast<int>(handles.size()));
    Examination exam{paths, trace, report, {}};
    handset::File state;
    if (handles.size() > kStateFileThreshold &&
        state.Open(paths.stateFile, handset::FileAccess::Read,
                   handset::FileDisposition::OpenExisting)) {
        report.usedStateFile = true;
        ClearRecordedHandles(state, exam);
        state.Close();
        handset::DeleteFile(paths.stateFile);
    } else {
        ClearEveryHandle(handles, exam);
    }
    report.eventFilesDeleted = DeleteEventFiles(paths, trace);
    return report;
}

}  // namespace tickwork
