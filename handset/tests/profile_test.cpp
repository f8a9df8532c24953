// The profile utility and "handset profile": names arrive exactly as sent, nothing else runs,
// and the history keeps every switch in order with its moment.
#include <gtest/gtest.h>

#include "handset/cli_util.h"
#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

using cli::JsonString;

// The moments of a history JSON text, in order.
std::vector<std::string> Moments(const std::string& json) {
    std::vector<std::string> moments;
    const std::string key = "\"at\": \"";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        std::string moment = json.substr(at + key.size(), 23);
        if (IsMomentText(moment)) moments.push_back(moment);
    }
    return moments;
}

std::string HistoryJson(const std::string& active,
                        const std::vector<std::pair<std::string, std::string>>& history) {
    std::string out = "{\"active\": " + JsonString(active) + ", \"history\": [";
    for (size_t i = 0; i < history.size(); ++i) {
        out += (i ? ",\n  " : "\n  ");
        out += "{\"at\": " + JsonString(history[i].first) +
               ", \"profile\": " + JsonString(history[i].second) + "}";
    }
    return out + (history.empty() ? "]}\n" : "\n]}\n");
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
    std::vector<std::string> at = Moments(shown.out);
    ASSERT_EQ(at.size(), 2u) << shown.out;
    EXPECT_EQ(shown.out, HistoryJson(direct, {{at[0], byStart}, {at[1], direct}}));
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
    EXPECT_EQ(phone.Run({"profile", "--history", "--json"}).out,
              "{\"active\": \"Normal\", \"history\": []}\n");
}

TEST(HandsetProfile, ShowsActiveAndSkipsUnreadableHistoryLines) {
    InstalledHandset phone;
    EXPECT_EQ(phone.Run({"profile"}).out, "Normal\n");
    EXPECT_EQ(phone.Run({"profile", "--json"}).out, "{\"active\": \"Normal\"}\n");
    std::ofstream(phone.Host(".handset/profile-history"), std::ios::binary)
        << "2030-01-01 10:00:00.000\tSilent\n"
        << "garbage line\n"
        << "2030-01-01 10:00:01.000\tbad\\escape\n"
        << "2030-01-01 10:00:02.000\tLoud\n"
        << "2030-01-01 10:00:03.0";  // torn by a crash
    RunResult shown = phone.Run({"profile", "--history", "--json"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, HistoryJson("Normal", {{"2030-01-01 10:00:00.000", "Silent"},
                                                {"2030-01-01 10:00:02.000", "Loud"}}));
    EXPECT_NE(shown.err.find("3 unreadable history line(s) skipped"), std::string::npos)
        << shown.err;
}

}  // namespace
}  // namespace handset::testing
