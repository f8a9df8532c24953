// A full disk under the real program: a handset whose root is a small tmpfs, filled to the
// last byte while Belltide.exe runs. A new entry then cannot be saved: the old "storage.dat"
// must survive byte for byte, nothing half-written may be left beside it, the user is told,
// and the engine is not run for a schedule that is not on disk. Once space is free again the
// next change saves and is armed.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"
#include "testing/disk_filler.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

// Reads of "storage.dat" show in its access time on a strictatime mount: the engine reads the
// file on every run and the program itself only once, at start.
int64_t AccessTime(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
}

// The access time once no read has touched the file for a second (an engine run reads it
// more than once).
int64_t SettledAccessTime(const std::string& path) {
    int64_t seen = AccessTime(path);
    for (int quiet = 0; quiet < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int64_t now = AccessTime(path);
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    return seen;
}

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

class AppFullDisk : public ::testing::Test {
  protected:
    // Moves the installed handset onto a fresh tmpfs mounted at the same path; false (with
    // the reason in `why`) when this machine does not let the test mount one.
    bool MoveOntoSmallTmpfs(std::string* why) {
        const std::string root = phone_->root(), staged = root + ".staged";
        fs::rename(root, staged);
        fs::create_directory(root);
        // Room for the handset and the package (its size depends on the build type: debug
        // information makes it ten times larger) and a little more.
        uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(staged)) {
            if (entry.is_regular_file()) bytes += entry.file_size();
        }
        const std::string size = "size=" + std::to_string(bytes / 1024 + 4096) + "k";
        if (mount("tmpfs", root.c_str(), "tmpfs", MS_STRICTATIME, size.c_str()) != 0) {
            *why = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
            fs::remove(root);
            fs::rename(staged, root);
            return false;
        }
        mounted_ = root;
        fs::copy(staged, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(staged);
        return true;
    }
    void TearDown() override {
        if (!phone_) return;
        std::string root = phone_->root();
        phone_.reset();  // ends the program, empties the mount
        if (!mounted_.empty() && umount2(mounted_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "umount " << mounted_ << ": " << std::strerror(errno);
        std::error_code ignored;
        fs::remove_all(fs::path(root).parent_path(), ignored);
    }

    std::unique_ptr<AppHandset> phone_ = std::make_unique<AppHandset>();
    std::string mounted_;
};

TEST_F(AppFullDisk, ASaveThatFindsNoSpaceKeepsTheOldFileTellsTheUserAndArmsNothing) {
    std::string why;
    if (!MoveOntoSmallTmpfs(&why)) GTEST_SKIP() << why;
    AppHandset& phone = *phone_;
    const std::string storage = phone.AppFolder() + "/storage.dat";
    // One weekly Normal entry at 07:30 on every day (a morning in 2022).
    const std::string old = WeeklyNormalSchedule({133000000000000000ull});
    std::ofstream(storage, std::ios::binary) << old;
    const int64_t written = AccessTime(storage);

    ASSERT_TRUE(phone.Start());
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return TimedStarts(phone.Notifications()).size() == 1; }, std::chrono::seconds(30)))
        << phone.Notifications();
    const int64_t armedRead = SettledAccessTime(storage);
    ASSERT_NE(armedRead, written) << "the start-up run read the file: the probe works";
    const std::string armed = phone.Notifications();
    const std::set<std::string> folderBefore = FolderNames(phone.AppFolder());

    handset::testing::FillFileSystem(phone.root() + "/filler");
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Done: a new Normal entry
    handset::Surface box = phone.Shot("full_disk_save_failed_240x320");
    EXPECT_TRUE(ShowsWarningBox(box)) << "the save-failed message box";
    // Looked at before this test reads the file itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(AccessTime(storage), armedRead) << "the engine read the schedule";
    EXPECT_EQ(handset::testing::ReadFile(storage), old);
    EXPECT_EQ(FolderNames(phone.AppFolder()), folderBefore) << "no temporary file left behind";
    EXPECT_EQ(phone.Notifications(), armed);

    phone.Keys({"Enter"});  // OK
    EXPECT_FALSE(ShowsWarningBox(phone.Shot()));
    fs::remove(phone.root() + "/filler");
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // a further new entry, saved with the one kept in the list
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return handset::testing::ReadFile(storage).size() == 8 + 3 * 52; },
        std::chrono::seconds(30)))
        << handset::testing::ReadFile(storage).size();
    EXPECT_EQ(handset::testing::ReadFile(storage).substr(0, old.size()), old);
    EXPECT_FALSE(ShowsWarningBox(phone.Shot()));
    EXPECT_TRUE(handset::testing::Eventually([&] { return phone.Notifications() != armed; },
                                             std::chrono::seconds(30)))
        << "re-armed";

    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppFullDisk, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
