// Occurrence rules by kind: the documented cases and the true next moment of monthly and
// yearly entries.
#include "common/occurrence.h"

#include <gtest/gtest.h>

#include <random>

#include "common/tests/test_support.h"
#include "testing/fault_random.h"
#include "testing/manual_clock.h"

namespace belltide {
namespace {

using testing::At;
using testing::Entry;
using testing::Monthly;
using testing::Text;
using testing::Weekly;

// Checks the occurrence rules from two sides that must agree: NextOccurrence gives the first
// moment strictly after a moment R, and FiresAt tells whether an entry fires at a given moment.
// The fixed cases go through CheckTable, which asks both. A sweep over random rules then probes
// the days between R and the answer, and the last tests call the day-of-month helpers and the
// outdated check directly. Weekday masks run from bit 0 for Monday to bit 6 for Sunday.
constexpr uint32_t kMon = 1, kWed = 4, kSun = 64;
// Month masks hold month m in bit m - 1, so the bare masks in the tables read as 0x008 for April,
// 0x010 for May and 0x020 for June.
constexpr uint32_t kJan = 1, kFeb = 2, kMar = 4, kDec = 0x800;

// One row: the entry, the moment R it is asked about and the answer wanted. The name is printed on
// failure, as the rows share one check.
struct Case {
    const char* name;
    EngineItem entry;
    const char* r;
    const char* next;  // "none" for NoOccurrence
};

// Asks NextOccurrence for each row and then feeds the answer back to FiresAt, so the two cannot
// drift apart without a row failing.
void CheckTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        FILETIME got = NextOccurrence(c.entry, At(c.r));
        // The expected date goes through At and Text too, so a short form such as "2010-03-01
        // 08:01" gets the same format as the answer. "none" is no date and must bypass At.
        EXPECT_EQ(Text(got), std::string(c.next) == "none" ? "none" : Text(At(c.next))) << c.name;
        if (got != NoOccurrence) {
            EXPECT_TRUE(FiresAt(c.entry, got)) << c.name;
        }
    }
}

// The answer must lie strictly after R, so an entry due exactly at R has none. The unknown kind 16
// has a date still ahead and yet gives nothing: it must not be treated as a one-time entry.
TEST(Occurrence, OneTimeEntries) {
    CheckTable({
        {"once at R", Entry(OCCURS_ONCE, "2010-03-01 08:00"), "2010-03-01 08:00", "none"},
        {"once a minute after", Entry(OCCURS_ONCE, "2010-03-01 08:01"), "2010-03-01 08:00",
         "2010-03-01 08:01"},
        {"next 24h past", Entry(OCCURS_NEXT24H, "2010-03-01 07:59"), "2010-03-01 08:00", "none"},
        {"unknown kind", Entry(16, "2010-03-02 08:00"), "2010-03-01 08:00", "none"},
    });
}

// Only the time of day of the entry's dateTime counts here; its date in 2000 has no influence. For
// Monday and Wednesday at 08:00 asked on Wednesday 3 March at 09:00, that day's time is past, so
// the answer is Monday the 8th. A mask without any of the seven day bits, 0 or 0x80, has no next
// moment.
TEST(Occurrence, Weekly) {
    // 2010-03-03 is a Wednesday.
    CheckTable({
        {"Mon+Wed after Wed's time", Weekly("2000-01-01 08:00", kMon | kWed), "2010-03-03 09:00",
         "2010-03-08 08:00"},
        {"Mon+Wed before Wed's time", Weekly("2000-01-01 08:00", kMon | kWed), "2010-03-03 07:59",
         "2010-03-03 08:00"},
        {"Sunday only after its time", Weekly("2000-01-01 10:00", kSun), "2010-03-07 10:30",
         "2010-03-14 10:00"},
        {"no day set", Weekly("2000-01-01 10:00", 0), "2010-03-07 10:30", "none"},
        {"only high bits", Weekly("2000-01-01 10:00", 0x80), "2010-03-07 10:30", "none"},
        // Exactly at R on the only day: a week later, not nothing.
        {"at R exactly", Weekly("2000-01-01 10:00", kSun), "2010-03-07 10:00", "2010-03-14 10:00"},
        {"every day over a year end", Weekly("2000-01-01 06:15", 0x7F), "2010-12-31 07:00",
         "2011-01-01 06:15"},
        {"seconds kept", Weekly("2000-01-01 06:15:42.125", kWed), "2010-03-03 06:15:42.124",
         "2010-03-03 06:15:42.125"},
    });
}

