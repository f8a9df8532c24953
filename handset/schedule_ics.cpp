/*
 * Writes a client's schedule entries out as an iCalendar text and reads such a text back into
 * entries added to a schedule file. On the way out, each entry gets a DTSTART from StartOf and, if
 * it repeats, an RRULE from RuleOf. On the way in, EntryOfEvent takes one VEVENT through
 * LocalStart, RepeatingOf and ResolveProfile. What one side cannot express in the other's terms is
 * left out with a reason, and the rest goes on. RuleOf and RepeatingOf mirror each other, so a
 * change to how one maps a day, week or position needs the same change in the other.
 */
#include "handset/schedule_ics.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/occurrence.h"
#include "common/time_values.h"
#include "handset/cli_util.h"
#include "handset/schedule_edit.h"
#include "platform/kernel/calendar.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"

namespace handset::cli {

namespace {

using belltide::EntryFields;

// iCalendar has no counterpart for the next-24-hours kind, which goes out without an RRULE just
// like a one-time entry. This X- property is what tells the two apart on import, so the name and
// value written must equal those HasNext24hKind compares.
constexpr const char* kKindProperty = "X-BELLTIDE-KIND";
constexpr const char* kNext24hKind = "NEXT24H";
// Monday first, so that the index equals the bit number in daysOfWeek: bit 0 is MO, bit 6 is SU.
constexpr const char* const kByDay[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// A calendar larger than this is no calendar of switches.
constexpr uint64_t kMaxCalendarBytes = 16u << 20;

// Frees the whole tree under the component, so components and properties added to it must not be
// freed on their own.
struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// The null time it starts from has no zone, and none is set, so the result is written without a Z
// or TZID. A reader takes it as wall clock time, which is how the entry's local moment is meant.
icaltimetype FloatingTime(FILETIME local) {
    SYSTEMTIME t{};
    FileTimeToSystemTime(local, &t);
    icaltimetype out = icaltime_null_time();
    out.year = t.year, out.month = t.month, out.day = t.day;
    out.hour = t.hour, out.minute = t.minute, out.second = t.second;
    out.is_date = 0;
    return out;
}

// The year is checked before the casts because FILETIME begins in 1601 and a negative or huge year
// would wrap in uint16_t into one that looks valid. A day that does not exist, such as 30
// February, is left for SystemTimeToFileTime to refuse.
bool FieldsOfTime(const icaltimetype& t, FILETIME* moment) {
    if (t.year < 1601 || t.year > 30000) return false;
    SYSTEMTIME s{};
    s.year = static_cast<uint16_t>(t.year), s.month = static_cast<uint16_t>(t.month);
    s.day = static_cast<uint16_t>(t.day), s.hour = static_cast<uint16_t>(t.hour);
    s.minute = static_cast<uint16_t>(t.minute), s.second = static_cast<uint16_t>(t.second);
    return SystemTimeToFileTime(s, moment);
}

icaltimetype UtcTime(FILETIME utc) {
    // FILETIME counts from 1601 and time_t from 1970, so the days between the two are taken off as
    // seconds. The division drops a part of a second.
    const int64_t seconds =
        static_cast<int64_t>(utc.ticks / kTicksPerSecond) - kUnixEpochDay * 86400;
    return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0,
                                         icaltimezone_get_utc_timezone());
}

// Bit 0 is January: a mask of 5 (bits 0 and 2) gives "1,3".
std::string MonthList(uint32_t months) {
    std::string list;
    for (int m = 1; m <= 12; ++m) {
        if ((months >> (m - 1)) & 1u) list += (list.empty() ? "" : ",") + std::to_string(m);
    }
    return list;
}

// The RRULE that means what the entry's rule means; false with *why when there is none.
bool RuleOf(const EntryFields& e, std::string* rule, std::string* why) {
    // Weekly, yearly and unknown kinds return from inside this switch. A monthly entry alone
    // leaves it by break, and its rule is built below.
    switch (e.kind) {
        case belltide::OCCURS_WEEKLY: {
            std::string days;
            for (int d = 0; d < 7; ++d) {
                if ((e.daysOfWeek >> d) & 1u)
                    days += (days.empty() ? "" : ",") + std::string(kByDay[d]);
            }
            *rule = "FREQ=WEEKLY;BYDAY=" + days;
            return true;
        }
        // A yearly entry has no day fields of its own in use here: month and day come out of its
        // dateTime, where YearlyOf puts them on import.
        case belltide::OCCURS_YEARLY: {
            SYSTEMTIME t{};
            FileTimeToSystemTime(e.dateTime, &t);
            *rule = "FREQ=YEARLY;BYMONTH=" + std::to_string(t.month) +
                    ";BYMONTHDAY=" + std::to_string(t.day);
            return true;
        }
        case belltide::OCCURS_MONTHLY:
            break;
        default:
            *why = "its kind (" + std::to_string(e.kind) + ") is none Belltide knows";
            return false;
    }
    *rule = "FREQ=MONTHLY";
    // With all twelve months set, BYMONTH is omitted, and RepeatingOf reads a missing BYMONTH as
    // every month again.
    if ((e.months & belltide::kEveryMonth) != belltide::kEveryMonth) {
        *rule += ";BYMONTH=" + MonthList(e.months);
    }
    switch (e.monthlyType) {
        case belltide::MONTHLY_BYDAY:
            // 0 is the last day, -1 the day before it; the calendar counts the last as -1.
            *rule += ";BYMONTHDAY=" + std::to_string(e.monthDay >= 1 ? e.monthDay : e.monthDay - 1);
            return true;
        case belltide::MONTHLY_BYWEEKDAY: {
            // weekIndex 0 to 3 means the first to the fourth such weekday, so 2 gives an ordinal
            // of 3. Any other index is written as -1, the last one in the month. The +6 modulo 7
            // below turns a Sunday-first weekday number into the Monday-first index of kByDay:
            // Sunday 0 becomes 6, Monday 1 becomes 0.
            const int ordinal = e.weekIndex >= 0 && e.weekIndex <= 3 ? e.weekIndex + 1 : -1;
            *rule += ";BYDAY=" + std::to_string(ordinal) +
                     kByDay[(belltide::WeekdayOfBit(e.weekday) + 6) % 7];
            return true;
        }
        case belltide::MONTHLY_BYWORKDAYS:
        case belltide::MONTHLY_BYWEEKENDS: {
            // Any count of 1 or less but -1 is the first such day.
            const int position = e.monthDay == -1 ? -1 : e.monthDay <= 1 ? 1 : e.monthDay;
            *rule += e.monthlyType == belltide::MONTHLY_BYWORKDAYS ? ";BYDAY=MO,TU,WE,TH,FR"
                                                                   : ";BYDAY=SA,SU";
            *rule += ";BYSETPOS=" + std::to_string(position);
            return true;
        }
        default:
            *why =
                "its monthly rule (" + std::to_string(e.monthlyType) + ") is none Belltide knows";
            return false;
    }
}

// DTSTART of a repeating entry: its own moment when that is an instance no later than the
// entry's first moment after now, else the first instance from its day or from now, whichever
// is earlier.
FILETIME StartOf(const EntryFields& e, FILETIME now) {
    // These kinds have one moment and no rule that could shift it.
    if (e.kind == belltide::OCCURS_ONCE || e.kind == belltide::OCCURS_NEXT24H) return e.dateTime;
    const FILETIME first = belltide::NextOccurrence(e, now);
    // RFC readers count DTSTART as the first instance, so it has to be a moment the rule itself
    // yields. The second test covers a date lying ahead of an earlier instance: starting at that
    // date would hide the instances before it.
    if (belltide::FiresAt(e, e.dateTime) && !(first < e.dateTime)) return e.dateTime;
    FILETIME base = belltide::StartOfDay(e.dateTime);
    if (now < base) base = now;
    // One tick before base, so that an instance exactly at base still counts as the next one; the
    // test for 0 keeps the subtraction from going below the first moment. Example: a Monday to
    // Friday 09:00 entry dated Saturday 2026-12-19, with now later than that, has its base at that
    // day's midnight and starts on Monday 2026-12-21 at 09:00.
    return belltide::NextOccurrence(e, FILETIME{base.ticks == 0 ? 0 : base.ticks - 1});
}

// libical ends these fixed arrays with ICAL_RECURRENCE_ARRAY_MAX. The size bound matters for an
// array filled to its last place, and an empty result means the RRULE did not name that part.
std::vector<short> Values(const short* array, size_t size) {
    std::vector<short> values;
    for (size_t i = 0; i < size && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        values.push_back(array[i]);
    }
    return values;
}

// Monday bit 0 .. Sunday bit 6 of libical's weekday (Sunday 1 .. Saturday 7).
uint32_t DayBit(icalrecurrencetype_weekday day) {
    // Monday is 2 and goes to bit 0, Saturday is 7 and goes to bit 5. Sunday is 1 and would need a
    // negative shift, hence its own case.
    return day == ICAL_SUNDAY_WEEKDAY ? 64u : 1u << (static_cast<int>(day) - 2);
}

// The days of BYDAY values without positions; false when one has a position.
bool PlainDays(const std::vector<short>& byDay, uint32_t* mask) {
    *mask = 0;
    // An empty list also succeeds, with a mask of 0, so the caller has to decide what no BYDAY
    // means. After false the mask holds only part of the days and must not be used.
    for (short value : byDay) {
        if (icalrecurrencetype_day_position(value) != 0) return false;
        *mask |= DayBit(icalrecurrencetype_day_day_of_week(value));
    }
    return true;
}

// SYSTEMTIME counts days from Sunday 0, the entry's mask from Monday in bit 0: Wednesday 3 gives 1
// << 2 = 4, and Sunday needs its own case to land in bit 6.
uint32_t WeekdayBitOf(FILETIME local) {
    SYSTEMTIME t{};
    FileTimeToSystemTime(local, &t);
    return t.dayOfWeek == 0 ? 64u : 1u << (t.dayOfWeek - 1);
}

// The handset's local moment of DTSTART; false with *why. *wall tells the time was the
// handset's own wall clock (floating, or in the handset's zone), which a repeating rule needs.
bool LocalStart(icalcomponent* calendar, icalproperty* property, FILETIME* local, bool* wall,
                std::string* why) {
    icaltimetype t = icalproperty_get_dtstart(property);
    if (icaltime_is_null_time(t)) {
        *why = "its DTSTART is no time";
        return false;
    }
    // This has to come before the time is used: a date without a time would otherwise pass for
    // midnight.
    if (t.is_date) {
        *why = "it lasts whole days: there is no time of day to switch at";
        return false;
    }
    icalparameter* tzParameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = tzParameter ? icalparameter_get_tzid(tzParameter) : nullptr;
    ClockSettings settings;
    ReadClockSettings(&settings);
    *wall = !icaltime_is_utc(t) &&
            (tzid == nullptr || (!settings.zoneName.empty() && settings.zoneName == tzid));
    // Wall clock fields are stored as they stand, without going through UTC, so 09:00 in the
    // calendar stays 09:00 in the entry.
    if (*wall) {
        if (FieldsOfTime(t, local)) return true;
        *why = "its DTSTART lies outside the handset's calendar";
        return false;
    }
    // The calendar's own definition of the zone goes before libical's built-in one of the same
    // name. tzid is not null when it is looked up here, since a time that is neither UTC nor
    // marked with a TZID was already handled as wall clock time.
    icaltimezone* zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone()
                                            : icalcomponent_get_timezone(calendar, tzid);
    if (zone == nullptr) zone = icaltimezone_get_builtin_timezone(tzid);
    if (zone == nullptr) {
        *why = std::string("its time zone '") + tzid + "' is neither in the calendar nor known";
        return false;
    }
    icaltimetype inZone = t;
    inZone.zone = zone;
    const time_t seconds = icaltime_as_timet_with_zone(inZone, icaltimezone_get_utc_timezone());
    const FILETIME utc{static_cast<uint64_t>((kUnixEpochDay * 86400 + seconds) *
                                             static_cast<int64_t>(kTicksPerSecond))};
    if (!ZoneUtcToLocal(ZoneOf(settings), utc, local)) {
        *why = "its DTSTART lies outside the handset's calendar";
        return false;
    }
    return true;
}

const char* const kMonthlyKinds =
    "a monthly entry takes one BYMONTHDAY, one BYDAY with its position (1 to 4, or -1), or "
    "BYDAY=MO,TU,WE,TH,FR or BYDAY=SA,SU with one BYSETPOS";

// Tries the monthly shapes one after the other; each demands that the BY parts it does not use are
// empty, so a rule combining them is refused rather than half kept. The months themselves are
// already in e->months when RepeatingOf calls this.
bool MonthlyOf(const icalrecurrencetype& r, FILETIME start, EntryFields* e, std::string* why) {
    const auto monthDays = Values(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const auto byDay = Values(r.by_day, ICAL_BY_DAY_SIZE);
    const auto setPos = Values(r.by_set_pos, ICAL_BY_SETPOS_SIZE);
    e->kind = belltide::OCCURS_MONTHLY;
    e->monthlyType = belltide::MONTHLY_BYDAY;
    // A bare monthly rule comes on DTSTART's day of the month.
    if (monthDays.empty() && byDay.empty() && setPos.empty()) {
        SYSTEMTIME t{};
        FileTimeToSystemTime(start, &t);
        e->monthDay = t.day;
        return true;
    }
    if (monthDays.size() == 1 && byDay.empty() && setPos.empty()) {
        // The reverse of RuleOf's shift: -1, the calendar's last day, becomes 0, and -2 becomes
        // -1.
        e->monthDay = monthDays[0] >= 1 ? monthDays[0] : monthDays[0] + 1;
        return true;
    }
    if (monthDays.empty() && byDay.size() == 1 && setPos.empty()) {
        // The position is 0 for a day without one, as in BYDAY=MO, which means every Monday of the
        // month. No monthly entry can say that, so it falls through to the refusal.
        const int position = icalrecurrencetype_day_position(byDay[0]);
        if ((position >= 1 && position <= 4) || position == -1) {
            e->monthlyType = belltide::MONTHLY_BYWEEKDAY;
            e->weekIndex = position == -1 ? belltide::kLastWeek : position - 1;
            e->weekday = DayBit(icalrecurrencetype_day_day_of_week(byDay[0]));
            return true;
        }
    }
    uint32_t days = 0;
    // With exactly one BYSETPOS, the days must be Monday to Friday (bits 0 to 4, 0x1F) or Saturday
    // and Sunday (bits 5 and 6, 0x60). Any other set of days has no monthly type.
    if (monthDays.empty() && setPos.size() == 1 && PlainDays(byDay, &days) &&
        (days == 0x1F || days == 0x60)) {
        // The most a month can hold: 31 days are four weeks, with 20 workdays and 8 weekend days,
        // plus three days that add at most 3 workdays or 2 weekend days. A higher position would
        // not come in any month.
        const int most = days == 0x1F ? 23 : 10;
        if (setPos[0] == -1 || (setPos[0] >= 1 && setPos[0] <= most)) {
            e->monthlyType =
                days == 0x1F ? belltide::MONTHLY_BYWORKDAYS : belltide::MONTHLY_BYWEEKENDS;
            e->monthDay = setPos[0];
            return true;
        }
    }
    *why = kMonthlyKinds;
    return false;
}

bool YearlyOf(const icalrecurrencetype& r, FILETIME start, EntryFields* e, std::string* why) {
    const auto months = Values(r.by_month, ICAL_BY_MONTH_SIZE);
    const auto monthDays = Values(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (months.size() > 1 || monthDays.size() > 1 || !Values(r.by_day, ICAL_BY_DAY_SIZE).empty() ||
        !Values(r.by_set_pos, ICAL_BY_SETPOS_SIZE).empty() ||
        (!monthDays.empty() && monthDays[0] < 1)) {
        *why = "a yearly entry comes on one day of one month (BYMONTH and BYMONTHDAY, one each)";
        return false;
    }
    SYSTEMTIME t{};
    FileTimeToSystemTime(start, &t);
    const int month = months.empty() ? t.month : icalrecurrencetype_month_month(months[0]);
    const int day = monthDays.empty() ? t.day : monthDays[0];
    // The entry keeps the day in its date: the first year from DTSTART's that has it.
    for (int year = t.year; year <= t.year + 8; ++year) {
        SYSTEMTIME date = t;
        date.year = static_cast<uint16_t>(year), date.month = static_cast<uint16_t>(month);
        date.day = static_cast<uint16_t>(day);
        if (SystemTimeToFileTime(date, &e->dateTime)) {
            e->kind = belltide::OCCURS_YEARLY;
            return true;
        }
    }
    *why = "its day of the year comes in no year";
    return false;
}

// The rule of an event's RRULE; false with *why.
bool RepeatingOf(const icalrecurrencetype& r, FILETIME start, EntryFields* e, std::string* why) {
    if (r.count != 0 || !icaltime_is_null_time(r.until)) {
        *why = "it ends (COUNT or UNTIL), and an entry repeats for ever";
        return false;
    }
    if (r.interval > 1) {
        *why = "it comes only every " + std::to_string(r.interval) +
               " periods (INTERVAL), and an entry every one";
        return false;
    }
    if (!Values(r.by_second, ICAL_BY_SECOND_SIZE).empty() ||
        !Values(r.by_minute, ICAL_BY_MINUTE_SIZE).empty() ||
        !Values(r.by_hour, ICAL_BY_HOUR_SIZE).empty() ||
        !Values(r.by_year_day, ICAL_BY_YEARDAY_SIZE).empty() ||
        !Values(r.by_week_no, ICAL_BY_WEEKNO_SIZE).empty()) {
        *why =
            "an entry comes once a day at most, on no BYHOUR, BYMINUTE, BYSECOND, BYYEARDAY or "
            "BYWEEKNO";
        return false;
    }
    const auto months = Values(r.by_month, ICAL_BY_MONTH_SIZE);
    switch (r.freq) {
        // Daily and weekly both become a weekly entry, as a daily rule with BYDAY comes on just
        // those days.
        case ICAL_DAILY_RECURRENCE:
        case ICAL_WEEKLY_RECURRENCE: {
            uint32_t days = 0;
            if (!months.empty() || !Values(r.by_month_day, ICAL_BY_MONTHDAY_SIZE).empty() ||
                !Values(r.by_set_pos, ICAL_BY_SETPOS_SIZE).empty() ||
                !PlainDays(Values(r.by_day, ICAL_BY_DAY_SIZE), &days)) {
                *why = "a weekly entry comes on days of the week alone (BYDAY without positions)";
                return false;
            }
            e->kind = belltide::OCCURS_WEEKLY;
            // Without BYDAY, a daily rule means all seven days and a weekly one DTSTART's weekday:
            // FREQ=WEEKLY from Monday 2026-12-21 gives mask 1.
            e->daysOfWeek = days != 0                         ? days
                            : r.freq == ICAL_DAILY_RECURRENCE ? belltide::kEveryDay
                                                              : WeekdayBitOf(start);
            return true;
        }
        case ICAL_MONTHLY_RECURRENCE:
            // Cleared first because the loop adds one bit per month: BYMONTH=1,3 gives 1 | 4 = 5.
            // An empty BYMONTH would leave 0, so it is turned into every month afterwards.
            e->months = 0;
            for (short month : months) {
                if (icalrecurrencetype_month_is_leap(month)) {
                    *why = "it names a leap month";
                    return false;
                }
                e->months |= 1u << (icalrecurrencetype_month_month(month) - 1);
            }
            if (months.empty()) e->months = belltide::kEveryMonth;
            return MonthlyOf(r, start, e, why);
        case ICAL_YEARLY_RECURRENCE:
            return YearlyOf(r, start, e, why);
        default:
            *why = "it repeats within a day (SECONDLY, MINUTELY or HOURLY)";
            return false;
    }
}

// Goes through all X- properties, since other programs add their own, and compares name and value
// exactly, letter case included.
bool HasNext24hKind(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_x(p);
        if (name && value && std::string_view(name) == kKindProperty &&
            std::string_view(value) == kNext24hKind) {
            return true;
        }
    }
    return false;
}

// Names the event in messages about what was left out. Each part may be missing, so the name has
// to work without a summary, a start or a UID.
std::string EventName(icalcomponent* event) {
    const char* summary = icalcomponent_get_summary(event);
    const char* uid = icalcomponent_get_uid(event);
    std::string name = std::string("event '") + (summary ? summary : "") + "'";
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start != nullptr) name += std::string(" at ") + icalproperty_get_value_as_string(start);
    if (uid != nullptr) name += std::string(" (") + uid + ")";
    return name;
}

// Turns one event into an entry, or gives the first reason it cannot be one. entry->fields is
// written last, so the caller may use the entry after true alone.
bool EntryOfEvent(icalcomponent* calendar, icalcomponent* event, FILETIME now, CalendarEntry* entry,
                  std::string* why) {
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
        *why = "it changes one instance of another event (RECURRENCE-ID)";
        return false;
    }
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start == nullptr) {
        *why = "it has no DTSTART";
        return false;
    }
    // Added or excepted dates would change when the event comes. Dropping them silently would make
    // the entry switch on days the calendar does not mean, so the event is refused.
    for (icalproperty_kind kind :
         {ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY}) {
        if (icalcomponent_get_first_property(event, kind) != nullptr) {
            *why = std::string("it has ") + icalproperty_kind_to_string(kind) +
                   ", which an entry cannot keep";
            return false;
        }
    }
    const int rules = icalcomponent_count_properties(event, ICAL_RRULE_PROPERTY);
    if (rules > 1) {
        *why = "it has more than one RRULE";
        return false;
    }
    FILETIME local{};
    bool wall = false;
    if (!LocalStart(calendar, start, &local, &wall, why)) return false;
    EntryFields e;
    e.dateTime = local;
    e.daysOfWeek = 0;  // as the editor leaves it for every kind but weekly
    if (rules == 0) {
        e.kind = HasNext24hKind(event) ? belltide::OCCURS_NEXT24H : belltide::OCCURS_ONCE;
    } else {
        // The entry fires by the handset's clock. A rule kept by another zone could drift by an
        // hour when one of the two changes to summer time and the other does not, while a single
        // moment has no such trouble.
        if (!wall) {
            *why =
                "it repeats in another time zone than the handset's, whose clock would move "
                "against it";
            return false;
        }
        const icalrecurrencetype r =
            icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
        if (!RepeatingOf(r, local, &e, why)) return false;
        // Tested for repeating entries alone; a one-time event whose moment has passed is still
        // taken.
        if (belltide::NextOccurrence(e, now) == belltide::NoOccurrence) {
            *why = "it never comes";
            return false;
        }
    }
    // CalendarOf writes an entry that is switched off as CANCELLED, so it comes back switched off
    // rather than being skipped.
    e.enabled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED ? 0 : 1;
    const char* summary = icalcomponent_get_summary(event);
    if (summary == nullptr || *summary == '\0') {
        *why = "it names no profile (SUMMARY)";
        return false;
    }
    if (!ResolveProfile(summary, &entry->profile, why)) return false;
    entry->fields = e;
    return true;
}

