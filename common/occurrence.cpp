#include "common/occurrence.h"

namespace belltide {

namespace {

// The Gregorian calendar repeats every 400 years, so a rule that can fire at all does so
// within one cycle of any starting month.
constexpr int kSearchYears = 400;

bool InCalendar(FILETIME moment) {
    return moment <= LastMoment();
}

Milliseconds TimeOfDay(const EntryFields& entry) {
    return TimeOfDayToMillisecond(entry.dateTime);
}

bool MonthInMask(uint32_t months, int month) {
    return (months >> (month - 1)) & 1u;
}

// Monday 1 .. Sunday 7, the weekly rule's numbering; day d is bit d - 1 of daysOfWeek.
int WeeklyDayOf(int64_t dayNumber) {
    uint16_t weekday = handset::DayOfWeek(dayNumber);
    return weekday == kSunday ? 7 : weekday;
}

// --- The monthly day rules on a month's shape: its length and the weekday of its 1st. ---

int DayByNumber(int length, int32_t monthDay) {
    if (monthDay >= 1) {
        return monthDay <= length ? monthDay : 0;
    }
    int64_t fromEnd = static_cast<int64_t>(length) + monthDay;  // 0 the last day, -1 before it
    return fromEnd >= 1 ? static_cast<int>(fromEnd) : 0;
}

int WeekdayInShape(int length, int firstWeekday, int32_t weekIndex, uint32_t weekdayBit) {
    int wanted = WeekdayOfBit(weekdayBit);
    int firstMatch = 1 + (wanted - firstWeekday + 7) % 7;  // [1, 7]
    if (weekIndex >= 0 && weekIndex <= 3) {
        return firstMatch + 7 * weekIndex;  // every weekday occurs at least four times
    }
    return firstMatch + 7 * ((length - firstMatch) / 7);
}

bool DayCounts(int weekday, uint16_t monthlyType) {
    bool weekend = weekday == kSaturday || weekday == kSunday;
    return monthlyType == MONTHLY_BYWEEKENDS ? weekend : !weekend;
}

int WorkOrWeekendInShape(int length, int firstWeekday, uint16_t monthlyType, int32_t n) {
    int counted = 0;
    int lastCounted = 0;
    for (int day = 1; day <= length; ++day) {
        if (!DayCounts((firstWeekday + day - 1) % 7, monthlyType)) {
            continue;
        }
        ++counted;
        lastCounted = day;
        if (n != -1 && counted >= n) {
            return day;  // n of 1 or less stops at the first counted day
        }
    }
    return n == -1 ? lastCounted : 0;
}

// The rule's day in a month of this shape; `otherwiseDay` for a rule this system lacks.
int RuleDayInShape(const EntryFields& entry, int length, int firstWeekday, int otherwiseDay) {
    switch (entry.monthlyType) {
        case MONTHLY_BYDAY:
            return DayByNumber(length, entry.monthDay);
        case MONTHLY_BYWEEKDAY:
            return WeekdayInShape(length, firstWeekday, entry.weekIndex, entry.weekday);
        case MONTHLY_BYWORKDAYS:
        case MONTHLY_BYWEEKENDS:
            return WorkOrWeekendInShape(length, firstWeekday, entry.monthlyType, entry.monthDay);
        default:
            return otherwiseDay >= 1 && otherwiseDay <= length ? otherwiseDay : 0;
    }
}

bool IsKnownMonthlyType(uint16_t type) {
    return type <= MONTHLY_BYWEEKENDS;
}

// Whether some chosen month of some year has the rule's day: every length a month can have
// occurs with every weekday for its 1st.
bool MonthlyCanFire(const EntryFields& entry) {
    if ((entry.months & kEveryMonth) == 0) {
        return false;
    }
    if (!IsKnownMonthlyType(entry.monthlyType)) {
        return true;
    }
    for (int month = 1; month <= 12; ++month) {
        if (!MonthInMask(entry.months, month)) continue;
        int shortest = handset::DaysInMonth(2001, month);
        int longest = handset::DaysInMonth(2000, month);
        for (int length = shortest; length <= longest; ++length) {
            for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
                if (RuleDayInShape(entry, length, firstWeekday, 0) != 0) return true;
            }
        }
    }
    return false;
}

int FirstWeekdayOf(int year, int month) {
    return handset::DayOfWeek(DaysFromCivil(year, month, 1));
}

// The day a monthly entry's rule picks in (year, month). A rule this system does not know
// keeps `otherwiseDay`, the day being asked about, so it fires on every day of a chosen month.
int MonthlyCandidateDay(const EntryFields& entry, int year, int month, int otherwiseDay) {
    int length = handset::DaysInMonth(year, month);
    return RuleDayInShape(entry, length, FirstWeekdayOf(year, month), otherwiseDay);
}

FILETIME NextWeekly(const EntryFields& entry, FILETIME r) {
    uint32_t mask = entry.daysOfWeek & kEveryDay;  // bits 7 and above are ignored
    if (mask == 0 || !InCalendar(r)) {
        return NoOccurrence;
    }
    const int64_t today = DayNumberOfMoment(r);
    const int weekdayToday = WeeklyDayOf(today);
    const Milliseconds timeOfDay = TimeOfDay(entry);
    // Offsets 0..7: today's own weekday comes round again a week later when its time is not
    // after R (also when it equals R exactly).
    for (int offset = 0; offset <= 7; ++offset) {
        int weekday = (weekdayToday - 1 + offset) % 7 + 1;
        if (!((mask >> (weekday - 1)) & 1u)) continue;
        FILETIME candidate = MomentAt(today + offset, timeOfDay);
        if (candidate > r) {
            return InCalendar(candidate) ? candidate : NoOccurrence;
        }
    }
    return NoOccurrence;
}

FILETIME NextMonthly(const EntryFields& entry, FILETIME r) {
    if (!InCalendar(r)) {
        return NoOccurrence;
    }
    const CivilDate from = CivilFromDays(DayNumberOfMoment(r));
    const Milliseconds timeOfDay = TimeOfDay(entry);
    const bool known = IsKnownMonthlyType(entry.monthlyType);
    int year = from.year, month = from.month;
    for (int step = 0; step <= kSearchYears * 12 && year <= handset::kMaxYear; ++step) {
        // Nothing within the next twelve months: look further only if the rule can fire at
        // all, so an impossible one (30 February, a 24th workday) answers at once.
        if (step == 12 && !MonthlyCanFire(entry)) {
            return NoOccurrence;
        }
        if (MonthInMask(entry.months, month)) {
            // An unknown rule fires daily: in R's own month start from R's day.
            bool ownMonth = step == 0;
            int day = MonthlyCandidateDay(entry, year, month, ownMonth ? from.day : 1);
            for (int tries = 0; day != 0 && tries < 2; ++tries) {
                FILETIME candidate = MomentAt(DaysFromCivil(year, month, day), timeOfDay);
                if (candidate > r) {
                    return InCalendar(candidate) ? candidate : NoOccurrence;
                }
                if (known || !ownMonth || day + 1 > handset::DaysInMonth(year, month)) break;
                ++day;
            }
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return NoOccurrence;
}

FILETIME NextYearly(const EntryFields& entry, FILETIME r) {
    if (!InCalendar(r) || !InCalendar(entry.dateTime)) {
        return NoOccurrence;
    }
    const CivilDate date = CivilFromDays(DayNumberOfMoment(entry.dateTime));
    const Milliseconds timeOfDay = TimeOfDay(entry);
    // 29 February comes back within eight years (1896 to 1904 is the longest gap).
    const int firstYear = CivilFromDays(DayNumberOfMoment(r)).year;
    for (int year = firstYear; year <= firstYear + 8 && year <= handset::kMaxYear; ++year) {
        if (date.day > handset::DaysInMonth(year, date.month)) continue;
        FILETIME candidate = MomentAt(DaysFromCivil(year, date.month, date.day), timeOfDay);
        if (candidate > r) {
            return InCalendar(candidate) ? candidate : NoOccurrence;
        }
    }
    return NoOccurrence;
}

bool FiresWeekly(const EntryFields& entry, FILETIME t) {
    int64_t day = DayNumberOfMoment(t);
    int weekday = WeeklyDayOf(day);
    return ((entry.daysOfWeek >> (weekday - 1)) & 1u) && MomentAt(day, TimeOfDay(entry)) == t;
}

bool FiresMonthly(const EntryFields& entry, FILETIME t) {
    const CivilDate date = CivilFromDays(DayNumberOfMoment(t));
    if (!MonthInMask(entry.months, date.month)) {
        return false;
    }
    int day = MonthlyCandidateDay(entry, date.year, date.month, date.day);
    return day != 0 && MomentAt(DaysFromCivil(date.year, date.month, day), TimeOfDay(entry)) == t;
}

bool FiresYearly(const EntryFields& entry, FILETIME t) {
    if (!InCalendar(entry.dateTime)) {
        return false;
    }
    const CivilDate date = CivilFromDays(DayNumberOfMoment(entry.dateTime));
    const int year = CivilFromDays(DayNumberOfMoment(t)).year;
    if (date.day > handset::DaysInMonth(year, date.month)) {
        return false;
    }
    return MomentAt(DaysFromCivil(year, date.month, date.day), TimeOfDay(entry)) == t;
}

bool IsOneTime(uint32_t kind) {
    return kind == OCCURS_ONCE || kind == OCCURS_NEXT24H;
}

bool HoldsMonth(int year, int month) {
    return handset::IsSupportedYear(year) && month >= 1 && month <= 12;
}

}  // namespace

FILETIME NextOccurrence(const EntryFields& entry, FILETIME r) {
    switch (entry.kind) {
        case OCCURS_ONCE:
        case OCCURS_NEXT24H:
            // A moment past the calendar's end could never be armed.
            return entry.dateTime > r && InCalendar(entry.dateTime) ? entry.dateTime : NoOccurrence;
        case OCCURS_WEEKLY:
            return NextWeekly(entry, r);
        case OCCURS_MONTHLY:
            return NextMonthly(entry, r);
        case OCCURS_YEARLY:
            return NextYearly(entry, r);
        default:
            return NoOccurrence;
    }
}

bool FiresAt(const EntryFields& entry, FILETIME t) {
    if (IsOneTime(entry.kind)) {
        return entry.dateTime == t;
    }
    if (!InCalendar(t)) {
        return false;
    }
    switch (entry.kind) {
        case OCCURS_WEEKLY:
            return FiresWeekly(entry, t);
        case OCCURS_MONTHLY:
            return FiresMonthly(entry, t);
        case OCCURS_YEARLY:
            return FiresYearly(entry, t);
        default:
            return false;
    }
}

bool IsOutdatedAt(const EntryFields& entry, FILETIME now) {
    return IsOneTime(entry.kind) && entry.dateTime < now;
}

bool IsOutdated(const EntryFields& entry, const handset::WallClock& clock) {
    return IsOutdatedAt(entry, clock.LocalNow());
}

int DayByWeekday(const SYSTEMTIME& calendar, int32_t weekIndex, uint32_t weekday) {
    if (!HoldsMonth(calendar.year, calendar.month)) return 0;
    return WeekdayInShape(handset::DaysInMonth(calendar.year, calendar.month),
                          FirstWeekdayOf(calendar.year, calendar.month), weekIndex, weekday);
}

int DayByWorkOrWeekendDay(const SYSTEMTIME& calendar, uint16_t monthlyType, int32_t n) {
    if (!HoldsMonth(calendar.year, calendar.month)) return 0;
    return WorkOrWeekendInShape(handset::DaysInMonth(calendar.year, calendar.month),
                                FirstWeekdayOf(calendar.year, calendar.month), monthlyType, n);
}

}  // namespace belltide
