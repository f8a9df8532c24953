// The handset's notification service: records in ".handset/notifications.db" (SQLite).
//
// A notification is set from a trigger record and gets a non-zero handle, unique for the life
// of the store (handles are never reused). The service process ("handset run") starts each
// timed notification's application at its start time and removes it; the time-change event
// starts every application registered for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace handset {

inline constexpr uint32_t kTriggerRecordSize = 52;  // the phone's record size, stored as is
inline constexpr uint32_t kTriggerEvent = 1;        // system-event trigger
inline constexpr uint32_t kTriggerTime = 2;         // time trigger
inline constexpr uint32_t kEventTimeChange = 1;

struct NotificationTrigger {
    uint32_t size = kTriggerRecordSize;
    uint32_t type = 0;                  // kTriggerEvent or kTriggerTime
    uint32_t event = 0;                 // kEventTimeChange for event triggers, 0 for time triggers
    const char* application = nullptr;  // device path of the program to start (UTF-8)
    const char* arguments = nullptr;    // its command line
    SYSTEMTIME start{};                 // local start time (time triggers)
    SYSTEMTIME end{};
};

// The user-visible part (dialog, sound, light); the handset stores and returns it but never
// shows it.
struct UserNotification {
    uint32_t actionFlags = 0;
    const char* dialogTitle = nullptr;
    const char* dialogText = nullptr;
    const char* sound = nullptr;
    uint32_t maxSound = 0;
};

// What a fetch returns, at the start of the caller's buffer; the pointers point into the
// same buffer (trigger and user part may be null).
struct NotificationInfo {
    uint32_t handle = 0;
    uint32_t status = 0;  // 0 pending
    const NotificationTrigger* trigger = nullptr;
    const UserNotification* user = nullptr;
};

// Sets a new notification (existingHandle 0) or replaces one. Returns its handle, 0 on
// failure (bad record size or type, no application, an impossible start time, a store that
// cannot be written).
uint32_t SetNotification(uint32_t existingHandle, const NotificationTrigger* trigger,
                         const UserNotification* user);

// Handles of all notifications. Call with handles == nullptr (or capacity 0) to learn the
// count; then with a list of that size. False when the store cannot be read or the list is
// too small (*count is then the number needed).
[[nodiscard]] bool GetNotificationHandles(uint32_t* handles, uint32_t capacity, uint32_t* count);

// One notification's record. With buffer == nullptr (or too small) fills *needed and
// returns false (last error kErrorInsufficientBuffer); with a large enough buffer writes a
// NotificationInfo followed by its data (the buffer must be aligned for pointers, as any
// allocation is; kErrorInvalidParameter otherwise). False (kErrorFileNotFound) for an unknown
// handle. Each fetch of a whole record counts (NotificationFetchCount); size queries do not.
[[nodiscard]] bool GetNotification(uint32_t handle, uint32_t bufferSize, uint32_t* needed,
                                   uint8_t* buffer);

// Removes one notification; false when there is no such handle.
[[nodiscard]] bool ClearNotification(uint32_t handle);
// The same, and *starting tells whether the service had already taken the notification to
// start: its program starts all the same, so what that start needs (an event file) must stay.
[[nodiscard]] bool ClearNotification(uint32_t handle, bool* starting);

// --- For the service, the handset command and tests ---

struct NotificationEntry {
    uint32_t handle = 0;
    uint32_t type = 0;
    uint32_t event = 0;
    std::string application;
    std::string arguments;
    SYSTEMTIME start{};
    SYSTEMTIME end{};
};
bool ListNotifications(std::vector<NotificationEntry>* entries);  // by handle

// Raises the time-change event: a running service starts every application registered for
// it; when no service runs, the caller's process starts them itself, so no event is lost.
// For clock settings written as owed it (ClockChange::Announced) the event is raised once per
// setting: a service that found the setting first raised it already.
[[nodiscard]] bool RaiseTimeChangeEvent();

// Number of record fetches since the store was created (for tests that count fetches).
uint64_t NotificationFetchCount();

}  // namespace handset
