// "handset schedule FILE --armed": what the engine last armed for the schedule's client
// folder — the handles in its state file, the notifications behind them, and the event file
// the timed notification names, with its moment and records. Reading changes nothing.
#include "handset/schedule_armed.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "TickworkLib/armed_state.h"
#include "common/engine_list.h"
#include "common/parameters.h"
#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/notification_json.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "schedule";

// What one run gathers before anything is printed. ShowArmed fills it in order: the state file
// gives the handles, the handles select the notifications, and the timed notification gives
// eventPath, from which t and records are read. Use t only while eventRead is true.
struct ArmedState {
    std::string folder;
    bool hasState = false;
    size_t stateBytes = 0;
    std::vector<uint32_t> handles;
    std::vector<NotificationEntry> notifications;  // by handle, as far as they still exist
    std::vector<std::string> eventFiles;           // every "cte*.tmp" of the folder
    std::string eventPath;                         // named by the timed notification
    bool eventRead = false;
    SYSTEMTIME t{};
    std::vector<belltide::EngineItem> records;
};

// A path that starts with a backslash is taken as a device path; any other is treated as a host
// path and must translate to one. The folder is later joined straight to file names, so it has to
// end in a backslash: "\Data\storage.dat" must give "\Data\".
bool ClientFolder(const std::string& file, std::string* folder) {
    std::string device = file;
    if (file.empty() || file[0] != '\\') {
        if (!HostToDevicePath(file, &device)) return false;
    }
    *folder = DeviceFolderOf(device);
    return !folder->empty();
}

void ReadState(ArmedState* armed) {
    tickwork::StateFile state = tickwork::ReadStateFile(armed->folder);
    armed->hasState = state.present;
    armed->stateBytes = state.bytes;
    armed->handles = std::move(state.handles);
}

// Walks the handles rather than the full list, so notifications come out in the state file's order
// and those with other handles are left out. A handle with no match adds nothing here; PrintText
// later reports it as gone. Should several be timed, the last one decides eventPath.
void ReadNotifications(ArmedState* armed) {
    std::vector<NotificationEntry> all;
    ListNotifications(&all);
    for (uint32_t handle : armed->handles) {
        for (const NotificationEntry& entry : all) {
            if (entry.handle != handle) continue;
            armed->notifications.push_back(entry);
            if (entry.type == kTriggerTime)
                armed->eventPath = EventFileOfArguments(entry.arguments);
        }
    }
}

// The moment and the records of an event file; false when it cannot be read.
bool ReadEvent(const std::string& path, SYSTEMTIME* t, std::vector<belltide::EngineItem>* records) {
    std::string bytes;
    if (path.empty() || !ReadWholeFile(path, &bytes)) return false;
    // The moment stands in front of the records, and no count says how many follow, so both are
    // read in this order from the one source.
    belltide::MemorySource source(bytes);
    if (!belltide::ReadSystemTime(source, t)) return false;
    for (belltide::EngineItem item;;) {
        // The end of the data and a record that cannot be read both stop the loop. The records
        // read so far are kept and the result is still true, even with none.
        if (item.Read(source) != belltide::RecordRead::Ok) break;
        records->push_back(item);
    }
    return true;
}

// Needs eventPath from ReadNotifications; while that is empty, ReadEvent returns false. The
// folder's own list is gathered independently, so it can show event files that no notification
// names.
void ReadEventFile(ArmedState* armed) {
    armed->eventFiles = tickwork::EventFileNames(armed->folder);
    armed->eventRead = ReadEvent(armed->eventPath, &armed->t, &armed->records);
}

std::string PayloadName(const belltide::EngineItem& item) {
    std::u16string text;
    return item.PayloadText(&text) ? Utf16ToUtf8(text) : std::string();
}

// The moment the event file names, which is the moment the engine armed: the entries' own
// dates are when they were made, not when they switch next.
bool ArmedMoment(const ArmedState& armed, FILETIME* at) {
    // eventRead is tested first because t holds no usable moment without it; a date that cannot be
    // converted also counts as nothing armed.
    return armed.eventRead && SystemTimeToFileTime(armed.t, at);
}

