// Two processes change the handset's clock at once, at random moments: every change succeeds,
// none undoes another, and the last change of each kind is what stays.
//   BELLTIDE_FAULT_ROUNDS=N   rounds of the race (default 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "handset/cli_util.h"
#include "platform/kernel/clock.h"
#include "testing/fault_random.h"
#include "testing/installed_handset.h"

namespace handset {
namespace {

using testing::InstalledHandset;
using testing::RunResult;

int Rounds(int fallback) {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : fallback;
}

// A pause of 0..2 ms, so the two processes meet at ever different points of their work.
void RandomPause(std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
}

// The i-th moment one process sets: three days apart, so even after the widest zone change
// (28 hours) the shown date tells which "set" is in force.
std::string SetMoment(int i) {
    FILETIME base;
    EXPECT_TRUE(ParseMoment("2030-01-01 12:00:00", &base));
    return FormatMoment(FILETIME{base.ticks + uint64_t(i) * 3 * kTicksPerDay}).substr(0, 19);
}

// The i-th zone the other process sets: every value differs from the one before.
int32_t ZoneMinutes(int i) {
    return (i % 57 - 28) * 30;
}

struct Shown {
    FILETIME now{};
    std::string zone;
};

Shown ShowClock(const InstalledHandset& phone) {
    Shown shown;
    RunResult result = phone.Run({"clock"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.size() > 34 && ParseMoment(result.out.substr(0, 23), &shown.now))
        << result.out;
    if (result.out.size() > 34) shown.zone = result.out.substr(28, 6);
    return shown;
}

TEST(StateRace, ClockSetAndZoneFromTwoProcessesAllSucceedAndTheLastOfEachStays) {
    constexpr int kChanges = 100;
    const int rounds = Rounds(3);
    int succeeded = 0, failed = 0;
    const unsigned seed = handset::testing::FaultSeed("clock set and zone race");
    for (int round = 0; round < rounds; ++round) {
        InstalledHandset phone;
        std::vector<RunResult> sets(kChanges), zones(kChanges);
        std::thread setter([&] {
            std::mt19937 random(seed + 2 * static_cast<unsigned>(round));
            for (int i = 0; i < kChanges; ++i) {
                RandomPause(random);
                sets[i] = phone.Run({"clock", "set", SetMoment(i)});
            }
        });
        std::thread zoner([&] {
            std::mt19937 random(seed + 2 * static_cast<unsigned>(round) + 1);
            for (int i = 0; i < kChanges; ++i) {
                RandomPause(random);
                zones[i] = phone.Run({"clock", "zone", cli::FormatZone(ZoneMinutes(i))});
            }
        });
        setter.join();
        zoner.join();
        for (int i = 0; i < kChanges; ++i) {
            for (const RunResult* result : {&sets[i], &zones[i]}) {
                result->status == 0 ? ++succeeded : ++failed;
                EXPECT_EQ(result->status, 0) << "change " << i << ": " << result->err;
            }
        }
        Shown shown = ShowClock(phone);
        EXPECT_EQ(shown.zone, cli::FormatZone(ZoneMinutes(kChanges - 1)))
            << "the last zone was undone";
        FILETIME lastSet;
        ASSERT_TRUE(ParseMoment(SetMoment(kChanges - 1), &lastSet));
        // Later zone changes move the clock by at most 28 hours; the run takes far less than a day.
        EXPECT_GT(shown.now.ticks, lastSet.ticks - 29 * 60 * kTicksPerMinute)
            << "the last set was undone: " << FormatMoment(shown.now);
        EXPECT_LT(shown.now.ticks, lastSet.ticks + 29 * 60 * kTicksPerMinute)
            << "the last set was undone: " << FormatMoment(shown.now);
    }
    std::printf("clock race: %d rounds, %d changes succeeded, %d failed\n", rounds, succeeded,
                failed);
}

}  // namespace
}  // namespace handset
