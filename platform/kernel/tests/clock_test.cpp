#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "platform/kernel/calendar.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/tests/civil_record.h"
#include "testing/fault_random.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::Civil;

TEST(Clock, KnownMomentsAndWeekdays) {
    struct Case {
        SYSTEMTIME civil;
        uint64_t ticks;
        int dayOfWeek;
    } cases[] = {
        {Civil(1601, 1, 1), 0, 1},                      // a Monday
        {Civil(1970, 1, 1), 116444736000000000ULL, 4},  // a Thursday
        {Civil(2000, 2, 29, 12, 30, 15, 250), 125963010152500000ULL, 2},
        {Civil(2009, 1, 5, 9), 128756196000000000ULL, 1},
        {Civil(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ULL, 5},
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(c.civil, &ft)) << c.civil.year;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(ft, &back));
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.civil.year;
        SYSTEMTIME expected = c.civil;
        expected.dayOfWeek = back.dayOfWeek;
        EXPECT_EQ(back, expected);
        EXPECT_EQ(ft.ticks, c.ticks) << c.civil.year;
    }
}

TEST(Clock, RefusesImpossibleDatesAndFields) {
    const SYSTEMTIME refused[] = {
        Civil(2009, 4, 31),       Civil(2009, 2, 29),          Civil(1900, 2, 29),
        Civil(2009, 1, 0),        Civil(2009, 0, 1),           Civil(2009, 13, 1),
        Civil(1600, 12, 31),      Civil(30828, 1, 1),          Civil(2009, 1, 1, 24),
        Civil(2009, 1, 1, 0, 60), Civil(2009, 1, 1, 0, 0, 60), Civil(2009, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& t : refused) {
        FILETIME ft{123};
        EXPECT_FALSE(SystemTimeToFileTime(t, &ft)) << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(ft.ticks, 123u) << "untouched";
    }
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(Civil(2000, 2, 29), &ft));
    EXPECT_TRUE(SystemTimeToFileTime(Civil(2008, 2, 29), &ft));
    SYSTEMTIME t;
    EXPECT_TRUE(FileTimeToSystemTime(FILETIME{0x7FFFFFFFFFFFFFFFULL}, &t));
    EXPECT_EQ(t.year, 30828);
    EXPECT_FALSE(FileTimeToSystemTime(FILETIME{0x8000000000000000ULL}, &t));
}

TEST(Clock, RoundTripsRandomMoments) {
    std::mt19937_64 rng(handset::testing::FaultSeedOr("clock round trips", 7));
    std::uniform_int_distribution<uint64_t> ticks(0, 0x7FFF35F4F06C7FFFULL);
    for (int i = 0; i < 200000; ++i) {
        FILETIME ft{ticks(rng) / kTicksPerMillisecond * kTicksPerMillisecond};
        SYSTEMTIME t;
        ASSERT_TRUE(FileTimeToSystemTime(ft, &t));
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(t, &back));
        ASSERT_EQ(back.ticks, ft.ticks);
        // Consecutive days advance the weekday by one.
        SYSTEMTIME next;
        if (ft.ticks + kTicksPerDay <= 0x7FFFFFFFFFFFFFFFULL) {
            ASSERT_TRUE(FileTimeToSystemTime(FILETIME{ft.ticks + kTicksPerDay}, &next));
            ASSERT_EQ(next.dayOfWeek, (t.dayOfWeek + 1) % 7);
        }
    }
}

TEST(Clock, LocalClockFollowsTheHandsetSettings) {
    testing::TempHandset phone;
    FILETIME target;
    ASSERT_TRUE(ParseMoment("2010-03-05 08:59:58.000", &target));
    ASSERT_TRUE(SetLocalClock(target));
    FILETIME now = GetLocalFileTime();
    EXPECT_GE(now.ticks, target.ticks);
    EXPECT_LT(now.ticks, target.ticks + 5 * kTicksPerSecond);
    ClockSettings settings;
    ASSERT_TRUE(ReadClockSettings(&settings));
    int32_t zone = settings.zoneMinutes;
    ASSERT_TRUE(SetClockZone(zone + 60));
    FILETIME moved = GetLocalFileTime();
    EXPECT_GE(moved.ticks, target.ticks + 60 * kTicksPerMinute);
    EXPECT_LT(moved.ticks, target.ticks + 60 * kTicksPerMinute + 5 * kTicksPerSecond);
    EXPECT_FALSE(SetClockZone(15 * 60));

    // The clock object the parts read by default shows the same settings.
    const FILETIME shown = HandsetWallClock().LocalNow();
    EXPECT_GE(shown.ticks, moved.ticks);
    EXPECT_LT(shown.ticks, target.ticks + 60 * kTicksPerMinute + 5 * kTicksPerSecond);
}

