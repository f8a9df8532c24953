// handset clock: show, set and zone, and the time-change event they raise.
#include <gtest/gtest.h>

#include "handset/cli_util.h"
#include "handset/tests/cli_harness.h"
#include "platform/notify/notify.h"

namespace handset::testing {
namespace {

// "YYYY-MM-DD HH:MM:SS.mmm (UTC+HH:MM)\n" split into the moment and the zone.
bool SplitShown(const std::string& text, std::string* moment, std::string* zone) {
    if (text.size() != 36 || text.compare(23, 5, " (UTC") != 0 || text.substr(34) != ")\n") {
        return false;
    }
    *moment = text.substr(0, 23);
    *zone = text.substr(28, 6);
    int32_t ignored = 0;
    return IsMomentText(*moment) && cli::ParseZone(*zone, &ignored);
}

// The local time the clock shows now, and its zone.
std::pair<std::string, std::string> Shown(const InstalledHandset& phone) {
    RunResult shown = phone.Run({"clock"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::string moment, zone;
    if (!SplitShown(shown.out, &moment, &zone)) {
        ADD_FAILURE() << "clock shows '" << shown.out << "'";
        return {};
    }
    return {moment, zone};
}

TEST(HandsetClock, SetMovesLocalTimeAndZoneMovesItWith) {
    InstalledHandset phone;
    RunResult set = phone.Run({"clock", "set", "2030-06-03 08:59:58.250"});
    ASSERT_EQ(set.status, 0) << set.err;
    std::string setMoment, setZone;
    EXPECT_TRUE(SplitShown(set.out, &setMoment, &setZone)) << set.out;
    auto [now, zone] = Shown(phone);
    EXPECT_GE(now, "2030-06-03 08:59:58.250");
    EXPECT_LT(now, "2030-06-03 09:00:58.250");
    EXPECT_EQ(zone, "+00:00");

    ASSERT_EQ(phone.Run({"clock", "zone", "-05:30"}).status, 0);
    auto [moved, newZone] = Shown(phone);
    EXPECT_GE(moved, "2030-06-03 03:29:58.250");
    EXPECT_LT(moved, "2030-06-03 03:30:58.250");
    EXPECT_EQ(newZone, "-05:30");

    // Date and time as two words are one moment too.
    ASSERT_EQ(phone.Run({"clock", "set", "2031-01-01", "00:00:00"}).status, 0);
    EXPECT_EQ(Shown(phone).first.substr(0, 16), "2031-01-01 00:00");
    EXPECT_EQ(Shown(phone).second, "-05:30") << "set keeps the zone";

    // Minutes alone are what people type: the seconds are 0.
    RunResult minutes = phone.Run({"clock", "set", "2031-01-01 00:07"});
    ASSERT_EQ(minutes.status, 0) << minutes.err;
    EXPECT_EQ(minutes.out.substr(0, 18), "2031-01-01 00:07:0") << minutes.out;
    ASSERT_EQ(phone.Run({"clock", "set", "2031-01-01", "00:00"}).status, 0);

    RunResult json = phone.Run({"clock", "show", "--json"});
    const Json clock = ParseJson(json.out);
    EXPECT_EQ(clock["now"].text().substr(0, 15), "2031-01-01T00:0") << json.out;
    EXPECT_EQ(clock["now"].text().substr(23), "-05:30") << json.out;
    EXPECT_EQ(clock["utc_offset"].text(), "-05:30");
    EXPECT_TRUE(clock["zone_name"].IsNull());
    EXPECT_FALSE(clock["zone_missing"].boolean());
    EXPECT_FALSE(clock["dst"].boolean());
    // The clock was set years ahead of the host's: the handset runs that far ahead of it.
    EXPECT_GT(clock["ahead_of_host_ms"].integer(), int64_t{86'400'000}) << json.out;
}

TEST(HandsetClock, RefusedChangesLeaveTheClockAlone) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:00:00"}).status, 0);
    for (const char* bad : {"2030-02-29 10:00:00", "2030-06-03 24:00:00", "1600-12-31 10:00:00"}) {
        EXPECT_EQ(phone.Run({"clock", "set", bad}).status, 2) << bad;
    }
    EXPECT_EQ(phone.Run({"clock", "zone", "+14:30"}).status, 2);
    RunResult refused = phone.Run({"clock", "set", "09:00 tomorrow"});
    EXPECT_NE(refused.err.find("\"YYYY-MM-DD HH:MM\", \"YYYY-MM-DD HH:MM:SS\", "
                               "\"YYYY-MM-DD HH:MM:SS.mmm\""),
              std::string::npos)
        << "the refusal names every accepted form: " << refused.err;
    EXPECT_EQ(Shown(phone).first.substr(0, 13), "2030-06-03 08");
    EXPECT_EQ(Shown(phone).second, "+00:00");
}

TEST(HandsetClock, ANamedZoneKeepsItsDaylightSavingRules) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"clock", "zone", "Europe/Berlin"}).status, 0);
    ASSERT_EQ(phone.Run({"clock", "set", "2027-03-28 01:59:00"}).status, 0);
    RunResult winter = phone.Run({"clock", "show"});
    EXPECT_NE(winter.out.find(" (Europe/Berlin, UTC+01:00, standard time)"), std::string::npos)
        << winter.out;
    // A moment inside the spring-forward gap sets the clock to the transition, and says so.
    RunResult gap = phone.Run({"clock", "set", "2027-03-28 02:30:00"});
    ASSERT_EQ(gap.status, 0) << gap.err;
    EXPECT_EQ(gap.err,
              "handset clock: 2027-03-28 02:30:00 does not exist in Europe/Berlin (the clocks "
              "go forward there); the clock is set to 2027-03-28 03:00:00.000, the end of the "
              "gap\n");
    const Json summer = ParseJson(phone.Run({"clock", "show", "--json"}).out);
    EXPECT_EQ(summer["now"].text().substr(0, 16), "2027-03-28T03:00");
    EXPECT_EQ(summer["now"].text().substr(23), "+02:00");
    EXPECT_EQ(summer["utc_offset"].text(), "+02:00");
    EXPECT_EQ(summer["zone_name"].text(), "Europe/Berlin");
    EXPECT_TRUE(summer["dst"].boolean());
    // Another zone keeps UTC: 01:00 UTC is 21:00 the evening before in New York.
    ASSERT_EQ(phone.Run({"clock", "zone", "America/New_York"}).status, 0);
    EXPECT_NE(phone.Run({"clock"}).out.find("2027-03-27 21:00"), std::string::npos);
    ASSERT_EQ(phone.Run({"clock", "zone", "Europe/Berlin"}).status, 0);
    // The hour the clocks go back comes twice: the first run, said.
    RunResult twice = phone.Run({"clock", "set", "2027-10-31 02:30"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_NE(twice.err.find("2027-10-31 02:30 comes twice in Europe/Berlin"), std::string::npos)
        << twice.err;
    EXPECT_NE(twice.out.find("UTC+02:00, daylight-saving time"), std::string::npos) << twice.out;
    // An ordinary moment says nothing more.
    RunResult plain = phone.Run({"clock", "set", "2027-10-31 03:30"});
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find("UTC+01:00, standard time"), std::string::npos) << plain.out;
}

