// The calendar: leap rules, month lengths, day numbers and the records it refuses.
#include "platform/kernel/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "platform/kernel/clock.h"
#include "platform/kernel/tests/civil_record.h"
#include "testing/fault_random.h"

namespace handset {
namespace {

using testing::Civil;

// Checks the calendar arithmetic against several independent yardsticks: tables of known dates, a
// walk that steps one day at a time, and the standard library's chrono calendar. The functions
// convert between a civil date and a day number that is 0 on 1 January 1601, and most checks run
// both ways so that an error in one direction cannot hide. The last test turns to whole SYSTEMTIME
// records, judging date and time of day apart and then together.
bool SameDate(const CivilDate& a, const CivilDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The day after `date`, by the month lengths alone.
CivilDate NextDate(const CivilDate& date) {
    // With 2000-02-28, 28 is less than 29 and the day becomes 29; from there the test fails and
    // the month moves on to 1 March.
    if (date.day < DaysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
    if (date.month < 12) return {date.year, date.month + 1, 1};
    return {date.year + 1, 1, 1};
}

TEST(Calendar, LeapYearsFollowTheGregorianRules) {
    const struct {
        int year;
        bool leap;
    } cases[] = {{1600, true}, {1601, false}, {1700, false}, {1800, false}, {1900, false},
                 {1996, true}, {2000, true},  {2001, false}, {2012, true},  {2100, false},
                 {2400, true}, {9999, false}, {30800, true}, {30827, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
        // The same leap rule seen through the day numbers: the gap between two New Year's Days is
        // the year's length. For 1600 and 30827 one end lies outside the supported years, and the
        // count must still hold there.
        EXPECT_EQ(DaysFromCivil(c.year + 1, 1, 1) - DaysFromCivil(c.year, 1, 1), c.leap ? 366 : 365)
            << c.year;
    }
}

TEST(Calendar, MonthLengthsMatchTheDayNumbers) {
    const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // One leap year and one common year, so both lengths of February are met.
    for (int year : {2000, 2009}) {
        for (int month = 1; month <= 12; ++month) {
            const int expected = month == 2 && year == 2000 ? 29 : common[month - 1];
            EXPECT_EQ(DaysInMonth(year, month), expected) << year << "-" << month;
            // December is measured to 1 January of the next year, so month 13 is never passed on.
            const int64_t next =
                month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
            EXPECT_EQ(next - DaysFromCivil(year, month, 1), expected) << year << "-" << month;
        }
    }
    // A month that does not exist has length 0, so no day from 1 up can fit in it.
    for (int month : {-1, 0, 13, 100}) EXPECT_EQ(DaysInMonth(2009, month), 0) << month;
}

TEST(Calendar, KnownDayNumbersAndWeekdays) {
    // Weekdays count from Sunday as 0. Day 0 is a Monday, so the weekday is (day + 1) mod 7:
    // 134774 leaves 3, giving 4. Negative days need a remainder that is not negative: -307 leaves
    // 1, giving 2.
    const struct {
        CivilDate date;
        int64_t dayNumber;
        uint16_t dayOfWeek;
    } cases[] = {
        {{1600, 2, 29}, -307, 2},        // before the range, still counted: a Tuesday
        {{1600, 12, 31}, -1, 0},         // a Sunday
        {{1601, 1, 1}, 0, 1},            // a Monday
        {{1970, 1, 1}, 134774, 4},       // a Thursday
        {{2000, 2, 29}, 145790, 2},      // a Tuesday
        {{2400, 2, 29}, 291887, 2},      // a Tuesday
        {{9999, 12, 31}, 3067670, 5},    // a Friday
        {{30827, 12, 31}, 10674941, 5},  // a Friday, the last day of the range
    };
    for (const auto& c : cases) {
        const CivilDate& d = c.date;
        EXPECT_EQ(DaysFromCivil(d.year, d.month, d.day), c.dayNumber) << d.year;
        EXPECT_TRUE(SameDate(CivilFromDays(c.dayNumber), d)) << c.dayNumber;
        EXPECT_EQ(DayOfWeek(c.dayNumber), c.dayOfWeek) << d.year;
    }
}

// Each day of the supported range, and one day either side, is the day after the one before
// by the month lengths, a weekday later, and round-trips through its day number.
TEST(Calendar, EveryDayOfTheRangeFollowsTheDayBefore) {
    // Day -1, the last day of 1600; the walk ends on 1 January 30828.
    const int64_t first = DaysFromCivil(kMinYear, 1, 1) - 1;
    const int64_t last = DaysFromCivil(kMaxYear, 12, 31) + 1;
    CivilDate previous = CivilFromDays(first);
    // The loop proves only that each day follows the one before, so the starting date has to be
    // pinned first.
    ASSERT_TRUE(SameDate(previous, {kMinYear - 1, 12, 31}));
    for (int64_t day = first + 1; day <= last; ++day) {
        const CivilDate date = CivilFromDays(day);
        // One plain condition covers the more than ten million days, and FAIL leaves the test at
        // the first bad one instead of reporting every day after it.
        if (!SameDate(date, NextDate(previous)) ||
            DaysFromCivil(date.year, date.month, date.day) != day ||
            DayOfWeek(day) != (DayOfWeek(day - 1) + 1) % 7) {
            FAIL() << "day " << day << ": " << date.year << "-" << date.month << "-" << date.day;
        }
        previous = date;
    }
    EXPECT_TRUE(SameDate(previous, {kMaxYear + 1, 1, 1}));
}

// The day arithmetic and the record conversion agree with the standard library's calendar
// across the whole range.
TEST(Calendar, DayNumbersAgreeWithTheStandardCalendar) {
    namespace chrono = std::chrono;
    const chrono::sys_days dayZero = chrono::year{1601} / chrono::January / 1;
    std::mt19937_64 random(testing::FaultSeedOr("calendar days", 20240601));
    const int64_t lastDay = DaysFromCivil(kMaxYear, 12, 31);
    for (int i = 0; i < 20000; ++i) {
        // The remainder by lastDay + 1 gives 0 to lastDay, both included.
        int64_t day = static_cast<int64_t>(random() % static_cast<uint64_t>(lastDay + 1));
        // Rounds 0 to 399 take days 0 to 399, and rounds 400 to 799 count back from the last day.
        if (i < 800) day = (i < 400) ? i : lastDay - (i - 400);  // both ends exactly
        const chrono::sys_days standardDay = dayZero + chrono::days{day};
        const chrono::year_month_day standard{standardDay};
        const int year = static_cast<int>(standard.year());
        const int month = static_cast<int>(static_cast<unsigned>(standard.month()));
        const int dayOfMonth = static_cast<int>(static_cast<unsigned>(standard.day()));
        // The C encoding also has Sunday as 0, so it compares directly with DayOfWeek.
        const auto weekday = static_cast<uint16_t>(chrono::weekday{standardDay}.c_encoding());
        CivilDate civil = CivilFromDays(day);
        ASSERT_EQ(civil.year, year) << day;
        ASSERT_EQ(civil.month, month) << day;
        ASSERT_EQ(civil.day, dayOfMonth) << day;
        ASSERT_EQ(DayOfWeek(day), weekday) << day;
        ASSERT_EQ(DaysFromCivil(year, month, dayOfMonth), day);
        SYSTEMTIME calendar{};
        // Midnight of the last day, 10674941 times 864000000000 ticks, is still below 2^63, the
        // point from which FileTimeToSystemTime refuses.
        const uint64_t ticks = static_cast<uint64_t>(day) * kTicksPerDay;
        ASSERT_TRUE(FileTimeToSystemTime(FILETIME{ticks}, &calendar));
        ASSERT_EQ(calendar.year, year) << day;
        ASSERT_EQ(calendar.month, month) << day;
        ASSERT_EQ(calendar.day, dayOfMonth) << day;
        ASSERT_EQ(calendar.dayOfWeek, weekday) << day;
    }
}

TEST(Calendar, RefusesImpossibleRecords) {
    // Separate verdicts show which half refuses a record; the last case fails in both, so neither
    // answer may depend on the other.
    const struct {
        SYSTEMTIME record;
        bool dateValid, timeValid;
    } cases[] = {
        {Civil(1601, 1, 1), true, true},
        {Civil(30827, 12, 31, 23, 59, 59, 999), true, true},
        {Civil(2000, 2, 29), true, true},
        {Civil(2400, 2, 29, 12), true, true},
        {Civil(2009, 4, 31), false, true},
        {Civil(2009, 2, 29), false, true},
        {Civil(1900, 2, 29), false, true},
        {Civil(2100, 2, 29), false, true},
        {Civil(2009, 1, 0), false, true},
        {Civil(2009, 1, 32), false, true},
        {Civil(2009, 0, 1), false, true},
        {Civil(2009, 13, 1), false, true},
        {Civil(1600, 12, 31), false, true},
        {Civil(30828, 1, 1), false, true},
        {Civil(0, 1, 1), false, true},
        {Civil(2009, 1, 1, 24), true, false},
        {Civil(2009, 1, 1, 0, 60), true, false},
        {Civil(2009, 1, 1, 0, 0, 60), true, false},
        {Civil(2009, 1, 1, 0, 0, 0, 1000), true, false},
        {Civil(2009, 4, 31, 25), false, false},
    };
    for (const auto& c : cases) {
        const SYSTEMTIME& t = c.record;
        EXPECT_EQ(IsValidDate(t), c.dateValid) << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(IsValidTimeOfDay(t), c.timeValid) << t.hour << ":" << t.minute << ":" << t.second;
        EXPECT_EQ(IsValidSystemTime(t), c.dateValid && c.timeValid) << t.year << "-" << t.month;
    }
    // This day is a Monday, weekday 1, so 9 is not merely wrong but outside 0 to 6.
    SYSTEMTIME anyWeekday = Civil(2009, 1, 5);
    anyWeekday.dayOfWeek = 9;  // the stored weekday plays no part
    EXPECT_TRUE(IsValidSystemTime(anyWeekday));
}

}  // namespace
}  // namespace handset