// The text of the first parse error anywhere in the component.
std::string FirstError(icalcomponent* component) {
    // The loop returns on its first pass, so it acts as an if. Properties of the component itself
    // come before those of its children.
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         p != nullptr;) {
        const char* text = icalproperty_get_xlicerror(p);
        return text ? text : "a parse error";
    }
    // Searches depth first. An empty string stands for no error, which is why a property without
    // text yields "a parse error" above.
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        std::string error = FirstError(c);
        if (!error.empty()) return error;
    }
    return "";
}

}  // namespace

std::string CalendarOf(const belltide::EngineList& list, const std::string& client, FILETIME now,
                       std::vector<std::string>* leftOut) {
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//Belltide//handset schedule//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    // Taken once, so all events of one export carry the same DTSTAMP.
    const icaltimetype stamp = UtcTime(GetUtcFileTime());
    for (const belltide::EngineItem& entry : list.entries()) {
        const std::string name = "entry " + std::to_string(entry.id);
        std::u16string text;
        if (entry.payload.empty() || !entry.PayloadText(&text)) {
            leftOut->push_back(name + ": its payload is no profile name");
            continue;
        }
        // FloatingTime would drop the fraction and the entry would come back at another moment.
        if (entry.dateTime.ticks % kTicksPerSecond != 0) {
            leftOut->push_back(name +
                               ": its moment has a part of a second, which a calendar "
                               "cannot hold");
            continue;
        }
        std::string rule, why;
        const bool repeating =
            entry.kind != belltide::OCCURS_ONCE && entry.kind != belltide::OCCURS_NEXT24H;
        if (repeating && !RuleOf(entry, &rule, &why)) {
            leftOut->push_back(name + ": " + why);
            continue;
        }
        // StartOf relies on this check: for a rule without any instance it would have no moment to
        // give as DTSTART.
        if (repeating && belltide::NextOccurrence(entry, now) == belltide::NoOccurrence) {
            leftOut->push_back(name + ": it never comes");
            continue;
        }
        // Created after the last check that can skip the entry, so no continue leaves an event
        // without an owner. Once added to the calendar below, it is freed with it.
        icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        // Built from the entry's id and the client, so exporting the same schedule again gives the
        // same UIDs, and two clients' entries with one id stay apart.
        const std::string uid = std::to_string(entry.id) + "." + client + "@belltide.handset";
        icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(event,
                                   icalproperty_new_dtstart(FloatingTime(StartOf(entry, now))));
        icalcomponent_add_property(event, icalproperty_new_summary(Utf16ToUtf8(text).c_str()));
        if (repeating) {
            icalcomponent_add_property(
                event, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
        }
        if (!entry.enabled) {
            icalcomponent_add_property(event, icalproperty_new_status(ICAL_STATUS_CANCELLED));
        }
        if (entry.kind == belltide::OCCURS_NEXT24H) {
            icalproperty* kind = icalproperty_new_x(kNext24hKind);
            icalproperty_set_x_name(kind, kKindProperty);
            icalcomponent_add_property(event, kind);
        }
        icalcomponent_add_component(calendar.get(), event);
    }
    // The _r form hands over a buffer the caller must free, so the text is copied first. A null
    // result gives an empty string.
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

bool EntriesOfCalendar(const std::string& text, FILETIME now, std::vector<CalendarEntry>* entries,
                       std::vector<std::string>* leftOut, std::string* error) {
    Component root(icalparser_parse_string(text.c_str()));
    if (!root) {
        *error = "it holds no iCalendar object";
        return false;
    }
    if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        *error = std::string("it holds a ") +
                 icalcomponent_kind_to_string(icalcomponent_isa(root.get())) + ", not a VCALENDAR";
        return false;
    }
    // A parse error anywhere refuses the whole calendar, unlike an event that cannot become an
    // entry: a damaged property might otherwise go missing from an event without notice.
    if (icalcomponent_count_errors(root.get()) > 0) {
        *error = FirstError(root.get());
        return false;
    }
    for (icalcomponent* event =
             icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
         event != nullptr;
         event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        CalendarEntry entry;
        entry.event = EventName(event);
        std::string why;
        if (EntryOfEvent(root.get(), event, now, &entry, &why)) {
            entries->push_back(std::move(entry));
        } else {
            // One refused event does not end the reading, so true means the calendar was readable,
            // even if entries stayed empty.
            leftOut->push_back(entry.event + ": " + why);
        }
    }
    return true;
}

int RunScheduleImport(const std::string& file, const std::string& calendarPath, bool json,
                      FILETIME now) {
    const char* command = "schedule";
    std::string path, error, text;
    if (!ScheduleDevicePath(file, &path, &error)) return Misuse(command, error);
    if (!ReadHostFile(calendarPath, &text, kMaxCalendarBytes)) {
        return Misuse(command, "cannot read the calendar '" + calendarPath + "' (error " +
                                   std::to_string(GetLastError()) + ")");
    }
    // The calendar is read and parsed before the session opens, so a bad one neither takes the
    // change lock nor touches the schedule file.
    std::vector<CalendarEntry> entries;
    std::vector<std::string> leftOut;
    if (!EntriesOfCalendar(text, now, &entries, &leftOut, &error)) {
        return Misuse(command, "'" + calendarPath + "' does not parse as iCalendar: " + error +
                                   "; nothing was added");
    }
    ScheduleEditSession session(path);
    if (int status = session.Open(command, true)) return status;
    std::vector<belltide::ProfileRecord*> added;
    for (const CalendarEntry& entry : entries) {
        belltide::ProfileRecordList& list = session.list();
        // Checked before each addition, since Add moves the counter on. The entries added so far
        // exist in memory alone until Save, so returning here leaves the file as it was.
        if (list.nextId() == 0 || session.Find(list.nextId()) != nullptr) {
            return Fail(command,
                        "'" + path + "' has no id left for a new entry; nothing was added");
        }
        auto made = std::make_unique<belltide::ProfileRecord>(entry.fields.kind, 0);
        // Copies just the EntryFields part of the record; the id and the profile name are set
        // separately below.
        static_cast<EntryFields&>(*made) = entry.fields;
        made->id = 0;
        made->SetProfileName(entry.profile);
        // The list owns the record after Add, and added borrows the pointer for the messages
        // below, so these pointers are good no longer than the session's list.
        added.push_back(made.get());
        list.Add(std::move(made));
    }
    // With nothing to add the file is not rewritten, and the engine is not asked to re-arm at the
    // end either.
    if (!added.empty()) {
        if (int status = session.Save(command)) return status;
    }
    // Reasons go to stderr so that stdout stays one JSON object under json. They carry text from
    // the calendar, such as the summary, hence PrintableText.
    for (const std::string& why : leftOut) {
        std::fprintf(stderr, "handset schedule: left out %s\n", PrintableText(why).c_str());
    }
    if (json) {
        JsonWriter out;
        out.BeginObject().Key("added").BeginArray();
        for (const belltide::ProfileRecord* entry : added) EntryJson(*entry, now, &out);
        out.End().Key("left_out").BeginArray();
        for (const std::string& why : leftOut) out.String(why);
        out.End().End().Print();
    } else {
        for (const belltide::ProfileRecord* entry : added) {
            std::printf("added %s\n", EntryLine(*entry, now).c_str());
        }
        std::printf("%zu %s added, %zu left out\n", added.size(),
                    added.size() == 1 ? "entry" : "entries", leftOut.size());
    }
    // Rearm waits for the engine's answer; flushing first shows what was saved before that wait.
    std::fflush(stdout);
    const int armed = added.empty() ? 0 : session.Rearm(command, false);
    // A failed re-arm decides the status first. Otherwise anything left out gives 1 although the
    // rest was saved: three added and one left out ends with 1, three added and none left out with
    // 0.
    return armed != 0 ? armed : leftOut.empty() ? 0 : 1;
}

}  // namespace handset::cli