// The settings are kept between calls, yet each change of the file shows at the next call:
// rewritten in place at once (same size, same coarse file times) or after a pause, replaced
// by a new file, removed, or the handset changed for another.
TEST(Clock, SettingsFollowEveryChangeOfTheClockFile) {
    testing::TempHandset phone;
    const std::string path = phone.state("clock");
    auto inPlace = [&](const char* text) { std::ofstream(path) << text; };
    auto replaced = [&](const char* text) {
        std::ofstream(path + ".new") << text;
        std::filesystem::rename(path + ".new", path);
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        int32_t zone;  // what the settings then say; 0 with `found` false for no file
        bool found;
    };
    const Change changes[] = {
        {"first file", [&] { inPlace("offset 0\nzone 60\n"); }, 60, true},
        {"in place at once", [&] { inPlace("offset 0\nzone 30\n"); }, 30, true},
        {"read when settled", [&] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); },
         30, true},
        {"in place after a pause",
         [&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(120));
             inPlace("offset 0\nzone 45\n");
         },
         45, true},
        {"replaced at once", [&] { replaced("offset 0\nzone 15\n"); }, 15, true},
        {"removed", [&] { std::filesystem::remove(path); }, 0, false},
        {"written again", [&] { replaced("offset 0\nzone -90\n"); }, -90, true},
    };
    for (const Change& change : changes) {
        change.make();
        ClockSettings settings;
        EXPECT_EQ(ReadClockSettings(&settings), change.found) << change.what;
        if (change.found) {
            EXPECT_EQ(settings.zoneMinutes, change.zone) << change.what;
        }
        EXPECT_EQ(ReadClockSettings(&settings), change.found) << change.what;
        if (change.found) {
            EXPECT_EQ(settings.zoneMinutes, change.zone) << change.what;
        }
    }

    testing::TempHandset other;
    std::ofstream(other.state("clock")) << "offset 0\nzone 60\n";
    ClockSettings settings;
    ASSERT_TRUE(ReadClockSettings(&settings));
    EXPECT_EQ(settings.zoneMinutes, 60) << "another handset's clock";
}

TEST(Clock, FormatsAndParsesMoments) {
    FILETIME ft;
    ASSERT_TRUE(ParseMoment("2026-12-18 10:05:07.089", &ft));
    EXPECT_EQ(FormatMoment(ft), "2026-12-18 10:05:07.089");
    ASSERT_TRUE(ParseMoment("2026-12-18 10:05:07", &ft));
    EXPECT_EQ(FormatMoment(ft), "2026-12-18 10:05:07.000");
    for (const char* bad : {"2026-02-30 10:00:00", "2026-12-18", "2026-12-18 10:05:07.08",
                            "2026-12-18 10:05:07 x", "garbage", ""}) {
        EXPECT_FALSE(ParseMoment(bad, &ft)) << bad;
    }
}

// The host's UTC now, counted as the handset counts (from 1601).
int64_t HostNow() {
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           std::chrono::duration_cast<Ticks>(std::chrono::days(kUnixEpochDay)).count();
}

// The handset's UTC read between two host readings.
struct Reading {
    int64_t hostBefore, utc, hostAfter;
};
Reading Read() {
    Reading r;
    r.hostBefore = HostNow();
    r.utc = static_cast<int64_t>(GetUtcFileTime().ticks);
    r.hostAfter = HostNow();
    return r;
}

