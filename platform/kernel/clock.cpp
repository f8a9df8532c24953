#include "platform/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_lock.h"

namespace handset {

namespace {

// Days of the civil date counted from 1601-01-01 (a Monday). Proleptic Gregorian.
// Shifted to years starting in March so the leap day falls at the end of the year.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);                 // [0, 399]
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                   // [0, 146096]
    const int64_t daysFrom1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
    return daysFrom1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

void CivilFromDays(int64_t daysFrom1601, int64_t* year, unsigned* month, unsigned* day) {
    const int64_t z = daysFrom1601 - 134774 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);                // [0, 146096]
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned LastDayOfMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 in 1601 ticks
constexpr uint64_t kLargestMoment = 0x7FFFFFFFFFFFFFFFULL;

std::mutex gOverrideMutex;
std::function<FILETIME()> gOverride;
std::atomic<bool> gHasOverride{false};

uint64_t HostUtcTicks() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochTicks + static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& t, FILETIME* moment) {
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > LastDayOfMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 ||
        t.second > 59 || t.milliseconds > 999) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const uint64_t days = static_cast<uint64_t>(DaysFromCivil(t.year, t.month, t.day));
    const uint64_t seconds = days * 86400 + t.hour * 3600u + t.minute * 60u + t.second;
    moment->ticks = seconds * kTicksPerSecond + t.milliseconds * kTicksPerMillisecond;
    return true;
}

bool FileTimeToSystemTime(FILETIME moment, SYSTEMTIME* t) {
    if (moment.ticks > kLargestMoment) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const uint64_t totalMs = moment.ticks / kTicksPerMillisecond;
    const uint64_t days = totalMs / 86'400'000;
    const uint64_t msOfDay = totalMs % 86'400'000;  // [0, 86399999]
    int64_t year;
    unsigned month, day;
    CivilFromDays(static_cast<int64_t>(days), &year, &month, &day);
    t->year = static_cast<uint16_t>(year);
    t->month = static_cast<uint16_t>(month);
    t->day = static_cast<uint16_t>(day);
    t->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    t->hour = static_cast<uint16_t>(msOfDay / 3'600'000);
    t->minute = static_cast<uint16_t>(msOfDay / 60'000 % 60);
    t->second = static_cast<uint16_t>(msOfDay / 1000 % 60);
    t->milliseconds = static_cast<uint16_t>(msOfDay % 1000);
    return true;
}

int CompareFileTime(FILETIME a, FILETIME b) { return a.ticks < b.ticks ? -1 : a.ticks > b.ticks ? 1 : 0; }

namespace {

// The clock file, written whole; the caller holds the clock's lock.
bool WriteClockSettingsUnlocked(const ClockSettings& settings) {
    std::string state;
    if (!StateFolder(&state)) return false;
    char text[256];
    int n = std::snprintf(text, sizeof text, "offset %lld\nzone %d\n",
                          static_cast<long long>(settings.offsetTicks), settings.zoneMinutes);
    if (!settings.zoneName.empty() && IsZoneNameWellFormed(settings.zoneName)) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "name %s\n",
                           settings.zoneName.c_str());
    }
    const long long setUtc = static_cast<long long>(HostUtcTicks()) + settings.offsetTicks;
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "set %lld\n", setUtc);
    // No device path reaches the state folder; the state writer replaces the file atomically.
    return WriteStateFile("clock", std::string_view(text, static_cast<size_t>(n)));
}

}  // namespace

bool WriteClockSettings(const ClockSettings& settings) {
    StateLock lock("clock");
    return lock.Held() && WriteClockSettingsUnlocked(settings);
}

ZoneRef ZoneOf(const ClockSettings& settings) {
    if (settings.zoneMissing) return ZoneRef{};
    return ZoneRef{settings.zoneName, settings.zoneMinutes};
}

