// The handset's local wall clock and the exact SYSTEMTIME <-> FILETIME conversions.
//
// Local time = host real time (UTC) + the handset's zone + the handset's own offset; zone and
// offset are kept in ".handset/clock". Conversions are proleptic Gregorian from 1601.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace handset {

// False for impossible dates (day 0, 31 April, 29 February of a common year) and fields out of
// range (year 1601..30827, hour > 23, minute/second > 59, milliseconds > 999). The day of
// week is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& calendar, FILETIME* moment);
// Fills every field, day of week included. False above 0x7FFFFFFFFFFFFFFF (year 30828).
bool FileTimeToSystemTime(FILETIME moment, SYSTEMTIME* calendar);
int CompareFileTime(FILETIME a, FILETIME b);  // -1, 0, 1 (unsigned)

// The handset's local now, to the millisecond.
SYSTEMTIME GetLocalTime();
FILETIME GetLocalFileTime();

// The handset's clock settings, kept in ".handset/clock".
struct ClockSettings {
    int64_t offsetTicks = 0;  // local = host UTC + zone + offset
    int32_t zoneMinutes = 0;  // e.g. +60 for UTC+01:00
};
bool ReadClockSettings(ClockSettings* settings);
bool WriteClockSettings(const ClockSettings& settings);
// Makes the handset's local now equal `localNow` (keeps the zone).
bool SetLocalClock(FILETIME localNow);
// Changes the zone; local time moves with it.
bool SetClockZone(int32_t zoneMinutes);

// Test seam: while set, GetLocalTime/GetLocalFileTime answer from this source instead.
void SetClockOverride(std::function<FILETIME()> source);
void ClearClockOverride();

// "YYYY-MM-DD HH:MM:SS.mmm" and back (".mmm" optional when parsing); "none" for NoOccurrence
// is the callers' business.
std::string FormatMoment(FILETIME moment);
bool ParseMoment(std::string_view text, FILETIME* moment);

}  // namespace handset