// Between two readings a clock at `rate` moves by rate times the host's time, as far as the
// host readings around them can tell.
void ExpectPace(const Reading& a, const Reading& b, int64_t rate) {
    EXPECT_GE(b.utc - a.utc, rate * (b.hostBefore - a.hostAfter));
    EXPECT_LE(b.utc - a.utc, rate * (b.hostAfter - a.hostBefore));
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST(ClockRate, RunsAtItsRateFromTheTimeItShowedAndKeepsItThroughSetAndZone) {
    testing::TempHandset phone;
    FILETIME start;
    ASSERT_TRUE(ParseMoment("2026-12-18 08:00:00.000", &start));
    ASSERT_TRUE(SetLocalClock(start));
    const Reading before = Read();
    ASSERT_TRUE(SetClockRate(1000));
    const Reading after = Read();
    // No jump: it goes on from where it stood, at 1 until the change and at 1000 after it.
    EXPECT_GE(after.utc - before.utc, after.hostBefore - before.hostAfter);
    EXPECT_LE(after.utc - before.utc, 1000 * (after.hostAfter - before.hostBefore));
    Pause();
    ExpectPace(after, Read(), 1000);
    EXPECT_EQ(HandsetWallClock().Rate(), 1000u);

    ASSERT_TRUE(SetLocalClock(start));
    const Reading set = Read();
    EXPECT_GE(set.utc, static_cast<int64_t>(start.ticks));
    Pause();
    ExpectPace(set, Read(), 1000);
    ASSERT_TRUE(SetClockZoneName("Europe/Berlin"));
    const Reading zoned = Read();
    Pause();
    ExpectPace(zoned, Read(), 1000);

    // Back at the host's pace the file says nothing of rates, as before there were any.
    ASSERT_TRUE(SetClockRate(1));
    const Reading slow = Read();
    Pause();
    ExpectPace(slow, Read(), 1);
    std::ifstream in(phone.state("clock"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("rate"), std::string::npos) << text;
    EXPECT_EQ(text.find("anchor"), std::string::npos) << text;
}

TEST(ClockRate, RatesNoWriterMakesAreTheHostsPaceAndTheCalendarsEndIsKept) {
    testing::TempHandset phone;
    EXPECT_FALSE(SetClockRate(0));
    EXPECT_FALSE(SetClockRate(kMaxClockRate + 1));
    for (const char* rate : {"0", "100001", "-5", "3x"}) {
        std::ofstream(phone.state("clock")) << "offset 0\nzone 0\nrate " << rate << "\nanchor 0\n";
        ClockSettings settings;
        ASSERT_TRUE(ReadClockSettings(&settings));
        EXPECT_EQ(settings.rate, 1u) << rate;
    }
    // Run at the fastest rate for 200 days of the host: far past the calendar, held at its end.
    const int64_t longAgo =
        HostNow() - std::chrono::duration_cast<Ticks>(std::chrono::days(200)).count();
    std::ofstream(phone.state("clock.new"))
        << "offset 0\nzone 0\nrate 100000\nanchor " << longAgo << "\n";
    std::filesystem::rename(phone.state("clock.new"), phone.state("clock"));
    EXPECT_EQ(GetUtcFileTime().ticks, 0x7FFFFFFFFFFFFFFFull);
}

TEST(ClockHold, AFastClockStopsAtItsHoldUntilTheHoldMoves) {
    testing::TempHandset phone;
    FILETIME start;
    ASSERT_TRUE(ParseMoment("2026-12-18 08:00:00.000", &start));
    ASSERT_TRUE(SetLocalClock(start));
    // At the host's pace nothing holds it.
    ASSERT_TRUE(SetClockHold(FILETIME{GetUtcFileTime().ticks + kTicksPerSecond}));
    ClockSettings settings;
    ASSERT_TRUE(ReadClockSettings(&settings));
    EXPECT_EQ(settings.holdUtcTicks, 0);

    ASSERT_TRUE(SetClockRate(100000));
    const FILETIME hold{GetUtcFileTime().ticks + 60 * kTicksPerSecond};  // 0.6 ms away
    ASSERT_TRUE(SetClockHold(hold));
    Pause();
    EXPECT_EQ(GetUtcFileTime().ticks, hold.ticks) << "it stands at the hold";
    Pause();
    EXPECT_EQ(GetUtcFileTime().ticks, hold.ticks);
    ASSERT_TRUE(SetClockHold(hold));  // where it stands: it stays
    EXPECT_EQ(GetUtcFileTime().ticks, hold.ticks);

    // Moved on, it goes on from the hold at its rate.
    const FILETIME next{hold.ticks + 30 * 86400 * kTicksPerSecond};  // 26 host seconds on
    ASSERT_TRUE(SetClockHold(next));
    const Reading moved = Read();
    EXPECT_GE(moved.utc, static_cast<int64_t>(hold.ticks));
    Pause();
    const Reading later = Read();
    ExpectPace(moved, later, 100000);
    // One it has passed holds nothing; a clock set or a new rate lets go of the hold.
    ASSERT_TRUE(SetClockHold(FILETIME{static_cast<uint64_t>(later.utc) - 1}));
    ASSERT_TRUE(ReadClockSettings(&settings));
    EXPECT_EQ(settings.holdUtcTicks, 0);
    ASSERT_TRUE(SetClockHold(FILETIME{static_cast<uint64_t>(later.utc) + 600 * kTicksPerSecond}));
    ASSERT_TRUE(SetLocalClock(start));
    ASSERT_TRUE(ReadClockSettings(&settings));
    EXPECT_EQ(settings.holdUtcTicks, 0);
}

// A holder that never lets go (a service killed at the held moment) stops the clock for the
// limit, then it goes on from the hold.
TEST(ClockHold, AHoldLastsItsLimitAtMost) {
    testing::TempHandset phone;
    const int64_t second = static_cast<int64_t>(kTicksPerSecond);
    const int64_t anchor = HostNow() - 20 * second;
    // At rate 100 from 20 host seconds ago it reached its hold 100 s ahead after one of them.
    const int64_t hold = 1'000'000 * second;
    std::ofstream(phone.state("clock.new"))
        << "offset " << hold - 100 * second - anchor << "\nzone 0\nrate 100\nanchor " << anchor
        << "\nhold " << hold << "\n";
    std::filesystem::rename(phone.state("clock.new"), phone.state("clock"));
    const int64_t limit = std::chrono::duration_cast<Ticks>(kClockHoldLimit).count();
    const Reading r = Read();
    const int64_t reached = anchor + second;
    EXPECT_GE(r.utc, hold + 100 * (r.hostBefore - reached - limit));
    EXPECT_LE(r.utc, hold + 100 * (r.hostAfter - reached - limit));
}

// A change owed its time-change event is named by a stamp of its own: a later rate or hold,
// which keep the time shown, keep the debt (the service still finds it unraised), a quiet
// change of the time clears it, and every announced change gets a stamp none had before.
TEST(ClockAnnounce, ARateOrHoldKeepsTheDebtOfTheChangeBeforeIt) {
    testing::TempHandset phone;
    FILETIME start;
    ASSERT_TRUE(ParseMoment("2026-12-18 08:00:00.000", &start));
    const auto stamp = [] {
        ClockSettings settings;
        return ReadClockSettings(&settings) ? settings.announcedUtcTicks : int64_t{-1};
    };
    ASSERT_TRUE(SetLocalClock(start));
    EXPECT_EQ(stamp(), 0);
    ASSERT_TRUE(SetClockZone(60, ClockChange::Announced));
    const int64_t first = stamp();
    EXPECT_GT(first, 0);
    ASSERT_TRUE(SetClockRate(100000));
    ASSERT_TRUE(SetClockHold(FILETIME{GetUtcFileTime().ticks + 600 * kTicksPerSecond}));
    EXPECT_EQ(stamp(), first);
    // Held, the clock shows one moment to every change; the stamps still differ.
    ASSERT_TRUE(SetClockZone(120, ClockChange::Announced));
    const int64_t second = stamp();
    ASSERT_TRUE(SetClockZone(60, ClockChange::Announced));
    EXPECT_GT(second, first);
    EXPECT_GT(stamp(), second);
    ASSERT_TRUE(SetLocalClock(start, ClockChange::Quiet));
    EXPECT_EQ(stamp(), 0);
}

}  // namespace
}  // namespace handset
