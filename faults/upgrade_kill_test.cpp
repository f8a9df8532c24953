// Installations killed at random moments, upgrades above all: whatever the moment, the next
// handset command leaves a working phone, the package wholly the old or wholly the new
// version, its shortcut and key there, the user's files kept and, after a reset, the schedule
// armed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "faults/working_phone.h"
#include "platform/kernel/clock.h"
#include "testing/engine_files.h"
#include "testing/fault_random.h"
#include "testing/installed_handset.h"
#include "testing/process_group.h"

namespace belltide::faults {
namespace {

using handset::testing::InstalledHandset;
using handset::testing::ReadFile;
using handset::testing::TempFolder;

// The built package with another switcher and a file of its own, so the two versions differ
// in a file both ship and in one only the second does.
std::string SecondVersion(const TempFolder& scratch) {
    const fs::path package = fs::path(scratch.path()) / "Belltide";
    fs::copy(std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide", package,
             fs::copy_options::recursive);
    fs::copy_file(
        std::string(BELLTIDE_BUILD_DIR) + "/testdata/BelltideUtil-9.1.0.0/BelltideUtil.exe",
        package / "BelltideUtil.exe", fs::copy_options::overwrite_existing);
    fs::create_directories(package / "notes");
    std::ofstream(package / "notes" / "changes.txt") << "what the second version changed\n";
    return package.string();
}

TEST(UpgradeKill, AnInstallationKilledAtAnyMomentLeavesAWorkingPhone) {
    handset::testing::Subreaper subreaper;
    TempFolder scratch;
    const std::vector<PackageVersion> versions = {
        ReadVersion(std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"),
        ReadVersion(SecondVersion(scratch))};
    InstalledHandset phone({.packages = {"Belltide"}, .nameRoot = true});
    // A schedule whose moment lies hours away, so the arming is the same after every boot.
    ASSERT_EQ(phone.Run({"clock", "set", "2030-05-06 21:30"}).status, 0);
    handset::FILETIME nine;
    ASSERT_TRUE(handset::ParseMoment("2030-05-06 09:00:00.000", &nine));
    ASSERT_TRUE(tickwork::testing::WriteSchedule(
        tickwork::testing::kClientFolder,
        {tickwork::testing::Entry(1, belltide::OCCURS_WEEKLY, nine, "Meeting")}));
    const std::map<std::string, std::string> userFiles = {
        {"storage.dat", ReadFile(phone.Host("Program Files/Belltide/storage.dat"))}};
    std::ofstream(phone.Host("Program Files/Belltide/storage.dat.bak")) << "the user's backup";
    const std::map<std::string, std::string> kept = {{"storage.dat", userFiles.at("storage.dat")},
                                                     {"storage.dat.bak", "the user's backup"}};

    // The moments cover a whole upgrade on this machine as loaded as it is now, and a little
    // beyond: one is timed first (there and back).
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(phone.Run({"install", versions[1].dir}).status, 0);
    ASSERT_EQ(phone.Run({"install", versions[0].dir}).status, 0);
    const auto upgradeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count() /
                           2;
    std::mt19937 random(handset::testing::FaultSeed("upgrade kill"));
    std::uniform_int_distribution<int64_t> delayUs(0, upgradeUs * 5 / 4);
    const int rounds = handset::testing::FaultRounds(20);
    size_t installed = 0;
    int broken = 0, old = 0, fresh = 0;
    for (int round = 0; round < rounds; ++round) {
        const size_t target = 1 - installed;
        handset::testing::StartAndKillGroup({handset::testing::HandsetProgram(), "--root",
                                             phone.root(), "install", versions[target].dir},
                                            std::chrono::microseconds(delayUs(random)));
        // The next command of any kind finishes or takes back what the killed one began.
        const auto listed = phone.Run({"packages"});
        std::string problem;
        if (listed.out != "Belltide\t\\Program Files\\Belltide\n")
            problem = "packages lists: " + listed.out + listed.err;
        size_t which = versions.size();
        if (problem.empty()) problem = WholePackageProblem(phone.root(), versions, kept, &which);
        if (problem.empty()) problem = ArmedAfterResetProblem(phone.Run({"reset"}));
        if (!problem.empty()) {
            ++broken;
            ADD_FAILURE() << "round " << round << ": " << problem;
            // A broken phone is mended by hand so the next rounds start from a whole one.
            ASSERT_EQ(phone.Run({"install", versions[target].dir}).status, 0);
            which = target;
        }
        (which == target ? fresh : old)++;
        installed = which;
    }
    std::printf(
        "upgrade kill: %d rounds killed within %lld ms, %d left the old version, %d the "
        "new, %d broken\n",
        rounds, static_cast<long long>(upgradeUs * 5 / 4000), old, fresh, broken);
    EXPECT_EQ(broken, 0);
    // Kills landed before upgrades were done, so they did cut into the work.
    EXPECT_GT(old, 0);
}

}  // namespace
}  // namespace belltide::faults
