// Moments of the schedule and the small calendar helpers the occurrence rules stand on.
//
// Every moment is the handset's local wall clock as a FILETIME (100-ns units since 1601-01-01).
// Arithmetic goes through the named helpers below so no caller multiplies tick constants.
#pragma once

#include <cstdint>

#include "platform/kernel/clock.h"
#include "platform/kernel/types.h"

namespace belltide {

using handset::FILETIME;
using handset::SYSTEMTIME;

// "No moment found". Every search starts from it; callers test it by equality. It lies above
// every moment the calendar can express (year 30827 ends below it).
inline constexpr FILETIME NoOccurrence{0x7FFFFFFFFFFFFFFFull};
// A slot of a table of candidates before anything was put in; never wins against NoOccurrence.
inline constexpr FILETIME kEmptySlot{0xFFFFFFFFFFFFFFFFull};

// Day-of-week numbers of SYSTEMTIME.
enum DayOfWeek : uint16_t {
    kSunday = 0,
    kMonday = 1,
    kTuesday = 2,
    kWednesday = 3,
    kThursday = 4,
    kFriday = 5,
    kSaturday = 6,
};

// Moves the record by a signed number of seconds through the platform conversions, which also
// recomputes its day of week. On failure (the record or the result is not a real moment) the
// record is unchanged. Adding 0 normalises a record and fills in its day of week.
bool AddSeconds(SYSTEMTIME* calendar, int32_t seconds);

// Days (28..31) of the given month (1..12) in the record's year; 0 if the record's year is
// outside the calendar. The record's own month and day play no part.
int DaysInMonth(int month, const SYSTEMTIME& calendar);

// The SYSTEMTIME day of week of one weekday-mask bit (1 Monday .. 32 Saturday). Anything else,
// Sunday's 64 as well as no bit or several bits, answers Sunday.
uint16_t WeekdayOfBit(uint32_t weekdayBit);

// --- Pure calendar arithmetic (no platform calls), exact for the calendar's whole range. ---

// Proleptic Gregorian leap year.
constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// Days (28..31) of month 1..12 of the year.
int MonthLength(int year, int month);

// Day number counted from 1601-01-01 (day 0, a Monday) of a civil date; the date is taken as
// valid (callers check with MonthLength).
int64_t DayNumberOf(int year, int month, int day);
// The civil date of a day number counted from 1601-01-01.
struct CivilDate {
    int year;
    int month;
    int day;
};
CivilDate CivilOfDayNumber(int64_t dayNumber);
// Weekday (SYSTEMTIME numbering) of a day number.
constexpr uint16_t WeekdayOfDayNumber(int64_t dayNumber) {
    return static_cast<uint16_t>((dayNumber + 1) % 7);  // day 0 was a Monday
}

// The latest moment the calendar can express (30827-12-31 23:59:59.999).
FILETIME LastMoment();

// Moments as day and time-of-day parts.
constexpr uint64_t Days(uint64_t n) {
    return n * handset::kTicksPerDay;
}
constexpr uint64_t Weeks(uint64_t n) {
    return Days(7 * n);
}
constexpr int64_t DayNumberOfMoment(FILETIME moment) {
    return static_cast<int64_t>(moment.ticks / handset::kTicksPerDay);
}
constexpr FILETIME StartOfDay(FILETIME moment) {
    return FILETIME{moment.ticks - moment.ticks % handset::kTicksPerDay};
}
// The time of day of a moment to the millisecond, as the calendar record carries it.
constexpr uint64_t TimeOfDayToMillisecond(FILETIME moment) {
    uint64_t intoDay = moment.ticks % handset::kTicksPerDay;
    return intoDay - intoDay % handset::kTicksPerMillisecond;
}
constexpr FILETIME MomentAt(int64_t dayNumber, uint64_t timeOfDay) {
    return FILETIME{static_cast<uint64_t>(dayNumber) * handset::kTicksPerDay + timeOfDay};
}
constexpr FILETIME Later(FILETIME moment, uint64_t ticks) {
    return FILETIME{moment.ticks + ticks};
}

}  // namespace belltide