TEST(HandsetClock, UnknownZonesAreRefusedAndAVanishedOneRunsOnUtc) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"clock", "zone", "Europe/Berlin"}).status, 0);
    const std::string before = ReadFile(phone.Host(".handset/clock"));
    for (const char* bad :
         {"Mars/Olympus_Mons", "/etc/localtime", "../../etc/localtime", "Europe/Berlin\n"}) {
        RunResult refused = phone.Run({"clock", "zone", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("no time zone the tz database knows"), std::string::npos)
            << refused.err;
    }
    // An offset out of range is named as the offset it is, with the value repeated.
    for (const char* bad : {"+25:00", "-14:30", "+1:2"}) {
        RunResult refused = phone.Run({"clock", "zone", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find(std::string("'") + bad + "' is no UTC offset"),
                  std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(ReadFile(phone.Host(".handset/clock")), before) << "the clock is unchanged";
    TempFolder other;
    RunResult created = RunHandset({"create", "--zone", "Mars/Base", other.path() + "/p"});
    EXPECT_EQ(created.status, 2) << created.err;
    EXPECT_FALSE(Exists(other.path() + "/p/.handset")) << "refused before anything was made";

    // A database without the zone: the clock runs on UTC and says so.
    TempFolder emptyDatabase;
    RunResult shown =
        RunHandset({"--root", phone.root(), "clock", "show"}, {{"TZDIR", emptyDatabase.path()}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("(UTC+00:00; the zone 'Europe/Berlin' is not in the time-zone "
                             "database, so the clock runs on UTC)"),
              std::string::npos)
        << shown.out;
    // A clock file naming a zone that no longer exists, likewise.
    std::ofstream(phone.Host(".handset/clock")) << "offset 0\nzone 60\nname Gone/Away\n";
    RunResult json = phone.Run({"clock", "show", "--json"});
    EXPECT_EQ(json.status, 0);
    const Json gone = ParseJson(json.out);
    EXPECT_EQ(gone["utc_offset"].text(), "+00:00") << json.out;
    EXPECT_EQ(gone["zone_name"].text(), "Gone/Away") << json.out;
    EXPECT_TRUE(gone["zone_missing"].boolean()) << json.out;
    ASSERT_EQ(phone.Run({"clock", "zone", "Asia/Kolkata"}).status, 0) << "and can be set anew";
    EXPECT_NE(phone.Run({"clock"}).out.find("(Asia/Kolkata, UTC+05:30, standard time)"),
              std::string::npos);
}

// Links planted in the state folder, at the clock file and at the name its temporary file once
// had, lead to files outside the handset: a change replaces the clock file and writes nothing
// through either link.
TEST(HandsetClock, ChangesWriteNothingThroughLinksPlantedBesideTheClockFile) {
    InstalledHandset phone;
    TempFolder outside;
    const std::string sentinel = "outside, not to be touched\n";
    for (const char* name : {"clock", "clock.new"}) {
        std::string target = outside.path() + "/" + name;
        std::ofstream(target) << sentinel;
        std::filesystem::remove(phone.Host(std::string(".handset/") + name));
        std::filesystem::create_symlink(target, phone.Host(std::string(".handset/") + name));
    }
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:00:00"}).status, 0);
    ASSERT_EQ(phone.Run({"clock", "zone", "+02:00"}).status, 0);
    EXPECT_EQ(ReadFile(outside.path() + "/clock"), sentinel);
    EXPECT_EQ(ReadFile(outside.path() + "/clock.new"), sentinel);
    EXPECT_FALSE(std::filesystem::is_symlink(phone.Host(".handset/clock")));
    EXPECT_EQ(Shown(phone).first.substr(0, 13), "2030-06-03 10");
}

TEST(HandsetClock, SetAndZoneRaiseTheTimeChangeEvent) {
    InstalledHandset phone;
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    NotificationTrigger trigger;
    trigger.type = kTriggerEvent;
    trigger.event = kEventTimeChange;
    trigger.application = "\\Windows\\autoprof.exe";
    trigger.arguments = "-s After the change";
    ASSERT_NE(SetNotification(0, &trigger, nullptr), 0u);

    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:00:00"}).status, 0);
    EXPECT_TRUE(BecomesActive(phone, "After the change"));

    ASSERT_EQ(phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s Normal"}).status, 0);
    ASSERT_EQ(phone.Run({"clock", "zone", "+01:00"}).status, 0);
    EXPECT_TRUE(BecomesActive(phone, "After the change"));

    // "show" changes nothing, so it raises nothing.
    ASSERT_EQ(phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s Normal"}).status, 0);
    ASSERT_EQ(phone.Run({"clock", "show"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(phone.Run({"profile"}).out, "Normal\n");
    unsetenv("HANDSET_ROOT");
}

}  // namespace
}  // namespace handset::testing