// Zero and negative days count back from the month's last day: the day is last + n. In February
// 2008 that makes -1 the 28th (29 - 1), and in April -3 is the 27th (30 - 3). A positive day the
// month lacks skips the month instead of being clamped, so 31 asked in mid-April waits for 31 May.
TEST(Occurrence, MonthlyByDay) {
    CheckTable({
        {"31 skips April", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 31), "2010-04-15 08:00",
         "2010-05-31 08:00"},
        {"last day of February", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 0, kFeb),
         "2009-03-01 00:00", "2010-02-28 08:00"},
        {"day before last, leap year", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, -1, kFeb),
         "2008-01-10 00:00", "2008-02-28 08:00"},
        {"31 December ahead", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 31, kDec),
         "2010-11-20 00:00", "2010-12-31 08:00"},
        {"31 December past", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 31, kDec),
         "2010-12-31 09:00", "2011-12-31 08:00"},
        {"-3 of a 30-day month", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, -3, 0x008),
         "2010-01-01 00:00", "2010-04-27 08:00"},
        {"no month set", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 1, 0), "2010-01-01 00:00",
         "none"},
    });
}

// After the rule come n, the month mask, the week index and the weekday mask. The index counts
// from 0, so 1 is the second such weekday, and 4 or more means the last. For workdays and weekend
// days n counts from 1, -1 is the last and 0 reads as the first: June 2013 begins on a Saturday,
// so its first workday is the 3rd.
TEST(Occurrence, MonthlyByWeekdayAndOrdinals) {
    // March 2010 begins on a Monday; May 2010 ends on Monday the 31st; October 2010 has 21
    // workdays; a 23rd workday exists only in 31-day months beginning Monday to Wednesday.
    CheckTable({
        {"second Monday", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKDAY, 1, kMar, 1, 1),
         "2010-02-15 00:00", "2010-03-08 08:00"},
        {"last Monday, 29 days on", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKDAY, 1, kMar, 4, 1),
         "2010-02-15 00:00", "2010-03-29 08:00"},
        {"index 7 reads as last", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKDAY, 1, kMar, 7, 1),
         "2010-02-15 00:00", "2010-03-29 08:00"},
        {"weekday 0 is Sunday", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKDAY, 1, kMar, 0, 0),
         "2010-02-15 00:00", "2010-03-07 08:00"},
        {"last workday of May 2010", Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, -1, 0x010),
         "2010-05-01 00:00", "2010-05-31 08:00"},
        {"last workday, month ends Sunday 30th",
         Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, -1, 0x020), "2013-06-01 00:00",
         "2013-06-28 08:00"},
        {"first workday from n = 0", Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, 0, 0x020),
         "2013-06-01 00:00", "2013-06-03 08:00"},
        {"23rd workday", Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, 23), "2010-01-01 00:00",
         "2010-03-31 08:00"},
        {"10th weekend day", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKENDS, 10),
         "2010-01-01 00:00", "2010-01-31 08:00"},
        {"last weekend day", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKENDS, -1, kMar),
         "2010-01-01 00:00", "2010-03-28 08:00"},
    });
}

// Where a search limited to the current window answered wrongly or not at all, the true next
// moment is answered; a rule that can never fire answers nothing.
TEST(Occurrence, MonthlyAndYearlyAnswerTheTrueNextMoment) {
    // These rows need a search that goes on for years but still ends. 29 February asked in 2097
    // must pass 2100, which is no leap year, and reach 2104. Day -28 of February is day 0 in a
    // 28-day month, hence none, and day 1 in a leap year. A 28-day February has exactly 20
    // workdays, so the 21st needs a leap year whose 29th is a workday, as in 2012.
    CheckTable({
        // The weekday rule is evaluated afresh for the next year's March.
        {"first Monday of March, past",
         Monthly("2000-01-01 08:00", MONTHLY_BYWEEKDAY, 1, kMar, 0, 1), "2010-03-01 09:00",
         "2011-03-07 08:00"},
        {"last day of February, past", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 0, kFeb),
         "2011-02-28 09:00", "2012-02-29 08:00"},
        {"day 29 in February only", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 29, kFeb),
         "2009-01-01 00:00", "2012-02-29 08:00"},
        {"day 29 of February from 2097", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 29, kFeb),
         "2097-01-01 00:00", "2104-02-29 08:00"},
        {"30 February never", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 30, kFeb),
         "2009-01-01 00:00", "none"},
        {"-28 of February needs a leap year", Monthly("2000-01-01 08:00", MONTHLY_BYDAY, -28, kFeb),
         "2009-01-01 00:00", "2012-02-01 08:00"},
        {"24th workday never", Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, 24),
         "2010-01-01 00:00", "none"},
        {"11th weekend day never", Monthly("2000-01-01 08:00", MONTHLY_BYWEEKENDS, 11),
         "2010-01-01 00:00", "none"},
        {"21st workday of February", Monthly("2000-01-01 08:00", MONTHLY_BYWORKDAYS, 21, kFeb),
         "2010-01-01 00:00", "2012-02-29 08:00"},
        {"yearly 29 Feb from 2009", Entry(OCCURS_YEARLY, "2008-02-29 07:00"), "2009-06-01 00:00",
         "2012-02-29 07:00"},
        {"yearly 29 Feb from 2011", Entry(OCCURS_YEARLY, "2008-02-29 07:00"), "2011-06-01 00:00",
         "2012-02-29 07:00"},
        {"yearly, this year's is past", Entry(OCCURS_YEARLY, "1999-07-04 07:00"),
         "2010-07-04 07:00", "2011-07-04 07:00"},
        {"yearly, later this year", Entry(OCCURS_YEARLY, "1999-07-04 07:00"), "2010-07-03 23:00",
         "2010-07-04 07:00"},
    });
}

