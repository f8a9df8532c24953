// A day of switches on a clock that runs 3,600 times as fast: the whole road (the command's
// entries, the engine, the notification service, the switcher and the profile utility) plays
// the day in its order, each switch within a minute of the handset's clock of its moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "testing/handset_service.h"
#include "testing/json.h"

namespace handset::testing {
namespace {

constexpr const char* kStorage = "\\Program Files\\Belltide\\storage.dat";

struct Switch {
    std::string at;  // "YYYY-MM-DD HH:MM:SS.mmm", handset local time
    std::string profile;
};

std::vector<Switch> History(const InstalledHandset& phone) {
    const RunResult shown = phone.Run({"profile", "--history", "--json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const Json history = ParseJson(shown.out);
    std::vector<Switch> switches;
    for (const Json& entry : history["history"].items()) {
        switches.push_back({LocalPart(entry["at"]), entry["profile"].text()});
    }
    return switches;
}

TEST(FastClock, ADayOfSwitchesPlaysInOrderEachWithinAMinuteOfItsMoment) {
    InstalledHandsetOptions options;
    options.packages = {"Belltide"};
    InstalledHandset phone(options);
    ASSERT_EQ(phone.Run({"clock", "set", "2026-12-18 00:00"}).status, 0);  // a Friday
    const struct {
        std::vector<std::string> words;
        const char* at;
        const char* profile;
    } day[] = {
        {{"weekly", "daily", "02:00", "Silent"}, "2026-12-18 02:00", "Silent"},
        {{"weekly", "mon-fri", "06:30", "Normal"}, "2026-12-18 06:30", "Normal"},
        {{"weekly", "fri", "09:00", "Meeting"}, "2026-12-18 09:00", "Meeting"},
        {{"once", "2026-12-18", "12:15", "Loud"}, "2026-12-18 12:15", "Loud"},
        {{"monthly", "18", "17:40", "Normal"}, "2026-12-18 17:40", "Normal"},
        {{"next24h", "21:45", "Silent"}, "2026-12-18 21:45", "Silent"},
    };
    for (const auto& entry : day) {
        std::vector<std::string> args{"schedule", kStorage, "add"};
        args.insert(args.end(), entry.words.begin(), entry.words.end());
        const RunResult added = phone.Run(args);
        ASSERT_EQ(added.status, 0) << added.err;
    }
    const size_t before = History(phone).size();
    HandsetService service(phone.root());
    const RunResult fast = phone.Run({"clock", "run", "--rate", "3600", "--json"});
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(ParseJson(fast.out)["rate"].integer(), 3600);

    // The day takes 22 seconds of the host's; the bound only keeps a broken road from hanging.
    std::vector<Switch> switches;
    ASSERT_TRUE(Eventually(
        [&] {
            switches = History(phone);
            return switches.size() >= before + std::size(day);
        },
        std::chrono::seconds(180), std::chrono::milliseconds(100)))
        << switches.size() - before << " switches";
    switches.erase(switches.begin(), switches.begin() + static_cast<long>(before));
    ASSERT_EQ(switches.size(), std::size(day));
    for (size_t i = 0; i < switches.size(); ++i) {
        SCOPED_TRACE(switches[i].at + " " + switches[i].profile);
        EXPECT_EQ(switches[i].profile, day[i].profile) << "in the day's order";
        FILETIME due, applied;
        ASSERT_TRUE(ParseMoment(std::string(day[i].at) + ":00", &due));
        ASSERT_TRUE(ParseMoment(switches[i].at, &applied));
        EXPECT_GE(applied.ticks, due.ticks) << "never before its moment";
        EXPECT_LT(applied.ticks, due.ticks + kTicksPerMinute) << "within a minute of it";
    }

    // Setting the clock keeps its pace.
    ASSERT_EQ(phone.Run({"clock", "set", "2026-12-19 08:00"}).status, 0);
    const RunResult shown = phone.Run({"clock"});
    EXPECT_NE(shown.out.find("running 3600 times as fast"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace handset::testing
