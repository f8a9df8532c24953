/*
 * Checks conversions between UTC and local time, the search for transitions and the handling of
 * zone names, against fixed moments in 2027. Small helpers turn text into a FILETIME, convert it
 * and format the result, so expectations can be compared as readable text with milliseconds. The
 * expected values follow the published zone rules, so they rely on the zone database of the
 * machine that runs them.
 */
#include "platform/kernel/timezone.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/clock.h"

namespace handset {
namespace {

// Reports a bad text and carries on: the ASSERT macros return without a value, so they cannot be
// used in a helper that returns one.
FILETIME At(const char* text) {
    FILETIME moment;
    EXPECT_TRUE(ParseMoment(text, &moment)) << text;
    return moment;
}

std::string LocalOf(const ZoneRef& zone, const char* utc, ZoneFacts* facts = nullptr) {
    FILETIME local;
    EXPECT_TRUE(ZoneUtcToLocal(zone, At(utc), &local, facts));
    return FormatMoment(local);
}

std::string UtcOf(const ZoneRef& zone, const char* local) {
    FILETIME utc;
    EXPECT_TRUE(ZoneLocalToUtc(zone, At(local), &utc));
    return FormatMoment(utc);
}

// One hour ahead of UTC in winter and two in summer; in 2027 it changes at 01:00 UTC on 28 March
// and on 31 October.
const ZoneRef kBerlin{"Europe/Berlin", 0};

TEST(TimeZone, NamesAreLookedUpOnlyWhenWellFormed) {
    for (const char* name : {"Europe/Berlin", "America/New_York", "Etc/GMT+5", "UTC"}) {
        EXPECT_TRUE(IsZoneNameWellFormed(name)) << name;
        EXPECT_TRUE(ZoneKnown(name)) << name;
    }
    // Host paths and odd names never reach the database reader.
    for (const char* name :
         {"", "/etc/passwd", "../../etc/passwd", "Europe/../../etc/passwd", "Europe//Berlin",
          "file:/etc/passwd", "Europe/Berlin\n", "./UTC", "Europe/Berlin/"}) {
        EXPECT_FALSE(IsZoneNameWellFormed(name)) << name;
        EXPECT_FALSE(ZoneKnown(name)) << name;
    }
    // A name of the usual area and city form is still unknown if the database has no such zone.
    EXPECT_FALSE(ZoneKnown("Mars/Olympus_Mons"));
}

TEST(TimeZone, LocalTimeFollowsTheZonesRules) {
    struct Case {
        const char* zone;
        const char* utc;
        const char* local;
        // The whole distance from UTC, daylight saving included: 330 turns 12:00 into 17:30, and
        // Berlin in July has 120, not 60.
        int offsetMinutes;
        bool dst;
    } cases[] = {
        {"Europe/Berlin", "2027-01-15 12:00:00", "2027-01-15 13:00:00.000", 60, false},
        {"Europe/Berlin", "2027-07-15 12:00:00", "2027-07-15 14:00:00.000", 120, true},
        {"America/New_York", "2027-07-15 12:00:00", "2027-07-15 08:00:00.000", -240, true},
        {"Asia/Kolkata", "2027-07-15 12:00:00", "2027-07-15 17:30:00.000", 330, false},
        // Lord Howe moves by half an hour.
        {"Australia/Lord_Howe", "2027-01-15 12:00:00", "2027-01-15 23:00:00.000", 660, true},
        {"Australia/Lord_Howe", "2027-07-15 12:00:00", "2027-07-15 22:30:00.000", 630, false},
    };
    for (const Case& c : cases) {
        ZoneFacts facts;
        EXPECT_EQ(LocalOf(ZoneRef{c.zone, 0}, c.utc, &facts), c.local) << c.zone << " " << c.utc;
        EXPECT_EQ(facts.offsetMinutes, c.offsetMinutes) << c.zone << " " << c.utc;
        EXPECT_EQ(facts.dst, c.dst) << c.zone << " " << c.utc;
    }
}

// The spring-forward gap maps to the transition; the repeated hour to its first run.
TEST(TimeZone, ImpossibleAndDoubleLocalMomentsHaveOneAnswerEach) {
    struct Case {
        const char* local;
        const char* utc;
    } cases[] = {
        {"2027-03-28 01:59:59", "2027-03-28 00:59:59.000"},
        {"2027-03-28 02:00:00", "2027-03-28 01:00:00.000"},  // in the gap: the transition
        {"2027-03-28 02:30:00", "2027-03-28 01:00:00.000"},
        {"2027-03-28 03:00:00", "2027-03-28 01:00:00.000"},
        {"2027-10-31 01:59:59", "2027-10-30 23:59:59.000"},
        {"2027-10-31 02:30:00", "2027-10-31 00:30:00.000"},  // repeated: the first run
        {"2027-10-31 03:00:00", "2027-10-31 02:00:00.000"},
    };
    // In March the clock jumps from 02:00 to 03:00 at 01:00 UTC, so 02:00, 02:30 and 03:00 share
    // that answer. In October 02:30 happens at 00:30 and again at 01:30 UTC, and the earlier one
    // is expected.
    for (const Case& c : cases) EXPECT_EQ(UtcOf(kBerlin, c.local), c.utc) << c.local;
}

TEST(TimeZone, TransitionsAreFoundOnBothSides) {
    FILETIME next, last;
    ASSERT_TRUE(ZoneNextTransition(kBerlin, At("2027-01-01 00:00:00"), &next));
    EXPECT_EQ(FormatMoment(next), "2027-03-28 01:00:00.000");
    // Feeding the March answer back in must step on to October; if the start itself counted, a
    // loop over transitions would stand still.
    ASSERT_TRUE(ZoneNextTransition(kBerlin, next, &next));  // strictly after
    EXPECT_EQ(FormatMoment(next), "2027-10-31 01:00:00.000");
    ASSERT_TRUE(ZoneLastTransition(kBerlin, At("2027-10-31 01:00:00"), &last));  // at counts
    EXPECT_EQ(FormatMoment(last), "2027-10-31 01:00:00.000");
    // One second before the October change, the latest transition is still the one in March.
    ASSERT_TRUE(ZoneLastTransition(kBerlin, At("2027-10-31 00:59:59"), &last));
    EXPECT_EQ(FormatMoment(last), "2027-03-28 01:00:00.000");
    // Fixed offsets and zones without daylight saving have none.
    EXPECT_FALSE(ZoneNextTransition(ZoneRef{"", 120}, At("2027-01-01 00:00:00"), &next));
    EXPECT_FALSE(ZoneNextTransition(ZoneRef{"Asia/Kolkata", 0}, At("2027-01-01 00:00:00"), &next));
}

// During the second run a plain conversion would fall back to 02:10, although the clock has
// already shown times up to 03:00. The answer stays at the last millisecond of the first run
// instead, until local time passes the repeated hour.
TEST(TimeZone, TheRepeatedHoursSecondRunCountsAsReachedAlready) {
    // 02:10 CET (the second run) is 01:10 UTC; the first run ended at 03:00 CEST.
    EXPECT_EQ(FormatMoment(ZoneLocalReached(kBerlin, At("2027-10-31 01:10:00"))),
              "2027-10-31 02:59:59.999");
    EXPECT_EQ(FormatMoment(ZoneLocalReached(kBerlin, At("2027-10-31 00:10:00"))),
              "2027-10-31 02:10:00.000");  // the first run itself
    EXPECT_EQ(FormatMoment(ZoneLocalReached(kBerlin, At("2027-10-31 02:00:00"))),
              "2027-10-31 03:00:00.000");  // past the repeated hour
    // A fixed offset of 60 minutes repeats no hour, so this is the plain sum.
    EXPECT_EQ(FormatMoment(ZoneLocalReached(ZoneRef{"", 60}, At("2027-10-31 01:10:00"))),
              "2027-10-31 02:10:00.000");
}

TEST(TimeZone, AZoneTheDatabaseLacksAnswersAsUtc) {
    FILETIME local;
    EXPECT_FALSE(
        ZoneUtcToLocal(ZoneRef{"Mars/Olympus_Mons", 0}, At("2027-01-01 12:00:00"), &local));
    // The call reports failure but still fills in the result, with the UTC moment unchanged.
    EXPECT_EQ(FormatMoment(local), "2027-01-01 12:00:00.000");
}

}  // namespace
}  // namespace handset
