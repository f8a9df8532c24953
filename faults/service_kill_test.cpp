// The notification service killed at random moments while notifications are due and an event
// is raised, and started again: every due notification's program and the raised event's
// program start at least once, none lost; a start whose program may not have finished is made
// again, and the program (which notes its work once, as the phone's programs apply theirs) has
// it done exactly once.
//
// The test process is a child subreaper, so the helpers and programs a killed service left
// behind become its children: a round ends when every one of them has ended, and only then
// are the starts counted. BELLTIDE_FAULT_ROUNDS multiplies the rounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "platform/notify/notify_internal.h"
#include "testing/eventually.h"
#include "testing/fault_random.h"
#include "testing/installed_handset.h"
#include "testing/stamp_service.h"

namespace handset {
namespace {

using Clock = std::chrono::steady_clock;
using testing::InstalledHandset;

int RoundsFactor() {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    const int factor = text ? std::atoi(text) : 1;
    return factor > 0 ? factor : 1;
}

// What a size of batch achieved, printed for the record.
struct Tally {
    int rounds = 0, kills = 0, killsWithStartsDue = 0, killsMidBatch = 0;
    int started = 0, lost = 0, twice = 0;
    int eventStarts = 0, eventsLost = 0, eventsTwice = 0;
};

class ServiceKillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(testing::InstallStamp(phone_.root(), BELLTIDE_BIN_DIR));
        setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HANDSET_ROOT");
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    pid_t StartService() {
        const std::string program = testing::HandsetProgram();
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl(program.c_str(), "handset", "--root", phone_.root().c_str(), "run",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Notifications "<round>-<i>", due from 50 ms ago to 20 ms ahead: some are due when the
    // service starts, some fall due while it runs.
    void SetDue(const std::string& round, int count) {
        std::uniform_int_distribution<int> offsetMs(-50, 20);
        for (int i = 0; i < count; ++i) {
            const std::string name = "once " + round + "-" + std::to_string(i);
            ASSERT_NE(testing::SetTimed(name.c_str(), testing::LocalIn(offsetMs(rng_))), 0u);
        }
    }

    // A time-change registration "<round>-e" and one raised event for it, raised before a
    // service could start it, so the next service to run owes that start.
    static uint32_t RaiseEvent(const std::string& round) {
        const std::string arguments = "once " + round + "-e";
        NotificationTrigger trigger;
        trigger.type = kTriggerEvent;
        trigger.event = kEventTimeChange;
        trigger.application = testing::kStampProgram;
        trigger.arguments = arguments.c_str();
        const uint32_t handle = SetNotification(0, &trigger, nullptr);
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(notify::QueueEvent(kEventTimeChange));
        return handle;
    }

    // Timed notifications not yet claimed, and claimed starts whose program has not ended.
    static size_t Pending() {
        std::vector<NotificationEntry> entries;
        EXPECT_TRUE(ListNotifications(&entries));
        size_t timed = 0;
        for (const NotificationEntry& entry : entries) timed += entry.type == kTriggerTime;
        uint64_t owed = 0;
        EXPECT_TRUE(notify::CountLeases(&owed));
        return timed + owed;
    }

    bool Stamped(const std::string& arguments) const {
        for (const testing::Stamp& stamp : testing::ReadStamps(phone_.root())) {
            if (stamp.arguments == arguments) return true;
        }
        return false;
    }

    // Waits until every start's program has ended and the event's start was made, bounded
    // generously.
    bool WaitUntilNothingOwed(const std::string& round) const {
        return handset::testing::Eventually(
            [&] { return Pending() == 0 && Stamped("once " + round + "-e"); },
            std::chrono::seconds(120), std::chrono::milliseconds(2));
    }

    // Reaps every descendant that is or becomes ours until none is left.
    static bool ReapEverything() {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        for (;;) {
            const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
            if (reaped < 0 && errno == ECHILD) return true;
            if (reaped > 0) continue;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // One round: `kills` services killed at random moments, then one that finishes.
    void Round(int round, int due, int kills, int maxDelayUs, Tally* tally) {
        SetDue(std::to_string(round), due);
        const uint32_t registration = RaiseEvent(std::to_string(round));
        std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
        for (int k = 0; k < kills; ++k) {
            const pid_t service = StartService();
            ASSERT_GT(service, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng_)));
            kill(service, SIGKILL);
            waitpid(service, nullptr, 0);
            ++tally->kills;
            const size_t pending = Pending();
            tally->killsWithStartsDue += pending > 0;
            tally->killsMidBatch += pending > 0 && pending < static_cast<size_t>(due);
        }
        const pid_t service = StartService();
        ASSERT_TRUE(WaitUntilNothingOwed(std::to_string(round)))
            << "round " << round << ": starts still owed";
        kill(service, SIGTERM);
        ASSERT_TRUE(ReapEverything()) << "round " << round << ": programs did not end";
        ASSERT_TRUE(ClearNotification(registration));
        ++tally->rounds;
    }

    void Count(int rounds, int due, Tally* tally) {
        std::map<std::string, int> starts;
        for (const testing::Stamp& stamp : testing::ReadStamps(phone_.root())) {
            ++starts[stamp.arguments];
        }
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < due; ++i) {
                const auto found =
                    starts.find("once " + std::to_string(round) + "-" + std::to_string(i));
                const int n = found == starts.end() ? 0 : found->second;
                tally->started += n;
                tally->lost += n == 0;
                tally->twice += n > 1;
            }
            const auto event = starts.find("once " + std::to_string(round) + "-e");
            const int n = event == starts.end() ? 0 : event->second;
            tally->eventStarts += n;
            tally->eventsLost += n == 0;
            tally->eventsTwice += n > 1;
        }
    }

