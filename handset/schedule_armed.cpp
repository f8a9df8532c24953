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
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "schedule";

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

std::string EventFileOf(const std::string& arguments) {
    std::u16string line = Utf8ToUtf16(arguments);
    char16_t value[260] = {};
    uint16_t capacity = 260;
    return belltide::GetParameter(line.c_str(), u"/F=", value, &capacity) ? Utf16ToUtf8(value)
                                                                          : std::string();
}

void ReadNotifications(ArmedState* armed) {
    std::vector<NotificationEntry> all;
    ListNotifications(&all);
    for (uint32_t handle : armed->handles) {
        for (const NotificationEntry& entry : all) {
            if (entry.handle != handle) continue;
            armed->notifications.push_back(entry);
            if (entry.type == kTriggerTime) armed->eventPath = EventFileOf(entry.arguments);
        }
    }
}

void ReadEventFile(ArmedState* armed) {
    armed->eventFiles = tickwork::EventFileNames(armed->folder);
    std::string bytes;
    if (armed->eventPath.empty() || !ReadWholeFile(armed->eventPath, &bytes)) return;
    belltide::MemorySource source(bytes);
    armed->eventRead = belltide::ReadSystemTime(source, &armed->t);
    for (belltide::EngineItem item; armed->eventRead;) {
        if (item.Read(source) != belltide::RecordRead::Ok) break;
        armed->records.push_back(item);
    }
}

std::string PayloadName(const belltide::EngineItem& item) {
    std::u16string text;
    return item.PayloadText(&text) ? Utf16ToUtf8(text) : std::string();
}

const char* TypeName(const NotificationEntry& entry) {
    return entry.type == kTriggerTime ? "time" : "event";
}

void PrintText(const ArmedState& armed) {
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
    if (!armed.eventRead) return;
    std::printf("%s: T %s, %zu record(s)\n", PrintableText(armed.eventPath).c_str(),
                FormatSystemTime(armed.t).c_str(), armed.records.size());
    for (const auto& item : armed.records) {
        std::printf("  id %u kind %u at %s: %s\n", item.id, item.kind,
                    FormatMoment(item.dateTime).c_str(), PrintableText(PayloadName(item)).c_str());
    }
}

std::string JsonNotification(const NotificationEntry& entry) {
    return "{\"handle\": " + std::to_string(entry.handle) + ", \"type\": \"" + TypeName(entry) +
           "\", \"event\": " + std::to_string(entry.event) +
           ", \"application\": " + JsonString(entry.application) +
           ", \"arguments\": " + JsonString(entry.arguments) + ", \"start\": " +
           (IsEmptySystemTime(entry.start) ? "null" : JsonString(FormatSystemTime(entry.start))) +
           "}";
}

void PrintJson(const ArmedState& armed) {
    std::string out = "{\"folder\": " + JsonString(armed.folder) + ", \"state\": ";
    out += armed.hasState ? "{\"bytes\": " + std::to_string(armed.stateBytes) + ", \"handles\": ["
                          : "null";
    for (size_t i = 0; armed.hasState && i < armed.handles.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(armed.handles[i]);
    }
    if (armed.hasState) out += "]}";
    out += ", \"notifications\": [";
    for (size_t i = 0; i < armed.notifications.size(); ++i) {
        out += (i ? ", " : "") + JsonNotification(armed.notifications[i]);
    }
    out += "], \"eventFiles\": [";
    for (size_t i = 0; i < armed.eventFiles.size(); ++i) {
        out += (i ? ", " : "") + JsonString(armed.folder + armed.eventFiles[i]);
    }
    out += "], \"event\": ";
    if (!armed.eventRead) {
        out += "null";
    } else {
        out += "{\"path\": " + JsonString(armed.eventPath) +
               ", \"t\": " + JsonString(FormatSystemTime(armed.t)) + ", \"records\": [";
        for (size_t i = 0; i < armed.records.size(); ++i) {
            const auto& item = armed.records[i];
            out += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(item.id) +
                   ", \"kind\": " + std::to_string(item.kind) +
                   ", \"dateTime\": " + JsonString(FormatMoment(item.dateTime)) +
                   ", \"profile\": " + JsonString(PayloadName(item)) + "}";
        }
        out += "]}";
    }
    std::printf("%s}\n", out.c_str());
}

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

const ArmedViewRegistrar kArmedView(ShowArmed);

}  // namespace

}  // namespace handset::cli
