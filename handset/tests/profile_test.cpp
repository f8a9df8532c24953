// The profile utility and "handset profile": names arrive exactly as sent, nothing else runs,
// and the history keeps every switch in order with its moment.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/shell/profile_switch.h"

namespace handset::testing {
namespace {

using Switches = std::vector<std::pair<std::string, std::string>>;

// The history of "profile --history --json": each switch's local time and profile. Every
// moment carries the zone's offset, here UTC's.
Switches History(const std::string& json) {
    Switches history;
    const Json shown = ParseJson(json);
    for (const Json& entry : shown["history"].items()) {
        EXPECT_EQ(entry["at"].text().substr(23), "+00:00") << json;
        history.emplace_back(LocalPart(entry["at"]), entry["profile"].text());
    }
    return history;
}

TEST(HandsetProfileUtility, HostileNamesArriveUnchangedAndRunNothing) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:59:58"}).status, 0);
    std::string p1 = phone.Host("pwned1"), p2 = phone.Host("pwned2"), p3 = phone.Host("pwned3");
    const std::string byStart = "It's \"Quiet\" ; touch " + p1 + " $(touch " + p2 + ") `touch " +
                                p3 + "` | cat && exit 1\n; touch " + p1 + "  ";
    const std::string direct = " two  spaces\tand\na line \\n break '\"'";

    // Through the handset's process start, as the switcher does it...
    RunResult started = phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s " + byStart});
    ASSERT_EQ(started.status, 0) << started.err;
    // ...and by running the device file with its one start argument.
    RunResult ran = RunProgram(phone.Host("Windows/autoprof.exe"), {"-s " + direct},
                               {{"HANDSET_ROOT", phone.root()}});
    ASSERT_EQ(ran.status, 0) << ran.err;

