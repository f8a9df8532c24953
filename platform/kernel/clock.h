// The handset's local wall clock and the exact SYSTEMTIME <-> FILETIME conversions.
//
// Local time = host real time (UTC) + the handset's own offset, shown in the handset's zone
// (a fixed offset or a named zone with its daylight-saving rules); zone and offset are kept in
// ".handset/clock". Conversions are proleptic Gregorian from 1601.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/timezone.h"
#include "platform/kernel/types.h"

namespace handset {

// False for the records IsValidSystemTime refuses: impossible dates (day 0, 31 April,
// 29 February of a common year) and fields out of range (year kMinYear..kMaxYear, hour > 23,
// minute/second > 59, milliseconds > 999). The day of week is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& calendar, FILETIME* moment);
// Fills every field, day of week included. False above 0x7FFFFFFFFFFFFFFF (year 30828).
bool FileTimeToSystemTime(FILETIME moment, SYSTEMTIME* calendar);
int CompareFileTime(FILETIME a, FILETIME b);  // -1, 0, 1 (unsigned)

// The handset's local now, to the millisecond.
SYSTEMTIME GetLocalTime();
FILETIME GetLocalFileTime();

// The handset's clock settings, kept in ".handset/clock".
//
// The handset's UTC is host UTC + offset, running `rate` times as fast as the host's from the
// anchor on; local time is that UTC shown in the zone: a fixed offset (zoneMinutes), or the
// named zone of the tz database with its daylight-saving rules.
struct ClockSettings {
    int64_t offsetTicks = 0;  // handset UTC = host UTC + offset at the anchor
    int32_t zoneMinutes = 0;  // the fixed zone, e.g. +60 for UTC+01:00, when zoneName is empty
    std::string zoneName;     // e.g. "Europe/Berlin"; empty for a fixed offset
    // Set by ReadClockSettings when the named zone is not in the tz database: the clock then
    // runs on UTC until the zone is set anew.
    bool zoneMissing = false;
    // The handset's UTC when the settings were last written (0 in older files): offset
    // changes of the zone before it were the past of that setting.
    int64_t setUtcTicks = 0;
    // The stamp (`set`) of the last change owed the time-change event (ClockChange::
    // Announced), 0 for none. Its changer raises it; the notification service raises it for a
    // stamp its store holds no event for, so a change whose raiser a kill or a power cut
    // stopped after the clock moved is still announced, once. A change that keeps the time
    // shown (rate, hold) keeps the stamp; any other change clears it.
    int64_t announcedUtcTicks = 0;
    // How many times as fast as the host's the clock runs (1..kMaxClockRate), and the host's
    // UTC from which it does: handset UTC = host + offset + (host - anchor) * (rate - 1).
    uint32_t rate = 1;
    int64_t rateAnchorTicks = 0;
    // A clock that runs fast stops at this handset UTC (0: nowhere) until the hold moves, for
    // kClockHoldLimit of host time at most, then goes on from it at its rate.
    int64_t holdUtcTicks = 0;
};
inline constexpr uint32_t kMaxClockRate = 100000;
// However long the work a hold waits for takes, the clock goes on after this.
inline constexpr std::chrono::seconds kClockHoldLimit{10};
bool ReadClockSettings(ClockSettings* settings);
bool WriteClockSettings(const ClockSettings& settings);
// The zone the settings name, as the time-zone functions take it (UTC when it is missing).
ZoneRef ZoneOf(const ClockSettings& settings);
// How a change of the settings is made known: Quiet leaves it to the caller; Announced writes
// the new settings as owed the time-change event (ClockSettings::announcedUtcTicks), which the
// changer then raises.
enum class ClockChange { Quiet, Announced };
// Makes the handset's local now equal `localNow` (keeps the zone and the rate). A local moment
// in a spring-forward gap sets the clock to the transition; one in a repeated hour to its first
// run.
bool SetLocalClock(FILETIME localNow, ClockChange change = ClockChange::Quiet);
// Makes the clock run `rate` times as fast as the host's from now on (1 is the host's pace);
// the time it shows now stays. False for a rate outside 1..kMaxClockRate.
bool SetClockRate(uint32_t rate);
// For a clock that runs fast: it stops when it reaches `utc` and stays there until the hold
// is moved (or kClockHoldLimit of host time has passed), so what is due at that moment is done
// at that moment, however long the host takes for it. {0} lets it run on; so does a moment it
// has passed. Does nothing on a clock at the host's pace. The time shown now stays.
bool SetClockHold(FILETIME utc);
// Changes the zone to a fixed offset; local time moves with it, UTC stays.
bool SetClockZone(int32_t zoneMinutes, ClockChange change = ClockChange::Quiet);
// Changes the zone to a named zone of the tz database; false (and nothing changes) for a name
// the database does not know.
bool SetClockZoneName(const std::string& name, ClockChange change = ClockChange::Quiet);

// The handset's UTC now: the moment the notification service waits for.
FILETIME GetUtcFileTime();
// The latest local moment the wall clock has shown: the local now, except in the second run
// of an hour that a transition repeats, where it is the end of that hour's first run. What
// starts at or before it is due; what is armed comes after it, so nothing in a repeated hour
// fires twice.
FILETIME GetLocalFileTimeReached();

// "YYYY-MM-DD HH:MM:SS.mmm" and back (".mmm" optional when parsing); "none" for NoOccurrence
// is the callers' business.
std::string FormatMoment(FILETIME moment);
bool ParseMoment(std::string_view text, FILETIME* moment);

}  // namespace handset
