/*
 * Converts between civil dates and day numbers and checks the fields of time records.
 * DaysFromCivil and CivilFromDays are inverses that use integer arithmetic alone: both shift to
 * years starting in March, split off whole 400-year eras and work within one era. The validity
 * checks build on DaysInMonth, whose 0 for a bad month leaves no day valid.
 */
#include "platform/kernel/calendar.h"

namespace handset {

namespace {

// Day numbers are counted in eras of 400 years from 1 March 1600, so that the leap day falls
// at the end of each counted year; 1600-03-01 lies 306 days before 1601-01-01.
constexpr int kEraStartYear = 1600;
constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kEraStartToDayZero = 306;

}  // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return (month == 2 && IsLeapYear(year)) ? 29 : kLengths[month - 1];
}

int64_t DaysFromCivil(int year, int month, int day) {
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0) - kEraStartYear;
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and
    // year 399 of it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;                           // [0, 399]
    const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;    // [0, 11]
    // (153 * m + 2) / 5 gives the days before month m, with March as 0: 31 for April, 61 for May.
    // For 1970-01-01 it gives 306, dayOfEra is 135080 and the result 134774.
    const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;  // [0, 365]
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPerEra + dayOfEra - kEraStartToDayZero;
}

CivilDate CivilFromDays(int64_t dayNumber) {
    const int64_t z = dayNumber + kEraStartToDayZero;
    const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
    const int64_t dayOfEra = z - era * kDaysPerEra;  // [0, 146096]
    // Takes out the leap days before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;                          // [0, 11]
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);  // [1, 31]
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + kEraStartYear + (month <= 2 ? 1 : 0));
    return CivilDate{year, month, day};
}

bool IsValidDate(const SYSTEMTIME& record) {
    return IsSupportedYear(record.year) && record.month >= 1 && record.month <= 12 &&
           record.day >= 1 && record.day <= DaysInMonth(record.year, record.month);
}

bool IsValidTimeOfDay(const SYSTEMTIME& record) {
    return record.hour <= 23 && record.minute <= 59 && record.second <= 59 &&
           record.milliseconds <= 999;
}

bool IsValidSystemTime(const SYSTEMTIME& record) {
    return IsValidDate(record) && IsValidTimeOfDay(record);
}

}  // namespace handset
