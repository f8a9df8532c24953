// Installing a new build over the installed one, as a user does after a change: the schedule
// typed on the screen stays byte for byte and stays armed, and the new programs are the ones
// on the phone.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/version.h"
#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kThursdayMorning = "2031-03-06 10:00:00";
constexpr const char* kFridayNine = "2031-03-07 09:00:00.000";

// The most significant half of a file's fixed version ("9.1"), empty without one.
std::string VersionOf(const AppHandset& phone, const std::string& devicePath) {
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    uint32_t size = handset::GetFileVersionInfoSize(devicePath);
    std::vector<uint8_t> block(size);
    const handset::FixedFileInfo* fixed = nullptr;
    std::string version;
    if (size != 0 && handset::GetFileVersionInfo(devicePath, size, block.data()) &&
        handset::QueryFixedFileInfo(block.data(), size, &fixed)) {
        version = std::to_string(fixed->fileVersionMS >> 16) + "." +
                  std::to_string(fixed->fileVersionMS & 0xFFFF);
    }
    unsetenv("HANDSET_ROOT");
    return version;
}

// The built package with a switcher and a boot program of other versions.
std::string NewerPackage(const handset::testing::TempFolder& scratch) {
    const fs::path package = fs::path(scratch.path()) / "Belltide";
    fs::copy(std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide", package,
             fs::copy_options::recursive);
    fs::copy_file(
        std::string(BELLTIDE_BUILD_DIR) + "/testdata/BelltideUtil-9.1.0.0/BelltideUtil.exe",
        package / "BelltideUtil.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(
        std::string(BELLTIDE_BUILD_DIR) + "/testdata/TickworkCheck-2.0.0.0/TickworkCheck.exe",
        package / "TickworkCheck.exe", fs::copy_options::overwrite_existing);
    return package.string();
}

std::vector<std::string> TimedStartsOf(const AppHandset& phone) {
    return TimedStarts(phone.Notifications());
}

TEST(AppUpgrade, AnUpgradeKeepsTheScheduleTypedOnTheScreenArmedAndRunsTheNewPrograms) {
    AppHandset phone;
    handset::testing::TempFolder scratch;
    ASSERT_EQ(phone.Handset({"clock", "set", kThursdayMorning}).status, 0);
    ASSERT_TRUE(phone.Start());
    // Meeting, weekly, 09:00, every day; Done.
    phone.Keys({"F1", "Right", "Right", "Down", "Right", "Down", "0", "9", "0", "0", "F1"});
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return TimedStartsOf(phone) == std::vector<std::string>{kFridayNine}; },
        std::chrono::seconds(30)))
        << phone.Notifications();
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    ASSERT_EQ(phone.WaitExit(), 0);
    // What the engine keeps beside the schedule is the engine's own; the backup is the user's.
    const std::string storage = handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");
    ASSERT_GT(storage.size(), 8u);
    std::ofstream(phone.AppFolder() + "/storage.dat.bak", std::ios::binary) << storage << "older";
    const std::string backup = handset::testing::ReadFile(phone.AppFolder() + "/storage.dat.bak");
    EXPECT_EQ(VersionOf(phone, "\\Program Files\\Belltide\\BelltideUtil.exe"), "");

    RunResult upgrade = phone.Handset({"install", NewerPackage(scratch)});
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.out, "upgraded Belltide in \\Program Files\\Belltide\n");
    EXPECT_EQ(upgrade.err, "");

    EXPECT_EQ(handset::testing::ReadFile(phone.AppFolder() + "/storage.dat"), storage);
    EXPECT_EQ(handset::testing::ReadFile(phone.AppFolder() + "/storage.dat.bak"), backup);
    EXPECT_EQ(TimedStartsOf(phone), std::vector<std::string>{kFridayNine})
        << "armed as before, without a boot: " << phone.Notifications();
    EXPECT_EQ(VersionOf(phone, "\\Program Files\\Belltide\\BelltideUtil.exe"), "9.1");
    EXPECT_EQ(VersionOf(phone, "\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe"), "2.0");
    EXPECT_EQ(phone.Handset({"packages"}).out, "Belltide\t\\Program Files\\Belltide\n");

    // The new switcher and the application run on the kept schedule.
    RunResult rearm =
        phone.Handset({"start", "--wait", "\\Program Files\\Belltide\\BelltideUtil.exe"});
    EXPECT_EQ(rearm.status, 0) << rearm.err;
    EXPECT_EQ(TimedStartsOf(phone), std::vector<std::string>{kFridayNine});
    ASSERT_TRUE(phone.Start());
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_EQ(handset::testing::ReadFile(phone.AppFolder() + "/storage.dat"), storage);
}

}  // namespace
}  // namespace belltide::apptest
