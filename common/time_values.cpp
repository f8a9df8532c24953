/*
 * Calendar helpers that take a record through the kernel's conversions or combine its day numbers
 * with a time of day. Failure is reported by the return value: false from AddSeconds, 0 from
 * DaysInMonth.
 */
#include "common/time_values.h"

namespace belltide {

bool AddSeconds(SYSTEMTIME* calendar, int32_t seconds) {
    FILETIME moment;
    // A record that is no real date stops here, before anything is written to the caller's copy.
    if (!handset::SystemTimeToFileTime(*calendar, &moment)) {
        return false;
    }
    // Signed move on an unsigned count: wrap-around is caught by the conversion back.
    moment = Later(moment, std::chrono::seconds(seconds));
    SYSTEMTIME moved;
    if (!handset::FileTimeToSystemTime(moment, &moved)) {
        return false;
    }
    *calendar = moved;
    return true;
}

int DaysInMonth(int month, const SYSTEMTIME& calendar) {
    return handset::IsSupportedYear(calendar.year) ? handset::DaysInMonth(calendar.year, month) : 0;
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

FILETIME LastMoment() {
    // One millisecond short of a full day gives 23:59:59.999, the finest time a calendar record
    // can hold.
    return MomentAt(DaysFromCivil(handset::kMaxYear, 12, 31), Days(1) - Milliseconds(1));
}

}  // namespace belltide
