// A schedule that is there but cannot be read, under the real programs: the application tells
// the user at start and at every change, keeps the file byte for byte, makes no copy of it,
// and leaves the arming made from it alone; once the file reads again the next change keeps
// its entries and is armed. The engine, run by the switcher, says in its trace that it could
// not read the schedule rather than that there was nothing in it.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"
#include "testing/file_override.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

// Five weekly Normal entries at 06:00 .. 10:00 on every day, as the application writes them.
std::string FiveEntrySchedule() {
    std::vector<uint64_t> moments;
    // Midnight of a day in 2022 plus 6 + i hours.
    for (int i = 0; i < 5; ++i)
        moments.push_back(132869376000000000ull + uint64_t(6 + i) * 36000000000ull);
    return WeeklyNormalSchedule(moments);
}

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class AppUnreadable : public ::testing::Test {
  protected:
    void SetUp() override {
        storage_ = phone_.AppFolder() + "/storage.dat";
        std::ofstream(storage_, std::ios::binary) << FiveEntrySchedule();
        // Armed from the readable file, as the phone was before the file went bad.
        RunResult armed = phone_.Handset({"start", "--wait", switcher_});
        ASSERT_EQ(armed.status, 0) << armed.err;
        ASSERT_TRUE(handset::testing::Eventually(
            [&] { return TimedStarts(phone_.Notifications()).size() == 1; },
            std::chrono::seconds(30)))
            << phone_.Notifications();
    }
    // Mode 000, and the programs started without root's override of it.
    // False where root's override cannot be taken away (no capability control).
    bool HideSchedule() {
        fs::permissions(storage_, fs::perms::none);
        phone_.beforeExec = &handset::testing::DropFileOverrideForGood;
        return !handset::testing::ChildCanRead(storage_);
    }

    AppHandset phone_;
    std::string storage_;
    const std::string switcher_ = "\\Program Files\\Belltide\\BelltideUtil.exe";
};

TEST_F(AppUnreadable, TheProgramTellsKeepsTheFileAndTheArmingAndSavesOnceItReads) {
    const std::string bytes = FiveEntrySchedule();
    const std::string armed = phone_.Notifications();
    const std::set<std::string> folderBefore = FolderNames(phone_.AppFolder());
    if (!HideSchedule()) GTEST_SKIP() << "programs started here keep root's file override";

    ASSERT_TRUE(phone_.Start());
    EXPECT_TRUE(ShowsWarningBox(phone_.Shot("unreadable_at_start_240x320"))) << "told at start";
    phone_.Keys({"Enter"});
    EXPECT_FALSE(ShowsWarningBox(phone_.Shot()));
    phone_.Keys({"F1"});
    phone_.Keys({"F1"});  // Done: a new Normal entry
    EXPECT_TRUE(ShowsWarningBox(phone_.Shot("unreadable_on_save_240x320"))) << "told on save";
    phone_.Keys({"Enter"});
    fs::permissions(storage_, fs::perms::owner_read);
    EXPECT_EQ(handset::testing::ReadFile(storage_), bytes) << "kept byte for byte";
    EXPECT_EQ(FolderNames(phone_.AppFolder()), folderBefore) << "no copy, no temporary file";
    EXPECT_EQ(phone_.Notifications(), armed) << "the arming from the good file stays";

    // Readable again: the next change keeps the five and adds both new entries.
    fs::permissions(storage_, fs::perms::owner_read | fs::perms::owner_write);
    phone_.Keys({"F1"});
    phone_.Keys({"F1"});
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return handset::testing::ReadFile(storage_).size() == 8 + 7 * 52; },
        std::chrono::seconds(30)))
        << handset::testing::ReadFile(storage_).size();
    EXPECT_EQ(handset::testing::ReadFile(storage_).substr(0, bytes.size()), bytes);
    EXPECT_FALSE(ShowsWarningBox(phone_.Shot()));
    EXPECT_FALSE(fs::exists(storage_ + ".bak"));
    EXPECT_TRUE(handset::testing::Eventually([&] { return phone_.Notifications() != armed; },
                                             std::chrono::seconds(30)))
        << "re-armed";
    phone_.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone_.WaitExit(), 0);
}

// The traced engine, run by the switcher, names the failed read; a missing file is still
// "no items".
TEST_F(AppUnreadable, TheEngineTracesAScheduleItCannotRead) {
    for (const char* name : {"Belltide.dll", "BelltideUtil.exe"}) {
        fs::copy_file(std::string(BELLTIDE_BIN_DIR) + "/traced/" + name,
                      phone_.AppFolder() + "/" + name, fs::copy_options::overwrite_existing);
    }
    const std::string trace = phone_.AppFolder() + "/Tickwork3_log.txt";
    const std::string armed = phone_.Notifications();
    if (!HideSchedule()) GTEST_SKIP() << "programs started here keep root's file override";
    pid_t pid = fork();
    if (pid == 0) {
        handset::testing::DropFileOverrideForGood();
        std::string program = handset::testing::HandsetProgram();
        std::string root = phone_.root();
        execl(program.c_str(), program.c_str(), "--root", root.c_str(), "start", "--wait",
              switcher_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string lines = handset::testing::ReadFile(trace);
    EXPECT_NE(lines.find("Error reading storage \\Program Files\\Belltide\\storage.dat: 5"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("No items found"), std::string::npos) << lines;
    // What was armed from the good file stays armed, and the switcher says it could not arm.
    EXPECT_EQ(phone_.Notifications(), armed);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);

    fs::remove(storage_);
    fs::remove(trace);
    ASSERT_EQ(phone_.Handset({"start", "--wait", switcher_}).status, 0);
    EXPECT_NE(handset::testing::ReadFile(trace).find("No items found"), std::string::npos);
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppUnreadable, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
