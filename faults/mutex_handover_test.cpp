// A contended named mutex at random moments: its holder killed while a waiter sleeps in the
// lock, and a release racing the waiter's bound. Nothing may hang, a wait that reports success
// owns the mutex and one that reports a time-out does not. BELLTIDE_FAULT_ROUNDS sets the rounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "testing/fault_random.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

int Rounds(int fallback) {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : fallback;
}

// A process that owns a new mutex of this name, says so, and waits to be killed.
pid_t StartHolder(const std::string& name) {
    int up[2];
    if (pipe(up) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        NamedMutex mutex;
        bool existed = true;
        char report = mutex.Create(name, true, &existed) && !existed ? 'y' : 'n';
        if (write(up[1], &report, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(up[1]);
    char report = 0;
    bool ok = read(up[0], &report, 1) == 1 && report == 'y';
    close(up[0]);
    if (!ok && pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return ok ? pid : -1;
}

// Another process's view: can it take the mutex right now?
bool FreeForAnotherProcess(const std::string& name) {
    pid_t pid = fork();
    if (pid == 0) {
        NamedMutex mutex;
        _exit(mutex.Create(name, false, nullptr) && mutex.Wait(0) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MutexFaults, AHolderKilledAtARandomMomentHandsTheMutexToItsWaiter) {
    testing::TempHandset phone;
    const int rounds = Rounds(200);
    std::mt19937 random(handset::testing::FaultSeedOr("mutex holder kill", 18));
    std::uniform_int_distribution<int> delayUs(0, 3000);
    const uint32_t bounds[] = {Event::kInfinite, 30'000, 2, 0};
    int taken = 0, timedOut = 0;
    int takenWithinBound = 0, timedOutBeforeKill = 0;  // of the rounds bounded at 2 ms
    for (int round = 0; round < rounds; ++round) {
        std::string name = "killed." + std::to_string(round);
        pid_t holder = StartHolder(name);
        ASSERT_GT(holder, 0) << round;
        NamedMutex mine;
        ASSERT_TRUE(mine.Create(name, false, nullptr));
        uint32_t bound = bounds[round % 4];
        std::atomic<int> result{-1};
        uint32_t error = 0;
        std::thread waiter([&] {
            result = mine.Wait(bound) ? 1 : 0;
            error = GetLastError();
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        waiter.join();
        if (bound >= 30'000) {
            ASSERT_EQ(result, 1) << "round " << round << " bound " << bound;
        }
        if (bound == 2) (result == 1 ? takenWithinBound : timedOutBeforeKill)++;
        if (result == 1) {
            ++taken;
            EXPECT_FALSE(FreeForAnotherProcess(name)) << round;
            EXPECT_TRUE(mine.Release()) << round;
        } else {
            ++timedOut;
            EXPECT_EQ(error, kErrorTimeout) << round;
            EXPECT_FALSE(mine.Release()) << round;
        }
        EXPECT_TRUE(FreeForAnotherProcess(name)) << round;
    }
    std::printf(
        "holder killed: %d rounds, %d taken by the waiter, %d timed out first; of the waits "
        "bounded at 2 ms, %d taken, %d timed out\n",
        rounds, taken, timedOut, takenWithinBound, timedOutBeforeKill);
    // Kills landed inside a short wait, not only before or after the waits. (How many came
    // after a 2 ms wait ended falls with the machine's load, to none at times: not asserted.)
    EXPECT_GT(takenWithinBound, 0);
}

TEST(MutexFaults, AReleaseRacingTheBoundLeavesExactlyOneOwner) {
    testing::TempHandset phone;
    const int rounds = Rounds(1000);
    std::mt19937 random(handset::testing::FaultSeedOr("mutex release race", 7));
    std::uniform_int_distribution<int> delayUs(0, 3000);
    std::uniform_int_distribution<int> boundMs(0, 3);
    int taken = 0, timedOut = 0;
    NamedMutex holder, waiter;
    ASSERT_TRUE(holder.Create("raced", false, nullptr));
    ASSERT_TRUE(waiter.Create("raced", false, nullptr));
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(holder.Wait(Event::kInfinite)) << round;
        uint32_t bound = uint32_t(boundMs(random));
        std::atomic<int> result{-1};
        uint32_t error = 0;
        std::thread thread([&] {
            result = waiter.Wait(bound) ? 1 : 0;
            error = GetLastError();
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_TRUE(holder.Release()) << round;
        thread.join();
        if (result == 1) {
            ++taken;
            EXPECT_FALSE(holder.Wait(0)) << round;  // the waiter owns it
            EXPECT_TRUE(waiter.Release()) << round;
        } else {
            ++timedOut;
            EXPECT_EQ(error, kErrorTimeout) << round;
            EXPECT_FALSE(waiter.Release()) << round;
            EXPECT_TRUE(holder.Wait(0)) << round;  // nobody kept it
            EXPECT_TRUE(holder.Release()) << round;
        }
    }
    std::printf("release against bound: %d rounds, %d taken, %d timed out\n", rounds, taken,
                timedOut);
    // Releases landed both before the bound and after it.
    EXPECT_GT(taken, 0);
    EXPECT_GT(timedOut, 0);
}

}  // namespace
}  // namespace handset