// An unknown monthly rule keeps the asked-about day, so it fires daily in its months.
TEST(Occurrence, UnknownMonthlyRuleFiresEveryDayOfItsMonths) {
    // Rule 9 matches no known rule, and the day argument 1 is ignored: asked on 15 March, the
    // entry fires on the 15th or 16th. When the search moves on to another chosen month it starts
    // at that month's first day, so 31 March after 09:00 leads to 1 January.
    CheckTable({
        {"same day later", Monthly("2000-01-01 09:00", 9, 1, kMar), "2010-03-15 08:00",
         "2010-03-15 09:00"},
        {"next day", Monthly("2000-01-01 09:00", 9, 1, kMar), "2010-03-15 10:00",
         "2010-03-16 09:00"},
        {"into the next chosen month", Monthly("2000-01-01 09:00", 9, 1, kMar | kJan),
         "2010-03-31 10:00", "2011-01-01 09:00"},
    });
}

TEST(Occurrence, FiresAtMatchesToTheMillisecond) {
    EngineItem weekly = Weekly("2000-01-01 08:00", kWed);
    EXPECT_TRUE(FiresAt(weekly, At("2010-03-03 08:00")));
    EXPECT_FALSE(FiresAt(weekly, At("2010-03-03 08:00:00.001")));
    // One tick is 100 nanoseconds, so even a moment late by less than a millisecond does not
    // match.
    EXPECT_FALSE(FiresAt(weekly, Later(At("2010-03-03 08:00"), Ticks(1))));
    EXPECT_FALSE(FiresAt(weekly, At("2010-03-04 08:00")));
    EngineItem once = Entry(OCCURS_ONCE, "2010-03-03 08:00");
    EXPECT_TRUE(FiresAt(once, At("2010-03-03 08:00")));
    // A week later has the same weekday and time, but a one-time entry is bound to its full date.
    EXPECT_FALSE(FiresAt(once, At("2010-03-10 08:00")));
    EngineItem monthly = Monthly("2000-01-01 08:00", MONTHLY_BYDAY, 0, kFeb);
    EXPECT_TRUE(FiresAt(monthly, At("2012-02-29 08:00")));
    EXPECT_FALSE(FiresAt(monthly, At("2012-02-28 08:00")));
    // 31 March is also the last day of its month, but the mask holds only February.
    EXPECT_FALSE(FiresAt(monthly, At("2012-03-31 08:00")));
    EngineItem yearly = Entry(OCCURS_YEARLY, "1999-07-04 07:00");
    EXPECT_TRUE(FiresAt(yearly, At("2030-07-04 07:00")));
    EXPECT_FALSE(FiresAt(yearly, At("2030-07-05 07:00")));
    // An unknown kind does not fire even at its own moment, which agrees with NextOccurrence
    // giving it none.
    EXPECT_FALSE(FiresAt(Entry(16, "2010-03-03 08:00"), At("2010-03-03 08:00")));
}

