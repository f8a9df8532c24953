// Calendar helpers: the platform-backed ones and the pure arithmetic the rules run on.
#include "common/time_values.h"

#include <gtest/gtest.h>

#include "common/tests/test_support.h"

namespace belltide {
namespace {

using testing::At;

// The record comes out of a conversion from a moment, so its day of week is filled in and it can
// be compared whole with what AddSeconds produces.
SYSTEMTIME Calendar(const char* when) {
    SYSTEMTIME calendar{};
    EXPECT_TRUE(handset::FileTimeToSystemTime(At(when), &calendar));
    return calendar;
}

TEST(TimeValues, DaysInMonthFollowsTheGregorianLeapRules) {
    // 1900 and 2100 divide by 100 but not by 400, so their February has 28 days, while 2000 has
    // 29. The rows expecting 0 are the years just outside the calendar (1600, 30828) and the
    // months 0 and 13.
    struct Case {
        int year, month, days;
    } cases[] = {{2008, 2, 29},  {2009, 2, 28}, {1900, 2, 28}, {2000, 2, 29},   {2100, 2, 28},
                 {2009, 12, 31}, {2009, 4, 30}, {2009, 1, 31}, {30827, 12, 31}, {1601, 1, 31},
                 {1600, 12, 0},  {30828, 1, 0}, {2009, 0, 0},  {2009, 13, 0}};
    for (const Case& c : cases) {
        SYSTEMTIME record{};
        record.year = static_cast<uint16_t>(c.year);
        record.month = 7;
        record.day = 31;  // the record's own day plays no part
        record.hour = 13;
        EXPECT_EQ(DaysInMonth(c.month, record), c.days) << c.year << "-" << c.month;
    }
    SYSTEMTIME last{};
    last.year = 30827;
    EXPECT_EQ(DaysInMonth(12, last), 31);
}

TEST(TimeValues, AddSecondsCrossesMonthsAndLeapDays) {
    // 31 January 2010 is a Sunday, so one day of 86400 seconds must change the month and the day
    // of week together.
    SYSTEMTIME t = Calendar("2010-01-31 23:30");
    ASSERT_TRUE(AddSeconds(&t, 86400));
    EXPECT_EQ(t, Calendar("2010-02-01 23:30"));
    EXPECT_EQ(t.dayOfWeek, kMonday);

    t = Calendar("2008-03-01 00:00");
    ASSERT_TRUE(AddSeconds(&t, -86400));
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);

    // The day of week starts as 0, Sunday, though 5 March 2010 is a Friday. Adding 0 seconds still
    // makes the round trip through a moment, and that corrects it.
    SYSTEMTIME unnormalised{};
    unnormalised.year = 2010, unnormalised.month = 3, unnormalised.day = 5;
    ASSERT_TRUE(AddSeconds(&unnormalised, 0));
    EXPECT_EQ(unnormalised.dayOfWeek, kFriday);

    // Day 0 is no real date, so the first conversion refuses it and the record must stay as it
    // was, hour included.
    SYSTEMTIME dayZero{};
    dayZero.year = 2010, dayZero.month = 3, dayZero.day = 0, dayZero.hour = 7;
    SYSTEMTIME before = dayZero;
    EXPECT_FALSE(AddSeconds(&dayZero, 60));
    EXPECT_EQ(dayZero, before);

    // This moment is tick 0. One second less wraps the unsigned count to a huge value, which the
    // conversion back to a calendar record must refuse.
    SYSTEMTIME first = Calendar("1601-01-01 00:00");
    EXPECT_FALSE(AddSeconds(&first, -1));
}

TEST(TimeValues, WeekdayOfBitNamesOneDayOrSunday) {
    const std::pair<uint32_t, uint16_t> cases[] = {
        {1, kMonday},    {2, kTuesday}, {4, kWednesday}, {8, kThursday}, {16, kFriday},
        {32, kSaturday}, {64, kSunday}, {0, kSunday},    {3, kSunday},   {128, kSunday}};
    for (auto [bit, day] : cases) EXPECT_EQ(WeekdayOfBit(bit), day) << bit;
}

TEST(TimeValues, NoOccurrenceSitsBetweenEveryMomentAndAnEmptySlot) {
    EXPECT_LT(LastMoment(), NoOccurrence);
    EXPECT_LT(At("9999-12-31 23:59:59.999"), NoOccurrence);
    EXPECT_LT(NoOccurrence, kEmptySlot);
    // The comparison has to be unsigned: read as signed, kEmptySlot would be -1 and sort before
    // NoOccurrence.
    EXPECT_EQ(handset::CompareFileTime(NoOccurrence, kEmptySlot), -1);
    EXPECT_EQ(NoOccurrence.ticks & 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(NoOccurrence.ticks >> 32, 0x7FFFFFFFu);
}

TEST(TimeValues, MomentPartsAreExact) {
    FILETIME t = At("2010-03-05 08:59:58.250");
    EXPECT_EQ(StartOfDay(t), At("2010-03-05 00:00"));
    EXPECT_EQ(Later(StartOfDay(t), TimeOfDayToMillisecond(t)), t);
    // 9999 ticks of 100 ns are 0.9999 ms. The moment sits on a whole millisecond, so the addition
    // is cut off and the time of day stays the same.
    EXPECT_EQ(TimeOfDayToMillisecond(Later(t, Ticks(9999))), TimeOfDayToMillisecond(t));
    EXPECT_EQ(Later(t, Weeks(1)), At("2010-03-12 08:59:58.250"));
    EXPECT_EQ(Later(t, Days(26)), At("2010-03-31 08:59:58.250"));
    // 8:59:58.250 is 32398 seconds and 250 ms, that is 32398250 ms.
    EXPECT_EQ(TimeOfDayToMillisecond(t).count(), ((8 * 60 + 59) * 60 + 58) * 1000 + 250);
    EXPECT_EQ(handset::FormatMoment(LastMoment()), "30827-12-31 23:59:59.999");
    EXPECT_EQ(CivilFromDays(DayNumberOfMoment(LastMoment())).year, 30827);
}

}  // namespace
}  // namespace belltide
