// The clock jumps forward over a due moment while the notification service runs: it starts
// the event switcher for the moment and the time-change switcher together, and whichever
// takes the single-instance mutex first, the moment's profiles are applied exactly once and
// the following moment is armed.
//   BELLTIDE_FAULT_ROUNDS  jumps (default 20; 200 for the figures in the notes)
#include <cstdio>
#include <cstdlib>
#include <random>

#include "BelltideUtil/switcher.h"
#include "platform/kernel/mutex.h"
#include "testing/engine_fixture.h"
#include "testing/fault_random.h"

namespace tickwork::testing {
namespace {

// Each wait spans service starts, two switchers, the profile utility and an arming run: a
// loaded machine takes seconds for them.
constexpr std::chrono::seconds kSettling{60};

int Rounds() {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 20;
}

std::string Seconds(FILETIME f) {
    return handset::FormatMoment(f).substr(0, 19);
}

// The moment of the one timed notification, and the profiles its event file holds; empty
// when there is not exactly one, or its file is not whole.
std::string ArmedMoment() {
    std::vector<handset::NotificationEntry> timed;
    for (const auto& n : NotificationsStarting(kSwitcherPath))
        if (n.type == handset::kTriggerTime) timed.push_back(n);
    if (timed.size() != 1) return "";
    const std::string& arguments = timed[0].arguments;
    if (arguments.size() < 6) return "";
    EventFile file = ReadEventFile(arguments.substr(4, arguments.size() - 5));
    FILETIME t{};
    if (!file.headerWhole || file.records.size() != 2 ||
        !handset::SystemTimeToFileTime(file.t, &t)) {
        return "";
    }
    return Seconds(t);
}

std::string Folder(const InstalledHandset& phone) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(phone.Host("Program Files/Belltide"))) {
        text += entry.path().filename().string() + " ";
    }
    return text;
}

// The service's last lines: what it started, and how each start ended.
std::string LogTail(const InstalledHandset& phone) {
    std::string log = phone.Run({"log"}).out;
    size_t from = log.size() > 1500 ? log.size() - 1500 : 0;
    return log.substr(from);
}

bool NoneHolds(const std::string& mutexName) {
    handset::NamedMutex probe;
    bool existed = true;
    return probe.Create(mutexName, false, &existed) && !existed;
}

// The handle of the switcher's time-change registration; 0 when there is none.
uint32_t TimeChangeRegistration() {
    for (const auto& n : NotificationsStarting(kSwitcherPath)) {
        if (n.type == handset::kTriggerEvent) return n.handle;
    }
    return 0;
}

bool NoSwitcherRuns() {
    return NoneHolds(belltide_util::kSingleInstanceMutex);
}

// The arming that the clock change before the jump asked for is complete and nothing runs:
// one time-change and one timed notification for `moment`, both recorded, no switcher, no
// arming run. A jump before that would race the earlier clock change's re-arm as well.
bool Settled(const std::string& moment) {
    auto ours = NotificationsStarting(kSwitcherPath);
    return ours.size() == 2 && ours[0].type == handset::kTriggerEvent && ArmedMoment() == moment &&
           StateHandles(kClientFolder) == std::vector<uint32_t>{ours[0].handle, ours[1].handle} &&
           NoSwitcherRuns() &&
           NoneHolds(ArmingLockName(std::string(kClientFolder) + kScheduleFileName));
}

TEST(ClockJumpsOverAMoment, ApplyItsProfilesOnceAndArmTheNext) {
    InstalledHandset phone;
    // Two entries at nine every day: both are applied, in file order, each jump.
    ASSERT_TRUE(WriteSchedule(kClientFolder,
                              {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                               Entry(2, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Loud")}));
    // The first arming registers the switcher for the time-change event.
    ASSERT_EQ(phone.Switcher(""), 0);
    HandsetService service(phone.root());
    std::mt19937 rng(handset::testing::FaultSeedOr("clock jump switch", 1812));
    const int rounds = Rounds();
    int jumps = 0;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t nine = At(2031, 1, 1, 9, 0).ticks + round * handset::kTicksPerDay;
        // Longer before nine than the wait below: the clock runs on while the re-arm is awaited,
        // and nine must not come by itself meanwhile.
        const FILETIME before{nine - (2 * static_cast<uint64_t>(kSettling.count()) + rng() % 3000) *
                                         handset::kTicksPerSecond};
        const FILETIME after{nine + (1 + rng() % 3000) * handset::kTicksPerSecond};
        // The clock change's own re-arm must have run (a new time-change registration), or
        // the jump below would race it as well as the switchers it is about.
        const uint32_t registration = TimeChangeRegistration();
        ASSERT_EQ(phone.Run({"clock", "set", Seconds(before)}).status, 0);
        ASSERT_TRUE(Eventually(
            [&] {
                return TimeChangeRegistration() != registration && Settled(Seconds(FILETIME{nine}));
            },
            kSettling))
            << "round " << round << ": nine armed after the jump to " << Seconds(before);
        const size_t applied = ProfileHistory(phone.root()).size();

        ASSERT_EQ(phone.Run({"clock", "set", Seconds(after)}).status, 0);
        const std::string next = Seconds(FILETIME{nine + handset::kTicksPerDay});
        ASSERT_TRUE(Eventually(
            [&] { return ProfileHistory(phone.root()).size() >= applied + 2 && Settled(next); },
            kSettling))
            << "round " << round << ": jump to " << Seconds(after) << " applied "
            << ProfileHistory(phone.root()).size() - applied << ", armed " << ArmedMoment() << "\n"
            << LogTail(phone) << "\nfolder: " << Folder(phone);
        auto history = ProfileHistory(phone.root());
        ASSERT_EQ(history.size(), applied + 2) << "round " << round << ": applied twice";
        EXPECT_EQ(history[applied].profile, "Meeting");
        EXPECT_EQ(history[applied + 1].profile, "Loud");
        ++jumps;
    }
    std::printf("[ counts ] %d forward jumps over a due moment, each applied once\n", jumps);
}

}  // namespace
}  // namespace tickwork::testing
