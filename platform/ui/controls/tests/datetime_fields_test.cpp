/*
 * Checks how DateTimeFields turns a picture string such as "M/d/yyyy" into shown text and editable
 * fields, without any window. Each test sets a picture, looks a field up by kind through FieldOf,
 * and passes its index with a SYSTEMTIME to ApplyDigits or Step, which change that value in place.
 * The two ways of editing treat an impossible date differently: typed digits that would make one
 * are refused and leave the value alone, while stepping the month shortens the day to fit.
 */
#include "platform/ui/controls/datetime_fields.h"

#include <gtest/gtest.h>

namespace handset {
namespace {

SYSTEMTIME Date(int y, int m, int d, int h = 0, int min = 0) {
    SYSTEMTIME t;
    t.year = uint16_t(y), t.month = uint16_t(m), t.day = uint16_t(d);
    t.hour = uint16_t(h), t.minute = uint16_t(min);
    return t;
}

// Gives the index of the first field of that kind, the form ApplyDigits and Step expect, or -1 if
// the picture has none. The tests ask for kinds their picture contains.
int FieldOf(const DateTimeFields& f, PictureFieldKind kind) {
    for (size_t i = 0; i < f.Fields().size(); ++i)
        if (f.Fields()[i].kind == kind) return int(i);
    return -1;
}

// Twelve-hour pictures have no hour 0, so 00:05 shows as 12:05 AM and 13:05 as 1:05 PM.
TEST(DateTimeFields, FormatsPicturesWithSpansAndQuotedLiterals) {
    struct Case {
        const char* picture;
        SYSTEMTIME value;
        const char* shown;
    } cases[] = {
        {"M/d/yyyy", Date(2024, 4, 7), "4/7/2024"},
        {"dd.MM.yy", Date(2024, 4, 7), "07.04.24"},
        {"h:mm tt", Date(2024, 4, 7, 0, 5), "12:05 AM"},
        {"h:mm tt", Date(2024, 4, 7, 13, 5), "1:05 PM"},
        {"HH:mm", Date(2024, 4, 7, 9, 30), "09:30"},
        {"dddd, MMM d", Date(2024, 4, 7), "Sunday, Apr 7"},
        {"'Day' d", Date(2024, 4, 7), "Day 7"},
    };
    for (const Case& c : cases) {
        DateTimeFields f;
        f.SetPicture(c.picture);
        std::vector<FieldSpan> spans;
        EXPECT_EQ(f.Format(c.value, &spans), c.shown) << c.picture;
        // This has to be an ASSERT: with no spans, the back() below would read from an empty
        // vector.
        ASSERT_EQ(spans.size(), f.Fields().size());
        // Holds because each picture in the table ends in a field, not in literal text.
        EXPECT_EQ(spans.back().end, std::string(c.shown).size());
    }
    DateTimeFields f;
    f.SetPicture("dddd, MMM d");
    // The day name is shown but not edited.
    EXPECT_EQ(f.EditableFields().size(), 2u);
}

TEST(DateTimeFields, TypedDayThatTheMonthLacksIsRefused) {
    DateTimeFields f;
    f.SetPicture("M/d/yyyy");
    int day = FieldOf(f, PictureFieldKind::Day);
    SYSTEMTIME v = Date(2025, 4, 30);
    bool complete = false;
    EXPECT_TRUE(f.ApplyDigits(day, "3", &v, &complete));
    EXPECT_FALSE(complete);  // 30 or 31 may follow
    EXPECT_EQ(v.day, 3);
    // The string is the whole entry so far, not the newest digit: "31" follows "3". A refusal
    // leaves the day that the earlier digits set.
    EXPECT_FALSE(f.ApplyDigits(day, "31", &v, &complete));
    EXPECT_EQ(v.day, 3);
    EXPECT_TRUE(IsValidSystemTime(v));
    EXPECT_TRUE(f.ApplyDigits(day, "30", &v, &complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(v.day, 30);

    // A month change that would land on 31 April is refused too.
    int month = FieldOf(f, PictureFieldKind::Month);
    SYSTEMTIME march = Date(2025, 3, 31);
    EXPECT_FALSE(f.ApplyDigits(month, "4", &march, &complete));
    EXPECT_EQ(march.month, 3);
    // 29 February only in a leap year; the year applies once all four digits are in.
    int year = FieldOf(f, PictureFieldKind::Year);
    SYSTEMTIME leap = Date(2024, 2, 29);
    // Accepted as the start of a year, but the value keeps 2024 until a fourth digit comes.
    EXPECT_TRUE(f.ApplyDigits(year, "202", &leap, &complete));
    EXPECT_EQ(leap.year, 2024);
    // 2025 has no 29 February, so the complete year is refused; 2028 is a leap year and passes.
    EXPECT_FALSE(f.ApplyDigits(year, "2025", &leap, &complete));
    EXPECT_TRUE(f.ApplyDigits(year, "2028", &leap, &complete));
    EXPECT_EQ(leap.year, 2028);
}

TEST(DateTimeFields, StepsWrapAndCapTheDay) {
    DateTimeFields f;
    f.SetPicture("M/d/yyyy h:mm tt");
    SYSTEMTIME v = Date(2025, 4, 30, 23, 59);
    EXPECT_TRUE(f.Step(FieldOf(f, PictureFieldKind::Day), +1, &v));
    EXPECT_EQ(v.day, 1);  // April has 30 days
    v = Date(2025, 1, 31);
    EXPECT_TRUE(f.Step(FieldOf(f, PictureFieldKind::Month), +1, &v));
    EXPECT_EQ(v.month, 2);
    EXPECT_EQ(v.day, 28);
    // Two back from February passes January and wraps to December.
    EXPECT_TRUE(f.Step(FieldOf(f, PictureFieldKind::Month), -2, &v));
    EXPECT_EQ(v.month, 12);
    v = Date(2025, 1, 1, 23, 59);
    EXPECT_TRUE(f.Step(FieldOf(f, PictureFieldKind::Minute), +1, &v));
    EXPECT_EQ(v.minute, 0);
    EXPECT_EQ(v.hour, 23);  // fields wrap alone, without carrying
    // Stepping AM/PM moves the hour by twelve, here from 23 to 11.
    EXPECT_TRUE(f.Step(FieldOf(f, PictureFieldKind::AmPm), +1, &v));
    EXPECT_EQ(v.hour, 11);
}

TEST(DateTimeFields, HourDigitsOfTwelveHourPictureKeepTheHalfOfDay) {
    DateTimeFields f;
    f.SetPicture("h:mm tt");
    int hour = FieldOf(f, PictureFieldKind::Hour12);
    SYSTEMTIME v = Date(2025, 1, 1, 15, 0);
    bool complete = false;
    // The value is in the afternoon, so 12 means noon, hour 12, and the 9 typed next becomes 9 +
    // 12 = 21.
    EXPECT_TRUE(f.ApplyDigits(hour, "12", &v, &complete));
    EXPECT_EQ(v.hour, 12);
    EXPECT_TRUE(f.ApplyDigits(hour, "9", &v, &complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(v.hour, 21);
    EXPECT_FALSE(f.ApplyDigits(hour, "13", &v, &complete));
    EXPECT_EQ(v.hour, 21);
}

}  // namespace
}  // namespace handset