    for (const std::string& path : {p1, p2, p3}) EXPECT_FALSE(Exists(path)) << path;
    RunResult shown = phone.Run({"profile", "--history", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(ParseJson(shown.out)["active"].text(), direct);
    const Switches history = History(shown.out);
    ASSERT_EQ(history.size(), 2u) << shown.out;
    const std::string at[] = {history[0].first, history[1].first};
    EXPECT_EQ(history, (Switches{{at[0], byStart}, {at[1], direct}}));
    EXPECT_GE(at[0], "2030-06-03 08:59:58.000");
    EXPECT_LE(at[0], at[1]);
    EXPECT_LT(at[1], "2030-06-03 09:01:00.000");

    // Text output escapes tabs, line breaks and backslashes: one switch a line.
    const std::string directShown = " two  spaces\\tand\\na line \\\\n break '\"'";
    RunResult text = phone.Run({"profile", "--history"});
    std::string byStartShown = byStart;
    byStartShown.replace(byStartShown.find('\n'), 1, "\\n");
    EXPECT_EQ(text.out, directShown + "\n" + at[0] + "  " + byStartShown + "\n" + at[1] + "  " +
                            directShown + "\n");
}

TEST(HandsetProfileUtility, RefusesAnythingButDashS) {
    InstalledHandset phone;
    const char* lines[] = {"", "-s", "-s ", "-x Normal", "-sNormal", "/s Normal", "Normal"};
    for (const char* line : lines) {
        RunResult result = RunProgram(phone.Host("Windows/autoprof.exe"), {line},
                                      {{"HANDSET_ROOT", phone.root()}});
        EXPECT_NE(result.status, 0) << "'" << line << "'";
        EXPECT_FALSE(result.err.empty()) << "'" << line << "'";
    }
    RunResult none =
        RunProgram(phone.Host("Windows/autoprof.exe"), {}, {{"HANDSET_ROOT", phone.root()}});
    EXPECT_NE(none.status, 0);
    const Json shown = ParseJson(phone.Run({"profile", "--history", "--json"}).out);
    EXPECT_EQ(shown["active"].text(), "Normal");
    EXPECT_TRUE(shown["history"].IsArray());
    EXPECT_EQ(shown["history"].size(), 0u);
}

// A switcher that catches up a moment whose time had come hands it on; when the clock is set
// back under the moment before the utility runs, the moment is still to come: switching now
// would switch early and then once more when the clock comes to it. A switch not caught up
// (a switcher started early, which applies at once) is applied whatever the clock says.
TEST(HandsetProfileUtility, ACaughtUpSwitchWhoseMomentIsStillToComeIsNotApplied) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:59:58"}).status, 0);
    const std::string scope = "\\Program Files\\Belltide\\";
    auto switchAt = [&](const char* moment, const char* profile) {
        FILETIME t{};
        EXPECT_TRUE(ParseMoment(moment, &t)) << moment;
        const std::string key = FormatProfileSwitchKey({t.ticks, 0, 1, scope});
        return RunProgram(phone.Host("Windows/autoprof.exe"), {std::string("-s ") + profile},
                          {{"HANDSET_ROOT", phone.root()},
                           {kProfileSwitchVariable, key},
                           {kProfileSwitchCaughtUpVariable, "1"}});
    };
    const RunResult early = switchAt("2030-06-03 09:00:00", "Meeting");
    EXPECT_EQ(early.status, 0) << early.err;
    EXPECT_NE(early.err.find("not applied"), std::string::npos) << early.err;
    Json shown = ParseJson(phone.Run({"profile", "--history", "--json"}).out);
    EXPECT_EQ(shown["active"].text(), "Normal");
    EXPECT_EQ(shown["history"].size(), 0u);
    const RunResult profiles = phone.Run({"registry", "HKCU\\ControlPanel\\Profiles"});
    ASSERT_EQ(profiles.status, 0) << profiles.err;
    EXPECT_EQ(profiles.out.find(AppliedSwitchValueName(scope)), std::string::npos) << profiles.out;

    const RunResult due = switchAt("2030-06-03 08:59:00", "Meeting");
    EXPECT_EQ(due.status, 0) << due.err;
    shown = ParseJson(phone.Run({"profile", "--history", "--json"}).out);
    EXPECT_EQ(shown["active"].text(), "Meeting");
    EXPECT_EQ(shown["history"].size(), 1u);

    FILETIME later{};
    ASSERT_TRUE(ParseMoment("2030-06-03 09:30:00", &later));
    const RunResult atOnce =
        RunProgram(phone.Host("Windows/autoprof.exe"), {"-s Loud"},
                   {{"HANDSET_ROOT", phone.root()},
                    {kProfileSwitchVariable, FormatProfileSwitchKey({later.ticks, 0, 1, scope})}});
    EXPECT_EQ(atOnce.status, 0) << atOnce.err;
    EXPECT_EQ(ParseJson(phone.Run({"profile", "--json"}).out)["active"].text(), "Loud");
}

TEST(HandsetProfile, ShowsActiveAndSkipsUnreadableHistoryLines) {
    InstalledHandset phone;
    EXPECT_EQ(phone.Run({"profile"}).out, "Normal\n");
    const Json active = ParseJson(phone.Run({"profile", "--json"}).out);
    EXPECT_EQ(active["active"].text(), "Normal");
    EXPECT_FALSE(active.Has("history")) << "the history only when asked for";
    std::ofstream(phone.Host(".handset/profile-history"), std::ios::binary)
        << "2030-01-01 10:00:00.000\tSilent\n"
        << "garbage line\n"
        << "2030-01-01 10:00:01.000\tbad\\escape\n"
        << "2030-01-01 10:00:02.000\tLoud\n"
        << "2030-01-01 10:00:03.0";  // torn by a crash
    RunResult shown = phone.Run({"profile", "--history", "--json"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(History(shown.out), (Switches{{"2030-01-01 10:00:00.000", "Silent"},
                                            {"2030-01-01 10:00:02.000", "Loud"}}));
    EXPECT_NE(shown.err.find("3 unreadable history line(s) skipped"), std::string::npos)
        << shown.err;
}

}  // namespace
}  // namespace handset::testing
