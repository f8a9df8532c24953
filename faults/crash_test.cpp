// Programs killed in the middle of their work: the next start recovers, nothing is lost and
// no lock stays held.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/engine_list.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"
#include "testing/fault_random.h"
#include "testing/handset_service.h"
#include "testing/installed_handset.h"
#include "testing/process_group.h"

namespace belltide {
namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using Clock = std::chrono::steady_clock;

const char kSwitcher[] = "\\Program Files\\Belltide\\BelltideUtil.exe";

// A schedule of `entries` weekly entries, profile Normal, at distinct minutes of a day from
// 09:00 to 20:59 (a twelve-hour span), as many entries as there are minutes in it at most.
void WriteSchedule(int entries) {
    StringSink schedule;
    const uint8_t header[8] = {0x04, 0xCE, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00};
    schedule.Write(header, sizeof header);
    const char16_t name[] = u"Normal";
    for (int i = 0; i < entries; ++i) {
        EngineItem item;
        item.kind = OCCURS_WEEKLY;
        item.id = uint32_t(i + 1);
        item.dateTime =
            FILETIME{128756196000000000ULL + uint64_t(i % 720) * handset::kTicksPerMinute};
        item.payload.assign(reinterpret_cast<const uint8_t*>(name),
                            reinterpret_cast<const uint8_t*>(name) + sizeof name);
        item.Write(schedule);
    }
    ASSERT_TRUE(
        handset::WriteWholeFile("\\Program Files\\Belltide\\storage.dat", schedule.bytes()));
}

struct Armed {
    int timed = 0, events = 0;
    uint64_t stateBytes = 0;
};

Armed WhatIsArmed(const std::string& root) {
    Armed armed;
    std::vector<handset::NotificationEntry> entries;
    handset::ListNotifications(&entries);
    for (const auto& n : entries) {
        if (n.application != kSwitcher) continue;
        (n.type == handset::kTriggerTime ? armed.timed : armed.events)++;
    }
    std::error_code ec;
    armed.stateBytes = fs::file_size(root + "/Program Files/Belltide/events.tmp", ec);
    return armed;
}

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(
            phone.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}).status,
            0);
        setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    }
    void TearDown() override { unsetenv("HANDSET_ROOT"); }

    // Starts a device program through the handset and kills it after `delay`.
    void StartAndKill(std::vector<std::string> args, std::chrono::microseconds delay) {
        args.insert(args.begin(), {handset::testing::HandsetProgram(), "--root", phone.root()});
        handset::testing::StartAndKillGroup(std::move(args), delay);
    }

    handset::testing::Subreaper subreaper;
    InstalledHandset phone;
    std::mt19937 rng{handset::testing::FaultSeedOr("crash", 4242)};
};

TEST_F(CrashTest, AKilledArmingRunNeverBlocksTheNextOne) {
    WriteSchedule(2000);  // a run long enough to be killed in the middle
    // Nothing falls due while the rounds run: a moment that came during a run would be left
    // for the service to start (none runs here) and counted as a second armed notification.
    FILETIME evening;
    ASSERT_TRUE(handset::ParseMoment("2010-03-05 21:30:00.000", &evening));
    ASSERT_TRUE(handset::SetLocalClock(evening));
    std::uniform_int_distribution<int> delayUs(0, 40000);
    for (int round = 0; round < 25; ++round) {
        StartAndKill({"start", "--wait", kSwitcher}, std::chrono::microseconds(delayUs(rng)));
        const auto start = Clock::now();
        auto rearm = phone.Run({"start", "--wait", kSwitcher});
        const auto took = Clock::now() - start;
        ASSERT_EQ(rearm.status, 0) << "round " << round << ": " << rearm.err;
        EXPECT_LT(took, std::chrono::seconds(5))
            << "round " << round << ": a lock outlived its holder";
        Armed armed = WhatIsArmed(phone.root());
        ASSERT_EQ(armed.timed, 1) << "round " << round;
        ASSERT_EQ(armed.events, 1) << "round " << round;
        ASSERT_EQ(armed.stateBytes, 8u) << "round " << round;
    }
}

TEST_F(CrashTest, AKilledInstallationCanBeDoneAgain) {
    ASSERT_EQ(phone.Run({"uninstall", "Belltide"}).status, 0);
    std::uniform_int_distribution<int> delayUs(0, 60000);
    const std::string package = std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide";
    for (int round = 0; round < 10; ++round) {
        StartAndKill({"install", package}, std::chrono::microseconds(delayUs(rng)));
        phone.Run({"uninstall", "Belltide"});  // fails when the killed one never recorded it
        auto again = phone.Run({"install", package});
        ASSERT_EQ(again.status, 0) << "round " << round << ": " << again.err;
        EXPECT_EQ(handset::testing::ReadFile(phone.Host("Windows/StartUp/TickworkCheck.lnk")),
                  "50#\"\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe\"");
        ASSERT_EQ(phone.Run({"uninstall", "Belltide"}).status, 0);
        EXPECT_FALSE(fs::exists(phone.Host("Program Files/Belltide")));
    }
}

TEST_F(CrashTest, AKilledServiceLosesNoSwitchAndFiresNoneTwice) {
    WriteSchedule(1);  // every day at 09:00
    FILETIME before;
    ASSERT_TRUE(handset::ParseMoment("2010-03-05 08:59:59.000", &before));
    ASSERT_TRUE(handset::SetLocalClock(before));
    ASSERT_EQ(phone.Run({"start", "--wait", kSwitcher}).status, 0);
    // The service dies at a random moment around the switch and is started again.
    StartAndKill({"run"}, std::chrono::microseconds(
                              std::uniform_int_distribution<int>(500000, 1500000)(rng)));
    handset::testing::HandsetService service(phone.root());
    handset::testing::Eventually(
        [&] {
            return phone.Run({"profile", "--history", "--json"}).out.find("Normal") !=
                   std::string::npos;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(25));
    // A second switch would show in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string history = phone.Run({"profile", "--history", "--json"}).out;
    service.Stop();
    size_t first = history.find("\"profile\": \"Normal\"");
    ASSERT_NE(first, std::string::npos) << history;
    EXPECT_EQ(history.find("\"profile\": \"Normal\"", first + 1), std::string::npos)
        << "switched twice: " << history;
    EXPECT_EQ(WhatIsArmed(phone.root()).timed, 1) << "the next day is armed";
}

}  // namespace
}  // namespace belltide
