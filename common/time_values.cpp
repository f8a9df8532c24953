#include "common/time_values.h"

namespace belltide {

bool AddSeconds(SYSTEMTIME* calendar, int32_t seconds) {
    FILETIME moment;
    if (!handset::SystemTimeToFileTime(*calendar, &moment)) {
        return false;
    }
    // Signed move on an unsigned count: wrap-around is caught by the conversion back.
    moment.ticks += static_cast<uint64_t>(static_cast<int64_t>(seconds)) * handset::kTicksPerSecond;
    SYSTEMTIME moved;
    if (!handset::FileTimeToSystemTime(moment, &moved)) {
        return false;
    }
    *calendar = moved;
    return true;
}

int DaysInMonth(int month, const SYSTEMTIME& calendar) {
    SYSTEMTIME first = calendar;
    first.month = static_cast<uint16_t>(month);
    first.day = 1;
    SYSTEMTIME following = first;
    if (month >= 12) {
        following.month = 1;
        following.year = static_cast<uint16_t>(first.year + 1);
    } else {
        following.month = static_cast<uint16_t>(month + 1);
    }
    FILETIME a, b;
    if (!handset::SystemTimeToFileTime(first, &a) ||
        !handset::SystemTimeToFileTime(following, &b)) {
        // December of the calendar's last year has no following month to measure against.
        return (month == 12 && first.year == 30827) ? 31 : 0;
    }
    return static_cast<int>((b.ticks - a.ticks) / handset::kTicksPerDay);
}

uint16_t WeekdayOfBit(uint32_t weekdayBit) {
    switch (weekdayBit) {
        case 1:
            return kMonday;
        case 2:
            return kTuesday;
        case 4:
            return kWednesday;
        case 8:
            return kThursday;
        case 16:
            return kFriday;
        case 32:
            return kSaturday;
        default:
            return kSunday;
    }
}

int MonthLength(int year, int month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return (month == 2 && IsLeapYear(year)) ? 29 : kLengths[month - 1];
}

int64_t DayNumberOf(int year, int month, int day) {
    // Days from civil, counted in eras of 400 years from 1 March 1600 so that the leap day
    // falls at the end of each counted year.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0) - 1600;  // [-1, 29227]
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;                           // [0, 399]
    const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;    // [0, 11]
    const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;  // [0, 365]
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1600-03-01 lies 306 days before 1601-01-01.
    return era * 146097 + dayOfEra - 306;
}

CivilDate CivilOfDayNumber(int64_t dayNumber) {
    // The inverse of DayNumberOf, in the same eras from 1 March 1600.
    const int64_t z = dayNumber + 306;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;  // [0, 146096]
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;                          // [0, 11]
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);  // [1, 31]
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + 1600 + (month <= 2 ? 1 : 0));
    return CivilDate{year, month, day};
}

FILETIME LastMoment() {
    return MomentAt(DayNumberOf(30827, 12, 31),
                    handset::kTicksPerDay - handset::kTicksPerMillisecond);
}

}  // namespace belltide
