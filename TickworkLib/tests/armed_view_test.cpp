// "handset schedule FILE --armed" shows what the engine armed for the schedule's folder.
#include <gtest/gtest.h>

#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

TEST(EngineArmedView, ShowsTheStateFileTheNotificationsAndTheEventFile) {
    InstalledHandset phone;
    const std::string schedule = std::string(kClientFolder) + "storage.dat";
    // An empty schedule the engine has not yet seen: nothing armed.
    ASSERT_TRUE(WriteSchedule(kClientFolder, {}));
    auto nothing = phone.Run({"schedule", schedule, "--armed", "--json"});
    ASSERT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_NE(nothing.out.find("\"state\": null"), std::string::npos) << nothing.out;
    EXPECT_NE(nothing.out.find("\"event\": null"), std::string::npos) << nothing.out;

    ASSERT_EQ(phone.Run({"clock", "set", "2027-01-01 08:30:00"}).status, 0);
    ASSERT_TRUE(WriteSchedule(
        kClientFolder, {
                           Entry(4, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                           Entry(6, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "Silent"),
                       }));
    ASSERT_EQ(phone.Switcher(""), 0);
    auto handles = StateHandles(kClientFolder);
    ASSERT_EQ(handles.size(), 2u);
    std::string eventFile = std::string(kClientFolder) + EventFiles(kClientFolder).at(0);
    auto shown = phone.Run({"schedule", schedule, "--armed", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string& out = shown.out;
    EXPECT_NE(out.find("\"handles\": [" + std::to_string(handles[0]) + ", " +
                       std::to_string(handles[1]) + "]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"type\": \"time\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"start\": \"2027-01-01 09:00:00.000\""), std::string::npos) << out;
    std::string escaped;
    for (char c : eventFile) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(
        out.find("\"event\": {\"path\": \"" + escaped + "\", \"t\": \"2027-01-01 09:00:00.000\""),
        std::string::npos)
        << out;
    size_t meeting = out.find("\"id\": 4, \"kind\": 1"),
           silent = out.find("\"id\": 6, \"kind\": 2");
    ASSERT_NE(meeting, std::string::npos) << out;
    ASSERT_NE(silent, std::string::npos) << out;
    EXPECT_LT(meeting, silent) << "records in file order";
    EXPECT_NE(out.find("\"profile\": \"Silent\""), std::string::npos) << out;

    auto text = phone.Run({"schedule", schedule, "--armed"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("id 4 kind 1 at 2026-03-02 09:00:00.000: Meeting"), std::string::npos)
        << text.out;
}

}  // namespace
}  // namespace tickwork::testing
