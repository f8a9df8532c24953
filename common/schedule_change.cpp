/*
 * Gives the writers of a schedule file a mutex named after its path, and a stamp to compare its
 * version on disk.
 */
#include "common/schedule_change.h"

#include "platform/kernel/files.h"

namespace belltide {

std::string FoldedSchedulePath(std::string_view schedulePath) {
    std::string name(schedulePath);
    for (char& c : name) {
        // "\Data\Storage.dat" becomes "$data$storage.dat".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '$';
    }
    return name;
}

ScheduleChangeLock::ScheduleChangeLock(std::string_view schedulePath)
    : name_("schedule-change:" + FoldedSchedulePath(schedulePath)) {}

ScheduleChangeLock::~ScheduleChangeLock() {
    Release();
}

bool ScheduleChangeLock::Take(uint32_t timeoutMs) {
    // Taking it again while held does not wait a second time, so one Release is enough.
    if (held_) return true;
    if (!mutex_.IsOpen()) {
        bool existed = false;
        if (!mutex_.Create(name_, false, &existed)) return false;
    }
    held_ = mutex_.Wait(timeoutMs);
    return held_;
}

void ScheduleChangeLock::Release() {
    if (held_) mutex_.Release();
    held_ = false;
}

ScheduleStamp StampOfSchedule(std::string_view devicePath) {
    handset::FileAttributes attributes;
    // A file whose attributes cannot be had gives the default stamp, so two such stamps compare
    // equal.
    if (!handset::GetFileAttributes(devicePath, &attributes)) return ScheduleStamp{};
    return ScheduleStamp{true, attributes.fileId, attributes.size, attributes.modifiedNs};
}

}  // namespace belltide
