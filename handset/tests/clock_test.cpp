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
std::pair<std::string, std::string> Shown(const CreatedHandset& phone) {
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
    CreatedHandset phone;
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
    const std::string head = "{\"now\": \"", middle = "\", \"zone\": \"-05:30\", \"offset_ms\": ";
    ASSERT_GT(json.out.size(), head.size() + 23 + middle.size()) << json.out;
    EXPECT_EQ(json.out.substr(0, head.size() + 15), head + "2031-01-01 00:0") << json.out;
    EXPECT_TRUE(IsMomentText(json.out.substr(head.size(), 23))) << json.out;
    EXPECT_EQ(json.out.substr(head.size() + 23, middle.size()), middle) << json.out;
    std::string offset = json.out.substr(head.size() + 23 + middle.size());
    EXPECT_EQ(offset.find_first_not_of("-0123456789"), offset.size() - 2) << json.out;
    EXPECT_EQ(offset.substr(offset.size() - 2), "}\n") << json.out;
}

TEST(HandsetClock, RefusedChangesLeaveTheClockAlone) {
    CreatedHandset phone;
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

// Waits until the profile utility has made `name` the active profile.
bool BecomesActive(const CreatedHandset& phone, const std::string& name) {
    for (int i = 0; i < 400; ++i) {
        if (phone.Run({"profile"}).out == name + "\n") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(HandsetClock, SetAndZoneRaiseTheTimeChangeEvent) {
    CreatedHandset phone;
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
