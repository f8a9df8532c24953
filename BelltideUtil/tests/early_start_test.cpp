// The switcher's wait for T, by a clock the test moves: it sleeps by the wait clock, and each
// sleep moves the wall clock on as much, so the bound is seen to the millisecond.
#include <gtest/gtest.h>

#include "BelltideUtil/switcher.h"
#include "testing/manual_clock.h"

namespace belltide_util {
namespace {

using handset::Milliseconds;
using handset::testing::ManualClock;

constexpr handset::FILETIME kT{400 * handset::kTicksPerDay};

struct Start {
    const char* what;
    int64_t earlyMs;    // how long before T the switcher starts (negative: after T)
    int64_t proceedMs;  // when it proceeds, counted from its start
};

TEST(SwitcherEarlyStart, WaitsForTOnlyWhenStartedLessThanFifteenWholeSecondsEarly) {
    const Start starts[] = {
        {"after T", -500, 0},
        {"at T", 0, 0},
        {"just before T", 1, 1'000},
        {"three seconds early", 3'000, 3'000},
        {"fourteen seconds and a bit", 14'999, 15'000},
        {"fifteen seconds", 15'000, 0},
        {"twenty seconds", 20'000, 0},
    };
    for (const Start& start : starts) {
        ManualClock clock(handset::FILETIME{
            static_cast<uint64_t>(static_cast<int64_t>(kT.ticks) -
                                  start.earlyMs * int64_t(handset::kTicksPerMillisecond))});
        WaitForEventMoment(kT, SwitcherTimings{}.earlyStart, SwitcherClocks{&clock, &clock});
        EXPECT_EQ(clock.Elapsed(), Milliseconds(start.proceedMs)) << start.what;
        if (start.proceedMs > 0) {
            EXPECT_FALSE(clock.LocalNow() < kT) << start.what << ": proceeds at T, not before";
        }
    }
}

// A clock set back while the switcher waits, by more than the early start, ends the wait:
// the moment is then far ahead and another firing will come for it.
TEST(SwitcherEarlyStart, AClockSetBackEndsTheWait) {
    class SetBackOnSleep final : public handset::WaitClock {
      public:
        explicit SetBackOnSleep(ManualClock& wall) : wall_(wall) {}
        Milliseconds Now() const override { return wall_.Now(); }
        Milliseconds Slice(Milliseconds left) const override { return left; }
        void Sleep(Milliseconds span) const override {
            ++sleeps;
            wall_.MoveTo(sleeps == 2 ? wall_.Elapsed() - Milliseconds(60'000)
                                     : wall_.Elapsed() + span);
        }
        mutable int sleeps = 0;

      private:
        ManualClock& wall_;
    };
    ManualClock wall(handset::FILETIME{kT.ticks - 10 * handset::kTicksPerSecond});
    SetBackOnSleep wait(wall);
    WaitForEventMoment(kT, SwitcherTimings{}.earlyStart, SwitcherClocks{&wall, &wait});
    EXPECT_EQ(wait.sleeps, 2);
    EXPECT_TRUE(wall.LocalNow() < kT);
}

}  // namespace
}  // namespace belltide_util
