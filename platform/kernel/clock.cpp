#include "platform/kernel/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/kernel/calendar.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_lock.h"

namespace handset {

namespace {

constexpr Ticks kUnixEpoch = std::chrono::days(kUnixEpochDay);
constexpr uint64_t kLargestMoment = 0x7FFFFFFFFFFFFFFFULL;

// The host's UTC now, counted from 1601-01-01.
Ticks HostUtc() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpoch + std::chrono::seconds(ts.tv_sec) +
           std::chrono::duration_cast<Ticks>(std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& t, FILETIME* moment) {
    if (!IsValidSystemTime(t)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const Ticks sinceDayZero = std::chrono::days(DaysFromCivil(t.year, t.month, t.day)) +
                               std::chrono::hours(t.hour) + std::chrono::minutes(t.minute) +
                               std::chrono::seconds(t.second) + Milliseconds(t.milliseconds);
    moment->ticks = static_cast<uint64_t>(sinceDayZero.count());
    return true;
}

bool FileTimeToSystemTime(FILETIME moment, SYSTEMTIME* t) {
    if (moment.ticks > kLargestMoment) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const auto total = std::chrono::duration_cast<Milliseconds>(Ticks(moment.ticks));
    const auto days = std::chrono::floor<std::chrono::days>(total);
    const std::chrono::hh_mm_ss<Milliseconds> timeOfDay(total - days);
    const CivilDate date = CivilFromDays(days.count());
    t->year = static_cast<uint16_t>(date.year);
    t->month = static_cast<uint16_t>(date.month);
    t->day = static_cast<uint16_t>(date.day);
    t->dayOfWeek = DayOfWeek(days.count());
    t->hour = static_cast<uint16_t>(timeOfDay.hours().count());
    t->minute = static_cast<uint16_t>(timeOfDay.minutes().count());
    t->second = static_cast<uint16_t>(timeOfDay.seconds().count());
    t->milliseconds = static_cast<uint16_t>(timeOfDay.subseconds().count());
    return true;
}

int CompareFileTime(FILETIME a, FILETIME b) {
    return a.ticks < b.ticks ? -1 : a.ticks > b.ticks ? 1 : 0;
}

namespace {

// host + offset + (host - anchor) * (rate - 1); a clock that runs fast for long enough leaves
// the calendar and stays at its end.
int64_t FreeRunning(const ClockSettings& settings, int64_t host) {
    int64_t ticks = host + settings.offsetTicks;
    if (settings.rate > 1) {
        const int64_t elapsed = host - settings.rateAnchorTicks;
        int64_t gained = 0;
        if (__builtin_mul_overflow(elapsed, static_cast<int64_t>(settings.rate - 1), &gained) ||
            __builtin_add_overflow(ticks, gained, &ticks)) {
            ticks = elapsed > 0 ? static_cast<int64_t>(kLargestMoment) : 0;
        }
    }
    return ticks;
}

FILETIME HandsetUtcAt(const ClockSettings& settings, Ticks host) {
    int64_t ticks = FreeRunning(settings, host.count());
    const int64_t hold = settings.holdUtcTicks;
    // A hold counts only ahead of where the clock stood when it was set (at the anchor).
    if (settings.rate > 1 && hold > 0 && ticks >= hold &&
        hold >= FreeRunning(settings, settings.rateAnchorTicks)) {
        // The host instant the clock reached the hold, and how long it has stood there.
        const int64_t toHold = hold - FreeRunning(settings, settings.rateAnchorTicks);
        const int64_t reached =
            settings.rateAnchorTicks + (toHold + settings.rate - 1) / settings.rate;
        const int64_t standing = host.count() - reached;
        const int64_t limit = std::chrono::duration_cast<Ticks>(kClockHoldLimit).count();
        ticks = standing <= limit ? hold : hold + (standing - limit) * settings.rate;
    }
    if (ticks < 0) ticks = 0;
    return FILETIME{static_cast<uint64_t>(ticks)};
}

FILETIME HandsetUtc(const ClockSettings& settings) {
    return HandsetUtcAt(settings, HostUtc());
}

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
    const long long setUtc = static_cast<long long>(HandsetUtc(settings).ticks);
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "set %lld\n", setUtc);
    if (settings.rate > 1) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "rate %u\nanchor %lld\n",
                           settings.rate, static_cast<long long>(settings.rateAnchorTicks));
        if (settings.holdUtcTicks > 0) {
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "hold %lld\n",
                               static_cast<long long>(settings.holdUtcTicks));
        }
    }
    if (settings.announcedUtcTicks != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "announce %lld\n",
                           static_cast<long long>(settings.announcedUtcTicks));
    }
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