void PrintNextSwitchText(const ArmedState& armed) {
    FILETIME at;
    if (!ArmedMoment(armed, &at)) {
        std::printf("next switch: none armed\n");
        return;
    }
    std::printf("next switch: %s", FormatMoment(at).c_str());
    // The first record follows a colon and later ones a comma, as in ": Silent (entry 3), Normal
    // (entry 5)"; with no records the line ends after the moment.
    const char* separator = ": ";
    for (const auto& item : armed.records) {
        std::printf("%s%s (entry %u)", separator, PrintableText(PayloadName(item)).c_str(),
                    item.id);
        separator = ", ";
    }
    std::printf("\n");
}

void PrintText(const ArmedState& armed) {
    PrintNextSwitchText(armed);
    if (!armed.hasState) {
        std::printf("state file: none (nothing armed for %s)\n",
                    PrintableText(armed.folder).c_str());
    } else {
        std::printf("state file: %s (%zu bytes)\n",
                    PrintableText(tickwork::StateFilePath(armed.folder)).c_str(), armed.stateBytes);
    }
    for (uint32_t handle : armed.handles) {
        const NotificationEntry* found = nullptr;
        for (const auto& entry : armed.notifications)
            found = entry.handle == handle ? &entry : found;
        if (found == nullptr) {
            std::printf("  handle %u: gone\n", handle);
        } else if (found->type == kTriggerTime) {
            std::printf(
                "  handle %u: time %s, %s %s\n", handle, FormatSystemTime(found->start).c_str(),
                PrintableText(found->application).c_str(), PrintableText(found->arguments).c_str());
        } else {
            std::printf("  handle %u: event %u, %s\n", handle, found->event,
                        PrintableText(found->application).c_str());
        }
    }
    for (const std::string& name : armed.eventFiles)
        std::printf("event file: %s\n", PrintableText(armed.folder + name).c_str());
}

// A missing switch or state file is written as null, while "notifications" and "event_files" are
// arrays even when empty. A handle listed under "state" but absent from "notifications" is one
// whose notification is gone.
void PrintJson(const ArmedState& armed) {
    JsonWriter out;
    out.BeginObject();
    out.Key("folder").String(armed.folder);
    out.Key("next_switch");
    FILETIME at;
    if (!ArmedMoment(armed, &at)) {
        out.Null();
    } else {
        out.BeginObject().Key("at").Moment(at).Key("entries").BeginArray();
        for (const auto& item : armed.records) {
            out.BeginObject().Key("id").Unsigned(item.id);
            out.Key("profile").String(PayloadName(item)).End();
        }
        // The first End closes the entries array, so that "event_file" lands in the next_switch
        // object, which the second one closes.
        out.End().Key("event_file").String(armed.eventPath).End();
    }
    out.Key("state");
    if (!armed.hasState) {
        out.Null();
    } else {
        out.BeginObject().Key("bytes").Unsigned(armed.stateBytes).Key("handles").BeginArray();
        for (uint32_t handle : armed.handles) out.Unsigned(handle);
        out.End().End();
    }
    out.Key("notifications").BeginArray();
    for (const NotificationEntry& entry : armed.notifications) NotificationJson(entry, &out);
    out.End().Key("event_files").BeginArray();
    for (const std::string& name : armed.eventFiles) out.String(armed.folder + name);
    out.End().End().Print();
}

}  // namespace

int ShowArmed(const ScheduleQuery& query) {
    ArmedState armed;
    if (!ClientFolder(query.file, &armed.folder)) {
        return Fail(kName, "'" + query.file + "' is not a file on this handset");
    }
    ReadState(&armed);
    ReadNotifications(&armed);
    ReadEventFile(&armed);
    if (query.json) {
        PrintJson(armed);
    } else {
        PrintText(armed);
    }
    return 0;
}

std::string EventFileOfArguments(const std::string& arguments) {
    std::u16string line = Utf8ToUtf16(arguments);
    char16_t value[260] = {};
    uint16_t capacity = 260;
    return belltide::GetParameter(line.c_str(), u"/F=", value, &capacity) ? Utf16ToUtf8(value)
                                                                          : std::string();
}

bool EventFileProfiles(const std::string& devicePath, std::vector<std::string>* profiles) {
    // The moment is read only because it stands before the records, and is then dropped. Names are
    // added after whatever *profiles already holds; on false none are added.
    SYSTEMTIME t;
    std::vector<belltide::EngineItem> records;
    if (!ReadEvent(devicePath, &t, &records)) return false;
    for (const belltide::EngineItem& record : records) profiles->push_back(PayloadName(record));
    return true;
}

}  // namespace handset::cli
