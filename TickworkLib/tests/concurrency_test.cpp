// Runs of different processes on one schedule take turns; a process killed inside a run
// blocks nobody; unloading the library waits for the run. The probe build of the library
// marks each run in the client folder (see TickworkLib/engine_probe.h).
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

using Clock = std::chrono::steady_clock;

class EngineProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WriteSchedule(
            kClientFolder, {Entry(1, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting")}));
    }
    // The application's part: a process that loads the library and calls it repeatedly.
    handset::testing::RunResult Caller(int calls, int pauseMicros) {
        return handset::testing::RunProgram(
            ENGINE_CALLER,
            {std::string(kLibraryPath) + "|" + std::to_string(calls) + "|" +
             std::to_string(pauseMicros)},
            {{"HANDSET_ROOT", phone.root()}});
    }
    std::string ClientFile(const std::string& name) {
        return phone.Host("Program Files/Belltide/" + name);
    }
    size_t Lines(const std::string& name) {
        std::string text = handset::testing::ReadFile(ClientFile(name));
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // Exactly what one complete run leaves behind.
    void ExpectOneCompleteArming() {
        auto ours = NotificationsStarting(kSwitcherPath);
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_EQ(ours[0].type, handset::kTriggerEvent);
        EXPECT_EQ(ours[1].type, handset::kTriggerTime);
        auto files = EventFiles(kClientFolder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(ours[1].arguments, "/F=\"" + std::string(kClientFolder) + files[0] + "\"");
        EXPECT_EQ(StateHandles(kClientFolder),
                  (std::vector<uint32_t>{ours[0].handle, ours[1].handle}));
    }

    InstalledHandset phone{EngineBuild::Probe};
};

TEST_F(EngineProcesses, ApplicationAndSwitcherRunsNeverOverlap) {
    constexpr int kIterations = 200;
    std::thread application([&] { EXPECT_EQ(Caller(kIterations, 10000).status, 0); });
    int failures = 0;
    for (int i = 0; i < kIterations; ++i) failures += phone.Switcher("") != 0;
    application.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(fs::exists(ClientFile("probe_overlap.log")))
        << handset::testing::ReadFile(ClientFile("probe_overlap.log"));
    EXPECT_GE(Lines("probe_runs.log"), static_cast<size_t>(kIterations) + 1);
    EXPECT_FALSE(fs::exists(ClientFile("probe.marker")));
    ExpectOneCompleteArming();
}

TEST_F(EngineProcesses, AProcessKilledInsideARunDoesNotBlockTheNext) {
    ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + "probe_hold", "60000"));
    fs::copy_file(ENGINE_CALLER, phone.Host("caller.exe"));
    handset::ProcessInfo caller;
    ASSERT_TRUE(handset::CreateProcess("\\caller.exe", std::string(kLibraryPath) + "|1|0", &caller,
                                       /*keepForWait=*/true));
    ASSERT_TRUE(Eventually([&] { return fs::exists(ClientFile("probe_holding")); }));
    ASSERT_EQ(kill(caller.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(handset::WaitForProcess(caller, 10'000, &status));
    EXPECT_EQ(status, 128 + SIGKILL);
    // The killed run left its time-change notification and a 4-byte state file behind.
    EXPECT_EQ(NotificationsStarting(kSwitcherPath).size(), 1u);
    // Whichever of the probe's files are there go before the next run.
    (void)handset::DeleteFile(std::string(kClientFolder) + "probe_hold");
    (void)handset::DeleteFile(std::string(kClientFolder) + "probe.marker");

    auto started = Clock::now();
    EXPECT_EQ(phone.Switcher(""), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "the lock died with its holder";
    ExpectOneCompleteArming();
}

TEST_F(EngineProcesses, UnloadingRightAfterTheCallWaitsForTheRun) {
    ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + "probe_hold", "1500"));
    handset::ModuleHandle engine = handset::LoadLibrary(kLibraryPath);
    ASSERT_NE(engine, nullptr);
    auto calculate =
        reinterpret_cast<int32_t (*)()>(handset::GetProcAddress(engine, "CalculateEvents"));
    ASSERT_NE(calculate, nullptr);
    auto started = Clock::now();
    ASSERT_EQ(calculate(), 1);
    ASSERT_TRUE(handset::FreeLibrary(engine));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1400));
    EXPECT_EQ(Lines("probe_runs.log"), 1u);
    ExpectOneCompleteArming();
}

}  // namespace
}  // namespace tickwork::testing
