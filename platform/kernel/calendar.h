// The proleptic Gregorian calendar of the handset's time records: leap years, month lengths,
// day numbers counted from 1601-01-01 and the dates and times a SYSTEMTIME may name.
//
// Every other part of the system asks these questions here, so that the clock, the locale,
// the pickers and the schedule agree on what a date is.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace handset {

// The years a SYSTEMTIME may name. A FILETIME reaches into 30828, but a record of that year is
// refused, so every accepted record converts to a moment and back.
inline constexpr int kMinYear = 1601;
inline constexpr int kMaxYear = 30827;

// 1970-01-01, where the host counts its time from, as a day number of this calendar.
inline constexpr int64_t kUnixEpochDay = 134774;

[[nodiscard]] constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

[[nodiscard]] constexpr bool IsSupportedYear(int year) {
    return year >= kMinYear && year <= kMaxYear;
}

// Days (28..31) of month 1..12 of the year; 0 for any other month.
int DaysInMonth(int year, int month);

struct CivilDate {
    int year;
    int month;  // 1..12
    int day;    // 1..31
};

// Day number of a civil date counted from 1601-01-01 (day 0, a Monday); negative before it.
// The date is taken as valid (callers check with DaysInMonth).
int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(int64_t dayNumber);

// Day of week of a day number, as SYSTEMTIME numbers it (0 = Sunday .. 6 = Saturday).
constexpr uint16_t DayOfWeek(int64_t dayNumber) {
    return static_cast<uint16_t>(((dayNumber + 1) % 7 + 7) % 7);  // day 0 was a Monday
}

// A supported year, a month 1..12 and a day that month has. The record's other fields play
// no part.
[[nodiscard]] bool IsValidDate(const SYSTEMTIME& record);
// Hour 0..23, minute and second 0..59, milliseconds 0..999.
[[nodiscard]] bool IsValidTimeOfDay(const SYSTEMTIME& record);
// Both of the above; the day of week is ignored.
[[nodiscard]] bool IsValidSystemTime(const SYSTEMTIME& record);

}  // namespace handset