    // How long a service takes from its start to the last removal of `due` notifications:
    // the kills are spread over that span (and a little beyond), where they can do harm.
    int CalibrateUs(int due) {
        SetDue("calibration", due);
        const uint32_t registration = RaiseEvent("calibration");
        const auto start = Clock::now();
        const pid_t service = StartService();
        EXPECT_TRUE(WaitUntilNothingOwed("calibration"));
        const auto took = Clock::now() - start;
        kill(service, SIGTERM);
        EXPECT_TRUE(ReapEverything());
        EXPECT_TRUE(ClearNotification(registration));
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 13 / 10);
    }

    // Kills come 0 to `maxDelayUs` after a service's start, or at most as late as a measured
    // run took when `calibrate` is set.
    void Run(int due, int rounds, int killsPerRound, int maxDelayUs, bool calibrate) {
        if (calibrate) maxDelayUs = std::min(maxDelayUs, CalibrateUs(due));
        Tally tally;
        for (int round = 0; round < rounds; ++round) {
            Round(round, due, killsPerRound, maxDelayUs, &tally);
            if (HasFatalFailure()) break;
        }
        Count(tally.rounds, due, &tally);
        std::printf(
            "[ counts ] %d due: %d rounds, %d kills 0-%d us after a start (%d with starts "
            "due, %d in mid-batch), %d started, %d lost, %d started twice; events: %d "
            "started, %d lost, %d started twice\n",
            due, tally.rounds, tally.kills, maxDelayUs, tally.killsWithStartsDue,
            tally.killsMidBatch, tally.started, tally.lost, tally.twice, tally.eventStarts,
            tally.eventsLost, tally.eventsTwice);
        EXPECT_EQ(tally.rounds, rounds);
        // Kills landed while starts were still owed, where they can do harm.
        EXPECT_GT(tally.killsWithStartsDue, 0);
        EXPECT_EQ(tally.lost, 0);
        EXPECT_EQ(tally.twice, 0);
        EXPECT_EQ(tally.started, tally.rounds * due);
        EXPECT_EQ(tally.eventsLost, 0);
        EXPECT_EQ(tally.eventsTwice, 0);
        EXPECT_EQ(tally.eventStarts, tally.rounds);
    }

    InstalledHandset phone_;
    std::mt19937 rng_{handset::testing::FaultSeed("service kill")};
};

TEST_F(ServiceKillTest, OneDueStartsExactlyOnce) {
    Run(1, 230 * RoundsFactor(), 1, 100'000, true);
}

TEST_F(ServiceKillTest, TenDueStartExactlyOnce) {
    Run(10, 150 * RoundsFactor(), 1, 100'000, true);
}

TEST_F(ServiceKillTest, TwoThousandDueStartExactlyOnce) {
    // Each removal waits for the disk, so the batch takes seconds: a dozen kills land in it.
    Run(2000, 2 * RoundsFactor(), 12, 600'000, false);
}

}  // namespace
}  // namespace handset