namespace {

FILETIME HandsetUtc(const ClockSettings& settings) {
    const int64_t ticks = static_cast<int64_t>(HostUtcTicks()) + settings.offsetTicks;
    return FILETIME{static_cast<uint64_t>(ticks < 0 ? 0 : ticks)};
}

bool OverriddenLocal(FILETIME* local) {
    if (!gHasOverride.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    if (!gOverride) return false;
    *local = gOverride();
    return true;
}

}  // namespace

FILETIME GetLocalFileTime() {
    FILETIME local;
    if (OverriddenLocal(&local)) return local;
    ClockSettings settings;
    ReadClockSettings(&settings);
    ZoneUtcToLocal(ZoneOf(settings), HandsetUtc(settings), &local);
    return local;
}

FILETIME GetLocalFileTimeReached() {
    FILETIME local;
    if (OverriddenLocal(&local)) return local;
    ClockSettings settings;
    ReadClockSettings(&settings);
    return ZoneLocalReached(ZoneOf(settings), HandsetUtc(settings));
}

FILETIME GetUtcFileTime() {
    ClockSettings settings;
    ReadClockSettings(&settings);
    FILETIME local, utc;
    if (OverriddenLocal(&local)) {
        ZoneLocalToUtc(ZoneOf(settings), local, &utc);
        return utc;
    }
    return HandsetUtc(settings);
}

SYSTEMTIME GetLocalTime() {
    SYSTEMTIME t;
    FileTimeToSystemTime(GetLocalFileTime(), &t);
    return t;
}

namespace {

// Read, change and write under the clock's lock, so that a change another process makes
// meanwhile is kept.
template <typename Change>
bool ChangeClockSettings(Change change) {
    StateLock lock("clock");
    if (!lock.Held()) return false;
    ClockSettings settings;
    ReadClockSettings(&settings);
    change(settings);
    return WriteClockSettingsUnlocked(settings);
}

}  // namespace

bool SetLocalClock(FILETIME localNow) {
    return ChangeClockSettings([localNow](ClockSettings& settings) {
        FILETIME utc;
        ZoneLocalToUtc(ZoneOf(settings), localNow, &utc);
        settings.offsetTicks =
            static_cast<int64_t>(utc.ticks) - static_cast<int64_t>(HostUtcTicks());
    });
}

bool SetClockZone(int32_t zoneMinutes) {
    if (zoneMinutes < -14 * 60 || zoneMinutes > 14 * 60) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return ChangeClockSettings([zoneMinutes](ClockSettings& settings) {
        settings.zoneMinutes = zoneMinutes;
        settings.zoneName.clear();
    });
}

bool SetClockZoneName(const std::string& name) {
    if (!ZoneKnown(name)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return ChangeClockSettings([&name](ClockSettings& settings) { settings.zoneName = name; });
}

void SetClockOverride(std::function<FILETIME()> source) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gOverride = std::move(source);
    gHasOverride.store(static_cast<bool>(gOverride), std::memory_order_release);
}

void ClearClockOverride() { SetClockOverride(nullptr); }

std::string FormatMoment(FILETIME moment) {
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(moment, &t)) return "invalid";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.milliseconds);
    return text;
}

bool ParseMoment(std::string_view text, FILETIME* moment) {
    std::string s(text);
    unsigned y, mo, d, h, mi, sec, ms = 0;
    char tail = 0;
    int n = std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%3u%c", &y, &mo, &d, &h, &mi, &sec, &ms, &tail);
    if (n == 6) {
        int consumed = 0;
        std::sscanf(s.c_str(), "%*4u-%*2u-%*2u %*2u:%*2u:%*2u%n", &consumed);
        if (static_cast<size_t>(consumed) != s.size()) return false;
    } else if (n != 7) {
        return false;
    }
    if (n == 7) {
        size_t dot = s.find('.');
        if (dot == std::string::npos || s.size() - dot - 1 != 3) return false;
    }
    SYSTEMTIME t{};
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(mo);
    t.day = static_cast<uint16_t>(d);
    t.hour = static_cast<uint16_t>(h);
    t.minute = static_cast<uint16_t>(mi);
    t.second = static_cast<uint16_t>(sec);
    t.milliseconds = static_cast<uint16_t>(ms);
    return SystemTimeToFileTime(t, moment);
}

}  // namespace handset