// Random rules: the answer fires, is after R, and nothing fires in between (checked minute
// by minute over the days between, at the entry's own time of day).
TEST(Occurrence, NextIsTheEarliestFiringMoment) {
    std::mt19937 random(handset::testing::FaultSeedOr("next occurrence", 7));
    for (int i = 0; i < 3000; ++i) {
        // The draws include rules that cannot fire, such as an empty month mask. Days run from -4
        // to 30; the cast comes before the subtraction so that it is done in signed arithmetic.
        EngineItem e = Monthly("2000-01-01 08:30", static_cast<uint16_t>(random() % 4),
                               static_cast<int32_t>(random() % 35) - 4, random() % 0x1000,
                               static_cast<int32_t>(random() % 6), 1u << (random() % 7));
        // Rounds divisible by 3 become weekly and those divisible by 7 yearly; the second test
        // wins for multiples of 21. The yearly date is 29 February, the one that is missing in
        // most years.
        if (i % 3 == 0) e.kind = OCCURS_WEEKLY, e.daysOfWeek = random() % 0x80;
        if (i % 7 == 0) e.kind = OCCURS_YEARLY, e.dateTime = At("2008-02-29 08:30");
        // R falls up to 2999 days after the start of 2010 and less than 0.1 second past midnight
        // (under 1,000,000 ticks), so that day's 08:30 is still ahead.
        FILETIME r =
            Later(At("2010-01-01 00:00"), Days(random() % 3000) + Ticks(random() % 1000000));
        FILETIME next = NextOccurrence(e, r);
        // No answer is accepted unchecked here; the tables cover the rules that must give none.
        if (next == NoOccurrence) continue;
        ASSERT_GT(next, r);
        ASSERT_TRUE(FiresAt(e, next));
        // An entry fires at one time of day, so one probe per day is enough. The loop stops before
        // the day of the answer, whose own probe would fire.
        for (int64_t day = DayNumberOfMoment(r); day < DayNumberOfMoment(next); ++day) {
            FILETIME between = MomentAt(day, TimeOfDayToMillisecond(e.dateTime));
            if (between > r) {
                ASSERT_FALSE(FiresAt(e, between)) << i;
            }
        }
    }
}

TEST(Occurrence, MonthlyDayRulesOnCalendarRecords) {
    SYSTEMTIME march2010{};
    // The helpers need just the year and month; the day stays 0.
    march2010.year = 2010, march2010.month = 3;
    EXPECT_EQ(DayByWeekday(march2010, 1, 1), 8);
    EXPECT_EQ(DayByWeekday(march2010, 4, 1), 29);
    // Index 3 is the fourth Sunday: 7, 14, 21, 28.
    EXPECT_EQ(DayByWeekday(march2010, 3, 64), 28);
    EXPECT_EQ(DayByWorkOrWeekendDay(march2010, MONTHLY_BYWORKDAYS, 23), 31);
    // 0 means the month has no such day, which a caller must not take for a date.
    EXPECT_EQ(DayByWorkOrWeekendDay(march2010, MONTHLY_BYWORKDAYS, 24), 0);
    EXPECT_EQ(DayByWorkOrWeekendDay(march2010, MONTHLY_BYWEEKENDS, 1), 6);
    // -5 gives the first weekend day, the 6th, and not the fifth from the end, which would be the
    // 14th.
    EXPECT_EQ(DayByWorkOrWeekendDay(march2010, MONTHLY_BYWEEKENDS, -5), 6);
    EXPECT_EQ(DayByWorkOrWeekendDay(march2010, MONTHLY_BYWEEKENDS, -1), 28);
    SYSTEMTIME noMonth{};
    noMonth.year = 2010;
    // Month 0 is no month, so the answer is again 0 and not a day worked out from a bad record.
    EXPECT_EQ(DayByWeekday(noMonth, 0, 1), 0);
}

// Outdated means a one-time or next-24-hours entry whose moment lies strictly before now. Being
// switched off changes nothing, an entry due exactly now is not outdated yet, and repeating kinds
// stay valid however old their date is.
TEST(Occurrence, OnlyPastOneTimeEntriesAreOutdated) {
    FILETIME now = At("2010-03-03 08:00:30");
    EngineItem pastOff = Entry(OCCURS_ONCE, "2010-03-03 08:00");
    pastOff.enabled = 0;
    EXPECT_TRUE(IsOutdatedAt(pastOff, now));
    EXPECT_TRUE(IsOutdatedAt(Entry(OCCURS_NEXT24H, "2009-03-03 08:00"), now));
    EXPECT_FALSE(IsOutdatedAt(Entry(OCCURS_ONCE, "2010-03-03 08:00:30"), now));
    EXPECT_FALSE(IsOutdatedAt(Weekly("1990-03-03 08:00", kWed), now));
    // The overload that takes a clock must give the same verdicts with the moment it reads from
    // the clock.
    const handset::testing::ManualClock clock(now);
    EXPECT_TRUE(IsOutdated(pastOff, clock));
    EXPECT_FALSE(IsOutdated(Entry(OCCURS_YEARLY, "1990-03-03 08:00"), clock));
}

}  // namespace
}  // namespace belltide
