// The road of one switch through the real programs on a fresh handset: typed into the
// program's screen, saved to "storage.dat", armed by the engine, fired by the service at its
// minute through the switcher and the profile utility, and armed again for the next weekday.
#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

// Thursday 6 March 2031 10:00: the next weekday 09:00 is Friday's.
constexpr const char* kThursdayMorning = "2031-03-06 10:00:00";
constexpr const char* kFridayMinuteBefore = "2031-03-07 08:59:00";
constexpr const char* kFridayTwoSecondsBefore = "2031-03-07 08:59:58";
constexpr const char* kFridayNine = "2031-03-07 09:00:00.000";
constexpr const char* kMondayNine = "2031-03-10 09:00:00.000";

std::string StorageOf(const AppHandset& phone) {
    return handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");
}

std::string HistoryJson(const AppHandset& phone) {
    return phone.Handset({"profile", "--history", "--json"}).out;
}

bool ArmedAt(const AppHandset& phone, const std::string& moment) {
    std::vector<std::string> starts = TimedStarts(phone.Notifications());
    return starts.size() == 1 && starts[0] == moment;
}

// New, then the form: Meeting (two to the right of Normal), Weekly (one to the right of
// Once), 09:00 typed into the time, Saturday and Sunday unticked, Done.
void AddWeekdayMeetingAtNine(AppHandset& phone) {
    phone.Keys({"F1"});
    phone.Keys({"Right", "Right", "Down", "Right", "Down", "0", "9", "0", "0"});
    phone.Keys({"Down", "Down", "Down", "Down", "Down", "Down", "Space", "Down", "Space"});
    phone.Shot("road_editor_filled");
    phone.Keys({"F1"});
}

// The one record of the profile list: the common fields, then "Meeting" in UTF-16LE with
// its terminator as the payload.
void ExpectOneWeekdayMeetingRecord(const std::string& file) {
    const std::string header("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    const std::u16string name = u"Meeting";
    const size_t payload = (name.size() + 1) * 2;
    ASSERT_EQ(file.size(), 8 + 36 + 2 + payload);
    EXPECT_EQ(file.substr(0, 8), header);
    const std::string record = file.substr(8);
    EXPECT_EQ(LittleEndian(record, 0, 4), 1u) << "kind Weekly";
    handset::SYSTEMTIME when;
    ASSERT_TRUE(
        handset::FileTimeToSystemTime(handset::FILETIME{LittleEndian(record, 4, 8)}, &when));
    EXPECT_EQ(when.hour, 9);
    EXPECT_EQ(when.minute, 0);
    EXPECT_EQ(when.second, 0);
    EXPECT_EQ(when.milliseconds, 0);
    EXPECT_EQ(uint8_t(record[12]), 0x1F) << "Monday to Friday";
    EXPECT_EQ(uint8_t(record[13]), 1) << "on";
    EXPECT_EQ(LittleEndian(record, 14, 4), 1u) << "the list's first id";
    EXPECT_EQ(record.substr(18, 18), std::string(18, '\0')) << "reserved and snooze fields";
    EXPECT_EQ(LittleEndian(record, 36, 2), payload);
    std::string expected;
    for (char16_t unit : name + u'\0') expected += {char(unit & 0xFF), char(unit >> 8)};
    EXPECT_EQ(record.substr(38), expected);
}

TEST(AppRoad, AWeekdayMeetingTypedOnTheScreenSwitchesAtNineAndRearmsForMonday) {
    AppHandset phone;
    ASSERT_EQ(phone.Handset({"clock", "set", kThursdayMorning}).status, 0);
    ASSERT_TRUE(phone.Start());
    // The start-up re-arm registers the switcher for clock changes before anything is typed.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return phone.Notifications().find("\"event\"") != std::string::npos; },
        std::chrono::seconds(30)));

    AddWeekdayMeetingAtNine(phone);
    ASSERT_TRUE(handset::testing::Eventually([&] { return StorageOf(phone).size() > 8; },
                                             std::chrono::seconds(30)));
    ExpectOneWeekdayMeetingRecord(StorageOf(phone));

    // The engine armed Friday 09:00 with an event file that carries the Meeting record.
    ASSERT_TRUE(handset::testing::Eventually([&] { return ArmedAt(phone, kFridayNine); },
                                             std::chrono::seconds(30)))
        << phone.Notifications();
    const std::string armed =
        phone.Handset({"schedule", "--armed", "--json", "\\Program Files\\Belltide\\storage.dat"})
            .out;
    EXPECT_EQ(handset::testing::LocalPart(handset::testing::ParseJson(armed)["next_switch"]["at"]),
              kFridayNine)
        << armed;
    EXPECT_EQ(JsonStrings(armed, "profile"), std::vector<std::string>{"Meeting"}) << armed;
    const std::vector<unsigned> handlesBefore = Handles(phone.Notifications());

    handset::testing::HandsetService service(phone.root());
    ASSERT_EQ(phone.Handset({"clock", "set", kFridayMinuteBefore}).status, 0);
    // The time change starts the switcher, whose engine run arms Friday 09:00 anew.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] {
            return phone.Handset({"log"}).out.find("time-change event") != std::string::npos &&
                   ArmedAt(phone, kFridayNine) && Handles(phone.Notifications()) != handlesBefore;
        },
        std::chrono::seconds(30)))
        << phone.Notifications() << phone.Handset({"log"}).out;
    EXPECT_EQ(HistoryJson(phone).find("Meeting"), std::string::npos) << "nothing fires early";

    // No real minute to wait: the clock moves on to two seconds before nine, whose time
    // change re-arms Friday 09:00 once more, and the service waits out the rest for the
    // switch; then Monday is armed. The profile utility writes the active profile before it
    // appends the history line, so wait for the line itself.
    ASSERT_EQ(phone.Handset({"clock", "set", kFridayTwoSecondsBefore}).status, 0);
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return !JsonStrings(HistoryJson(phone), "profile").empty(); },
        std::chrono::seconds(30)))
        << phone.Handset({"log"}).out;
    const std::string history = HistoryJson(phone);
    EXPECT_EQ(JsonStrings(history, "profile"), std::vector<std::string>{"Meeting"}) << history;
    EXPECT_EQ(JsonStrings(history, "active"), std::vector<std::string>{"Meeting"}) << history;
    std::vector<std::string> at = JsonStrings(history, "at");
    ASSERT_EQ(at.size(), 1u) << history;
    at[0] = handset::testing::LocalPart(at[0]);
    EXPECT_GE(at[0], std::string(kFridayNine)) << history;
    // Within the minute's first seconds: the firing latency itself is the benchmark's to
    // measure, and a loaded machine may start the two programs slowly.
    EXPECT_LE(at[0], std::string("2031-03-07 09:00:05.000"))
        << history << phone.Handset({"log"}).out;
    EXPECT_TRUE(handset::testing::Eventually([&] { return ArmedAt(phone, kMondayNine); },
                                             std::chrono::seconds(30)))
        << phone.Notifications();

    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_EQ(phone.Stderr(), "");
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace belltide::apptest
