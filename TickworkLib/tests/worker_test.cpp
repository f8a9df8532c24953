// The worker of one process: requests are posted, coalesced, run one at a time under the
// arming lock, and finished before the engine lets go.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TickworkLib/engine.h"
#include "platform/kernel/mutex.h"
#include "testing/engine_fixture.h"
#include "testing/manual_clock.h"

namespace tickwork::testing {
namespace {

using Clock = std::chrono::steady_clock;

class EngineWorker : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteSchedule(kClientFolder,
                                  {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 6, 1, 10, 0), "A")}));
    }
    // Holds the arming lock of the client's schedule as another process's run would.
    void HoldLock(handset::NamedMutex* lock) {
        bool existed = false;
        ASSERT_TRUE(lock->Create(ArmingLockName("\\Program Files\\Belltide\\storage.dat"), false,
                                 &existed));
        ASSERT_TRUE(lock->Wait(1000));
    }

    LightHandset phone;
};

TEST_F(EngineWorker, AnswersZeroWithoutAWorker) {
    Engine engine;
    EXPECT_EQ(engine.CalculateEvents(), 0);
    EXPECT_FALSE(engine.Attach("no folder.dll", nullptr));
    EXPECT_EQ(engine.CalculateEvents(), 0);
    ASSERT_TRUE(engine.Attach(kLibraryPath, nullptr));
    EXPECT_EQ(engine.CalculateEvents(), 1);
    engine.Detach();
    EXPECT_EQ(engine.CalculateEvents(), 0);
    EXPECT_EQ(engine.completedRuns(), 1u);
}

TEST_F(EngineWorker, QueuedRequestsCoalesceIntoOneRun) {
    handset::NamedMutex lock;
    HoldLock(&lock);
    Engine engine;
    ASSERT_TRUE(engine.Attach(kLibraryPath, nullptr));
    // The first request may already be waiting for the lock; the other 49 queue behind it.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(engine.CalculateEvents(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.Release();
    engine.Detach();
    EXPECT_GE(engine.completedRuns(), 1u);
    EXPECT_LE(engine.completedRuns(), 2u);
    EXPECT_EQ(StateHandles(kClientFolder).size(), 2u);
}

TEST_F(EngineWorker, DetachWaitsForTheRunItWasAskedFor) {
    handset::NamedMutex lock;
    HoldLock(&lock);
    Engine engine;
    ASSERT_TRUE(engine.Attach(kLibraryPath, nullptr));
    ASSERT_EQ(engine.CalculateEvents(), 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        lock.Release();
    });
    auto started = Clock::now();
    engine.Detach();
    auto waited = Clock::now() - started;
    releaser.join();
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_EQ(engine.completedRuns(), 1u);
    int64_t size = 0;
    StateHandles(kClientFolder, &size);
    EXPECT_EQ(size, 8);
}

// The bound is counted on the engine's wait clock: the run still waits at its last
// millisecond and gives up at ten seconds, while the lock stays held all along.
TEST_F(EngineWorker, ALockNotObtainedInTenSecondsDropsOnlyThatRequest) {
    using handset::Milliseconds;
    handset::NamedMutex lock;
    HoldLock(&lock);
    handset::testing::ManualClock clock;
    Engine engine(EngineTimings{}, EngineClocks{.wait = &clock});
    ASSERT_TRUE(engine.Attach(kLibraryPath, nullptr));
    ASSERT_EQ(engine.CalculateEvents(), 1);
    ASSERT_TRUE(clock.AwaitReads(0, 2)) << "the run waits for the lock by the clock";

    const uint64_t readsBefore = clock.MoveTo(Milliseconds(9'999));
    EXPECT_TRUE(clock.AwaitReads(readsBefore, 3)) << "the run gave up before ten seconds";
    EXPECT_EQ(engine.ArmingOutcome(0), -1) << "the request is still waiting";

    clock.MoveTo(Milliseconds(10'000));
    EXPECT_EQ(engine.ArmingOutcome(30'000), 0) << "the request is dropped at ten seconds";
    EXPECT_EQ(engine.completedRuns(), 0u);
    EXPECT_FALSE(fs::exists(phone.Host("Program Files/Belltide/events.tmp")));

    lock.Release();
    ASSERT_EQ(engine.CalculateEvents(), 1);
    EXPECT_EQ(engine.ArmingOutcome(30'000), 1) << "the next request runs";
    engine.Detach();
    EXPECT_EQ(engine.completedRuns(), 1u);
}

// The real clock measures the same bound: a short one gives up in about its own length.
TEST_F(EngineWorker, TheLockWaitIsTheHostsToSet) {
    handset::NamedMutex lock;
    HoldLock(&lock);
    Engine engine(EngineTimings{.lockWait = handset::Milliseconds(300)});
    ASSERT_TRUE(engine.Attach(kLibraryPath, nullptr));
    const auto started = Clock::now();
    ASSERT_EQ(engine.CalculateEvents(), 1);
    EXPECT_EQ(engine.ArmingOutcome(30'000), 0);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(engine.completedRuns(), 0u);
    lock.Release();
    engine.Detach();
}

}  // namespace
}  // namespace tickwork::testing
