// The occurrence rules against libical's RFC 5545 recurrence iterator on random entries and
// moments from 1990 to 2060.
//
// Each entry is translated into the RRULE that means the same thing. Where the system's rules
// knowingly differ from RFC 5545, the translation carries the system's meaning, so those
// classes are still compared:
//  - A workday or weekend ordinal of 1 or less (other than -1) means the first such day; RFC
//    BYSETPOS has no 0 and counts negative positions from the end. Translated as BYSETPOS=1.
//  - A week index outside 0..3 means the last such weekday (RFC: an ordinal of its own).
//    Translated as -1.
//  - A weekday that is not a single Monday-to-Saturday bit means Sunday. Translated as SU.
//  - A weekly entry with no day set never fires (RFC would take DTSTART's weekday), nor does
//    a monthly entry with no month. Not asked of libical; the rules must answer NoOccurrence.
//  - A monthly rule with no instance in any chosen month (31 in 30-day months, 30 February,
//    a 22nd workday in February, a 24th workday, an 11th weekend day) never fires. libical
//    refuses some such BYSETPOS values and searches seconds for the others, so they are not
//    asked of it: an enumeration of every month shape tells them, and the rules must answer
//    NoOccurrence.
//  - The rules have no DTSTART: an entry fires by its rule alone, also before its own date
//    (the RFC's DTSTART is always the first instance). DTSTART is put well before R.
//  - A monthly rule this system does not know keeps the asked-about day; RFC has no such
//    rule. Not drawn here (the occurrence tests cover it).
// Moments are local wall-clock times without zones, libical's floating times; libical
// counts in seconds, so entries and moments are drawn to the second.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <random>
#include <string>

#include "common/occurrence.h"
#include "common/tests/test_support.h"
#include "testing/fault_random.h"

namespace belltide {
namespace {

constexpr int kPairs = 100000;

icaltimetype IcalOf(FILETIME moment) {
    SYSTEMTIME t{};
    handset::FileTimeToSystemTime(moment, &t);
    icaltimetype out = icaltime_null_time();
    out.year = t.year, out.month = t.month, out.day = t.day;
    out.hour = t.hour, out.minute = t.minute, out.second = t.second;
    out.is_date = 0;
    return out;
}

FILETIME MomentOf(icaltimetype t) {
    SYSTEMTIME s{};
    s.year = static_cast<uint16_t>(t.year), s.month = static_cast<uint16_t>(t.month);
    s.day = static_cast<uint16_t>(t.day), s.hour = static_cast<uint16_t>(t.hour);
    s.minute = static_cast<uint16_t>(t.minute), s.second = static_cast<uint16_t>(t.second);
    FILETIME moment{};
    EXPECT_TRUE(handset::SystemTimeToFileTime(s, &moment));
    return moment;
}

const char* const kByDay[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

std::string MonthList(uint32_t months) {
    std::string list;
    for (int m = 1; m <= 12; ++m) {
        if ((months >> (m - 1)) & 1u) list += (list.empty() ? "" : ",") + std::to_string(m);
    }
    return list;
}

// Whether an RFC month rule has an instance in some month of the mask: every month shape
// (length, weekday of the 1st) is enumerated day by day. Used where libical cannot answer in
// reasonable time (below).
bool MonthRuleEverFires(const EntryFields& e, int byMonthDay, int setPosition) {
    for (int month = 1; month <= 12; ++month) {
        if (!((e.months >> (month - 1)) & 1u)) continue;
        const int lengths[2] = {handset::DaysInMonth(2001, month),
                                handset::DaysInMonth(2000, month)};
        for (int length : lengths) {
            for (int first = 0; first < 7; ++first) {
                if (e.monthlyType == MONTHLY_BYDAY) {
                    int day = byMonthDay > 0 ? byMonthDay : length + byMonthDay + 1;
                    if (day >= 1 && day <= length) return true;
                    continue;
                }
                if (e.monthlyType == MONTHLY_BYWEEKDAY) return true;
                int matching = 0;
                for (int day = 1; day <= length; ++day) {
                    int weekday = (first + day - 1) % 7;
                    bool weekend = weekday == 0 || weekday == 6;
                    matching += (e.monthlyType == MONTHLY_BYWEEKENDS) == weekend;
                }
                if (setPosition == -1 ? matching >= 1 : setPosition <= matching) return true;
            }
        }
    }
    return false;
}

// The RRULE meaning what the entry means; empty when libical is not asked (see above).
std::string RuleOf(const EntryFields& e) {
    if (e.kind == OCCURS_WEEKLY) {
        std::string days;
        for (int d = 0; d < 7; ++d) {
            if ((e.daysOfWeek >> d) & 1u)
                days += (days.empty() ? "" : ",") + std::string(kByDay[d]);
        }
        return days.empty() ? "" : "FREQ=WEEKLY;BYDAY=" + days;
    }
    if (e.kind == OCCURS_YEARLY) {
        CivilDate date = CivilFromDays(DayNumberOfMoment(e.dateTime));
        return "FREQ=YEARLY;BYMONTH=" + std::to_string(date.month) +
               ";BYMONTHDAY=" + std::to_string(date.day);
    }
    if ((e.months & kEveryMonth) == 0) return "";
    std::string rule = "FREQ=MONTHLY;BYMONTH=" + MonthList(e.months);
    switch (e.monthlyType) {
        case MONTHLY_BYDAY: {
            int day = e.monthDay >= 1 ? e.monthDay : e.monthDay - 1;  // 0 last, -1 the one before
            if (!MonthRuleEverFires(e, day, 0)) return "";
            return rule + ";BYMONTHDAY=" + std::to_string(day);
        }
        case MONTHLY_BYWEEKDAY: {
            int wanted = WeekdayOfBit(e.weekday);  // SYSTEMTIME numbering, 0 Sunday
            int ordinal = e.weekIndex >= 0 && e.weekIndex <= 3 ? e.weekIndex + 1 : -1;
            return rule + ";BYDAY=" + std::to_string(ordinal) + kByDay[(wanted + 6) % 7];
        }
        case MONTHLY_BYWORKDAYS:
        case MONTHLY_BYWEEKENDS: {
            int position = e.monthDay == -1 ? -1 : e.monthDay <= 1 ? 1 : e.monthDay;
            if (!MonthRuleEverFires(e, 0, position)) return "";
            const char* days = e.monthlyType == MONTHLY_BYWORKDAYS ? "MO,TU,WE,TH,FR" : "SA,SU";
            return rule + ";BYDAY=" + days + ";BYSETPOS=" + std::to_string(position);
        }
        default:
            return "";
    }
}

// libical's next instance strictly after R, NoOccurrence when there is none before `horizon`.
FILETIME IcalNext(const std::string& rule, const EntryFields& e, FILETIME r, FILETIME horizon) {
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.c_str());
    // DTSTART well before every R, at the entry's time of day.
    FILETIME start = MomentAt(DaysFromCivil(1980, 1, 1), TimeOfDayToMillisecond(e.dateTime));
    icalrecur_iterator* it = icalrecur_iterator_new(recurrence, IcalOf(start));
    EXPECT_NE(it, nullptr) << rule << " " << icalerror_strerror(icalerrno);
    if (!it) return NoOccurrence;
    icalrecur_iterator_set_start(it, IcalOf(r));
    FILETIME found = NoOccurrence;
    for (int guard = 0; guard < 1000; ++guard) {
        icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next)) break;
        FILETIME moment = MomentOf(next);
        if (moment > horizon) break;
        if (moment > r) {
            found = moment;
            break;
        }
    }
    icalrecur_iterator_free(it);
    return found;
}

