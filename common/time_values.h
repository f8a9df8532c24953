// Moments of the schedule and the small calendar helpers the occurrence rules stand on.
//
// Every moment is the handset's local wall clock as a FILETIME (100-ns units since 1601-01-01).
// Arithmetic goes through the named helpers below so no caller multiplies tick constants; the
// calendar itself (leap years, month lengths, day numbers) is the kernel's.
#pragma once

#include <cstdint>

#include "platform/kernel/calendar.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/types.h"

namespace belltide {

using handset::CivilDate;
using handset::CivilFromDays;
using handset::DaysFromCivil;
using handset::FILETIME;
using handset::Milliseconds;
using handset::SYSTEMTIME;
using handset::Ticks;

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

// Moves the record by a signed number of seconds, which also recomputes its day of week. On
// failure (the record or the result is not a real moment) the record is unchanged. Adding 0
// normalises a record and fills in its day of week.
bool AddSeconds(SYSTEMTIME* calendar, int32_t seconds);

// Days (28..31) of the given month (1..12) in the record's year; 0 if the record's year is
// outside the calendar. The record's own month and day play no part.
int DaysInMonth(int month, const SYSTEMTIME& calendar);

// The SYSTEMTIME day of week of one weekday-mask bit (1 Monday .. 32 Saturday). Anything else,
// Sunday's 64 as well as no bit or several bits, answers Sunday.
uint16_t WeekdayOfBit(uint32_t weekdayBit);

// The latest moment the calendar can express (30827-12-31 23:59:59.999).
FILETIME LastMoment();

// Moments as day and time-of-day parts.
constexpr Ticks Days(int64_t n) {
    return std::chrono::days(n);
}
constexpr Ticks Weeks(int64_t n) {
    return std::chrono::weeks(n);
}
constexpr int64_t DayNumberOfMoment(FILETIME moment) {
    return static_cast<int64_t>(moment.ticks / handset::kTicksPerDay);
}
constexpr FILETIME StartOfDay(FILETIME moment) {
    return FILETIME{moment.ticks - moment.ticks % handset::kTicksPerDay};
}
// The time of day of a moment to the millisecond, as the calendar record carries it.
constexpr Milliseconds TimeOfDayToMillisecond(FILETIME moment) {
    const Ticks intoDay(static_cast<int64_t>(moment.ticks % handset::kTicksPerDay));
    return std::chrono::duration_cast<Milliseconds>(intoDay);
}
constexpr FILETIME MomentAt(int64_t dayNumber, Ticks timeOfDay) {
    return FILETIME{static_cast<uint64_t>((Days(dayNumber) + timeOfDay).count())};
}
constexpr FILETIME Later(FILETIME moment, Ticks length) {
    return FILETIME{moment.ticks + static_cast<uint64_t>(length.count())};
}

}  // namespace belltide