FILETIME GetLocalFileTime() {
    ClockSettings settings;
    ReadClockSettings(&settings);
    FILETIME local;
    ZoneUtcToLocal(ZoneOf(settings), HandsetUtc(settings), &local);
    return local;
}

FILETIME GetLocalFileTimeReached() {
    ClockSettings settings;
    ReadClockSettings(&settings);
    return ZoneLocalReached(ZoneOf(settings), HandsetUtc(settings));
}

FILETIME GetUtcFileTime() {
    ClockSettings settings;
    ReadClockSettings(&settings);
    return HandsetUtc(settings);
}

SYSTEMTIME GetLocalTime() {
    SYSTEMTIME t;
    // The handset's clock is kept inside the calendar's range, so the conversion holds.
    (void)FileTimeToSystemTime(GetLocalFileTime(), &t);
    return t;
}

namespace {

// What a change does to the stamp of the change owed the time-change event: a change of the
// time shown is owed it (Own) or is not (Clear); one that keeps the time shown (a rate, a
// hold) leaves an earlier change's debt as it was (Keep).
enum class Owed { Clear, Own, Keep };

Owed OwedBy(ClockChange how) {
    return how == ClockChange::Announced ? Owed::Own : Owed::Clear;
}

// Read, change and write under the clock's lock, so that a change another process makes
// meanwhile is kept.
template <typename Change>
bool ChangeClockSettings(Owed owed, Change change) {
    StateLock lock("clock");
    if (!lock.Held()) return false;
    ClockSettings settings;
    ReadClockSettings(&settings);
    change(settings);
    if (owed == Owed::Clear) settings.announcedUtcTicks = 0;
    if (owed == Owed::Own) {
        // The host's instant names this change (a held clock shows one moment to many), and
        // stamps only grow, so no two changes owed an event share one.
        settings.announcedUtcTicks = std::max(HostUtc().count(), settings.announcedUtcTicks + 1);
    }
    return WriteClockSettingsUnlocked(settings);
}

}  // namespace

bool SetLocalClock(FILETIME localNow, ClockChange how) {
    return ChangeClockSettings(OwedBy(how), [localNow](ClockSettings& settings) {
        FILETIME utc;
        ZoneLocalToUtc(ZoneOf(settings), localNow, &utc);
        const int64_t host = HostUtc().count();
        settings.offsetTicks = static_cast<int64_t>(utc.ticks) - host;
        settings.rateAnchorTicks = host;
        settings.holdUtcTicks = 0;  // a jump: whoever holds it holds it anew
    });
}

bool SetClockRate(uint32_t rate) {
    if (rate < 1 || rate > kMaxClockRate) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return ChangeClockSettings(Owed::Keep, [rate](ClockSettings& settings) {
        // From this host instant on, the new pace: the time shown now stays.
        const Ticks host = HostUtc();
        const FILETIME now = HandsetUtcAt(settings, host);
        settings.offsetTicks = static_cast<int64_t>(now.ticks) - host.count();
        settings.rateAnchorTicks = host.count();
        settings.rate = rate;
        settings.holdUtcTicks = 0;
    });
}

bool SetClockHold(FILETIME utc) {
    ClockSettings current;
    ReadClockSettings(&current);
    // A clock at the host's pace is never held; one held there already is left alone.
    if (current.rate <= 1 || current.holdUtcTicks == static_cast<int64_t>(utc.ticks)) return true;
    return ChangeClockSettings(Owed::Keep, [utc](ClockSettings& settings) {
        if (settings.rate <= 1) return;
        const Ticks host = HostUtc();
        const FILETIME now = HandsetUtcAt(settings, host);
        settings.offsetTicks = static_cast<int64_t>(now.ticks) - host.count();
        settings.rateAnchorTicks = host.count();
        // A hold where the clock stands keeps it standing; one it has passed is none.
        settings.holdUtcTicks = now.ticks <= utc.ticks ? static_cast<int64_t>(utc.ticks) : 0;
    });
}

bool SetClockZone(int32_t zoneMinutes, ClockChange how) {
    if (zoneMinutes < -14 * 60 || zoneMinutes > 14 * 60) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return ChangeClockSettings(OwedBy(how), [zoneMinutes](ClockSettings& settings) {
        settings.zoneMinutes = zoneMinutes;
        settings.zoneName.clear();
    });
}

bool SetClockZoneName(const std::string& name, ClockChange how) {
    if (!ZoneKnown(name)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return ChangeClockSettings(OwedBy(how),
                               [&name](ClockSettings& settings) { settings.zoneName = name; });
}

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
    int n = std::sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%3u%c", &y, &mo, &d, &h, &mi, &sec, &ms,
                        &tail);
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