EntryFields RandomEntry(std::mt19937& random) {
    EntryFields e;
    e.dateTime = MomentAt(DaysFromCivil(1985 + random() % 20, 1 + random() % 12, 1 + random() % 28),
                          std::chrono::seconds(random() % 86400));
    switch (random() % 10) {
        case 0:
            e.kind = OCCURS_ONCE;
            break;
        case 1:
            e.kind = OCCURS_NEXT24H;
            break;
        case 2:
        case 3:
            e.kind = OCCURS_WEEKLY;
            e.daysOfWeek = random() % 0x100;
            break;
        case 4:
            e.kind = OCCURS_YEARLY;
            if (random() % 3 == 0)
                e.dateTime =
                    Later(testing::At("1988-02-29 00:00"), TimeOfDayToMillisecond(e.dateTime));
            break;
        default: {
            e.kind = OCCURS_MONTHLY;
            e.months = random() % 4 == 0 ? 1u << (random() % 12) : random() % 0x1000;
            e.monthlyType = static_cast<uint16_t>(random() % 4);
            if (e.monthlyType == MONTHLY_BYDAY) {
                static const int kDays[] = {1, 15, 28, 29, 30, 31, 0, -1, -2, -3};
                e.monthDay = kDays[random() % 10];
            } else {
                e.monthDay = random() % 8 == 0 ? -1 : static_cast<int32_t>(random() % 25) - 1;
            }
            e.weekIndex = static_cast<int32_t>(random() % 6) - (random() % 10 == 0 ? 3 : 0);
            e.weekday = random() % 8 == 0 ? random() % 128 : 1u << (random() % 7);
        }
    }
    return e;
}

TEST(LibicalCrosscheck, RandomEntriesAndMomentsAgree) {
    const unsigned seed = handset::testing::FaultSeedOr("libical crosscheck", 0);
    std::mt19937 random(seed);
    const FILETIME from = testing::At("1990-01-01 00:00"), to = testing::At("2060-12-31 23:59");
    const uint64_t span = (to.ticks - from.ticks) / handset::kTicksPerSecond;
    int compared = 0, mismatches = 0;
    for (int i = 0; i < kPairs && mismatches < 10; ++i) {
        EntryFields e = RandomEntry(random);
        FILETIME r = Later(from, std::chrono::seconds(random() % span));
        if (i % 16 == 0 && e.kind != OCCURS_ONCE) {
            FILETIME hit = NextOccurrence(e, r);  // R exactly on an occurrence
            if (hit != NoOccurrence) r = hit;
        }
        FILETIME ours = NextOccurrence(e, r);
        FILETIME theirs;
        if (e.kind == OCCURS_ONCE || e.kind == OCCURS_NEXT24H) {
            theirs = e.dateTime > r ? e.dateTime : NoOccurrence;
        } else {
            std::string rule = RuleOf(e);
            // 30 years cover every rule that fires at all but the leap-day ones, whose gaps
            // reach 8 years; libical is asked no further.
            FILETIME horizon = Later(r, Days(366 * 30));
            if (rule.empty()) {
                ++compared;
                EXPECT_EQ(ours, NoOccurrence) << "kind " << e.kind << " type " << e.monthlyType;
                continue;
            }
            theirs = IcalNext(rule, e, r, horizon);
            if (ours > horizon) ours = NoOccurrence;
        }
        ++compared;
        if (ours != theirs) {
            ++mismatches;
            ADD_FAILURE() << "seed " << seed << " kind " << e.kind << " rule " << RuleOf(e)
                          << " monthDay " << e.monthDay << " R " << testing::Text(r) << ": ours "
                          << testing::Text(ours) << ", libical " << testing::Text(theirs);
        }
    }
    EXPECT_GE(compared, kPairs * 9 / 10);
}

}  // namespace
}  // namespace belltide
