// The engine's files and notifications as its tests and benchmarks write and read them: the
// schedule file, the state file, the event files, and the notifications a run leaves.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TickworkLib/engine_paths.h"
#include "common/engine_list.h"
#include "common/record_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"
#include "platform/registry/registry.h"
#include "platform/shell/profile_switch.h"

namespace tickwork::testing {

using belltide::EngineItem;
using handset::FILETIME;
using handset::SYSTEMTIME;

inline constexpr const char* kClientFolder = "\\Program Files\\Belltide\\";
inline constexpr const char* kLibraryPath = "\\Program Files\\Belltide\\Belltide.dll";
inline constexpr const char* kSwitcherPath = "\\Program Files\\Belltide\\BelltideUtil.exe";

inline SYSTEMTIME Calendar(FILETIME moment) {
    SYSTEMTIME calendar{};
    handset::FileTimeToSystemTime(moment, &calendar);
    return calendar;
}

// The profile name as the application stores it: UTF-16LE with a terminating zero.
inline std::vector<uint8_t> ProfilePayload(const std::string& name) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : handset::Utf8ToUtf16(name)) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

inline EngineItem Entry(uint32_t id, uint32_t kind, FILETIME when, const std::string& profile,
                        uint32_t days = belltide::kEveryDay) {
    EngineItem item;
    item.id = id;
    item.kind = kind;
    item.dateTime = when;
    item.daysOfWeek = days;
    item.payload = ProfilePayload(profile);
    return item;
}

// "storage.dat" as the application writes it: the profile list's header, then the records.
inline std::string ScheduleBytes(const std::vector<EngineItem>& entries) {
    belltide::StringSink sink;
    belltide::WriteU16(sink, 0xCE04);
    belltide::WriteU16(sink, 0x0103);
    belltide::WriteU32(sink, 2);
    for (const EngineItem& entry : entries) entry.Write(sink);
    return sink.bytes();
}

inline bool WriteSchedule(const std::string& folder, const std::vector<EngineItem>& entries) {
    return handset::WriteWholeFile(folder + kScheduleFileName, ScheduleBytes(entries));
}

// The handles in the state file; *size its length in bytes (-1 when it is missing).
inline std::vector<uint32_t> StateHandles(const std::string& folder, int64_t* size = nullptr) {
    std::string bytes;
    std::vector<uint32_t> handles;
    bool read = handset::ReadWholeFile(folder + kStateFileName, &bytes);
    if (size) *size = read ? static_cast<int64_t>(bytes.size()) : -1;
    for (size_t at = 0; read && at + 4 <= bytes.size(); at += 4) {
        uint32_t handle = 0;
        std::memcpy(&handle, bytes.data() + at, 4);
        handles.push_back(handle);
    }
    return handles;
}

inline std::vector<std::string> EventFiles(const std::string& folder) {
    std::vector<std::string> names;
    handset::FindFiles(folder, kEventFilePattern, &names);
    return names;
}

// The event file's moment and records.
struct EventFile {
    SYSTEMTIME t{};
    std::vector<EngineItem> records;
    bool headerWhole = false;
};
inline EventFile ReadEventFile(const std::string& devicePath) {
    EventFile file;
    std::string bytes;
    if (!handset::ReadWholeFile(devicePath, &bytes)) return file;
    belltide::MemorySource source(bytes);
    file.headerWhole = belltide::ReadSystemTime(source, &file.t);
    for (;;) {
        EngineItem item;
        if (item.Read(source) != belltide::RecordRead::Ok) break;
        file.records.push_back(item);
    }
    return file;
}

inline std::vector<handset::NotificationEntry> Notifications() {
    std::vector<handset::NotificationEntry> entries;
    handset::ListNotifications(&entries);
    return entries;
}

inline std::vector<handset::NotificationEntry> NotificationsStarting(const std::string& program) {
    std::vector<handset::NotificationEntry> ours;
    for (const auto& entry : Notifications()) {
        if (entry.application == program) ours.push_back(entry);
    }
    return ours;
}

// Whether `program` has exactly one timed notification, and it is for `moment`.
inline bool OnlyTimedNotificationAt(const std::string& program, FILETIME moment) {
    size_t timed = 0;
    bool match = false;
    for (const auto& n : NotificationsStarting(program)) {
        if (n.type != handset::kTriggerTime) continue;
        ++timed;
        FILETIME start{};
        match = handset::SystemTimeToFileTime(n.start, &start) && start == moment;
    }
    return timed == 1 && match;
}

// What the profile utility records when it has applied the `count` profiles of moment `t`
// for the client at `folder`: the moment counts as applied.
inline bool RecordApplied(const std::string& folder, FILETIME t, uint32_t count = 1) {
    handset::HKEY profiles = 0;
    if (handset::RegCreateKey(handset::HKEY_CURRENT_USER, handset::kProfilesKey, &profiles) !=
        handset::kErrorSuccess) {
        return false;
    }
    const bool written =
        handset::RegWriteString(profiles, handset::AppliedSwitchValueName(folder),
                                handset::FormatProfileSwitchKey(
                                    {t.ticks, count - 1, count, folder})) == handset::kErrorSuccess;
    handset::RegCloseKey(profiles);
    return written;
}

inline std::string Text(const std::vector<uint8_t>& payload) {
    std::u16string units;
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(payload[i] | (payload[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return handset::Utf16ToUtf8(units);
}

}  // namespace tickwork::testing
