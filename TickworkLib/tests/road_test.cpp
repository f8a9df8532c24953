// Scheduled switching end to end on a handset made by "handset create": the real switcher,
// the real library, the notification service and the profile utility.
#include <gtest/gtest.h>

#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

constexpr uint32_t kWeekdays = 0x1F;  // Monday to Friday

class EngineRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteSchedule(
            kClientFolder,
            {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting", kWeekdays)}));
    }
    void SetClock(const char* moment) {
        auto set = phone.Run({"clock", "set", moment});
        ASSERT_EQ(set.status, 0) << set.err;
    }
    // The timed notification that starts the switcher, when there is exactly one.
    bool ArmedFor(FILETIME moment) {
        auto ours = NotificationsStarting(kSwitcherPath);
        size_t timed = 0, timeChange = 0;
        bool at = false;
        for (const auto& n : ours) {
            if (n.type == handset::kTriggerTime) {
                ++timed;
                at = n.start == Calendar(moment);
            } else {
                ++timeChange;
            }
        }
        return timed == 1 && timeChange == 1 && at;
    }
    std::vector<ProfileSwitch> History() { return ProfileHistory(phone.root()); }

    InstalledHandset phone;
};

TEST_F(EngineRoad, OneSwitchAtNineOnFridayThenMondayIsArmed) {
    SetClock("2027-01-01 08:59:58");  // a Friday
    ASSERT_EQ(phone.Switcher(""), 0);
    ASSERT_TRUE(ArmedFor(At(2027, 1, 1, 9, 0)));
    auto timed = NotificationsStarting(kSwitcherPath)[1];
    EXPECT_EQ(timed.arguments.rfind("/F=\"\\Program Files\\Belltide\\cte", 0), 0u)
        << timed.arguments;

    HandsetService service(phone.root());
    ASSERT_TRUE(Eventually([&] { return !History().empty(); }));
    auto history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].profile, "Meeting");
    FILETIME switched{};
    ASSERT_TRUE(handset::ParseMoment(history[0].at, &switched));
    FILETIME nine = At(2027, 1, 1, 9, 0);
    EXPECT_GE(switched, nine);
    // In the minute's first seconds; the latency itself is the benchmark's to measure.
    EXPECT_LT(switched.ticks - nine.ticks, 5 * handset::kTicksPerSecond) << history[0].at;

    // Monday armed, and the run that armed it finished: it records its two handles last.
    EXPECT_TRUE(Eventually([&] {
        return ArmedFor(At(2027, 1, 4, 9, 0)) && StateHandles(kClientFolder).size() == 2u;
    }));
    EXPECT_EQ(EventFiles(kClientFolder).size(), 1u);
    EXPECT_EQ(StateHandles(kClientFolder).size(), 2u);
}

TEST_F(EngineRoad, AClockChangeReArmsThroughTheTimeChangeNotification) {
    SetClock("2027-01-01 08:00:00");
    ASSERT_EQ(phone.Switcher(""), 0);
    ASSERT_TRUE(ArmedFor(At(2027, 1, 1, 9, 0)));
    HandsetService service(phone.root());
    SetClock("2026-12-28 10:00:00");  // back to a Monday, past nine
    EXPECT_TRUE(Eventually([&] { return ArmedFor(At(2026, 12, 29, 9, 0)); }));
    EXPECT_TRUE(History().empty()) << "going back switches nothing";
    // Forward eleven days past the armed moment: the overdue notification fires as after
    // power-on, and the moments the jump passed are caught up in their order, those of the
    // last week (Monday 4 to Friday 8 January), before Monday 11 is armed.
    SetClock("2027-01-08 10:00:00");
    EXPECT_TRUE(
        Eventually([&] { return ArmedFor(At(2027, 1, 11, 9, 0)) && History().size() >= 6; }));
    auto history = History();
    ASSERT_EQ(history.size(), 6u);
    for (const auto& line : history) EXPECT_EQ(line.profile, "Meeting");
}

}  // namespace
}  // namespace tickwork::testing
