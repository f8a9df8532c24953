// The application under a file-size limit smaller than the schedule it must write: the save
// fails as a write, not by SIGXFSZ. The program keeps running and tells the user, the old
// "storage.dat" stays byte for byte and nothing half-written is left beside it.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"
#include "testing/fault_random.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

// The names in the folder that belong to the schedule file (its temporary file, a copy).
std::set<std::string> ScheduleNames(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("storage", 0) == 0) names.insert(name);
    }
    return names;
}

TEST(AppLimits, ASaveCutByTheFileSizeLimitFailsAsAWriteAndKeepsTheOldFile) {
    AppHandset phone;
    const std::string storage = phone.AppFolder() + "/storage.dat";
    // One weekly Normal entry at 07:30 on every day (a morning in 2022): 60 bytes.
    const std::string old = WeeklyNormalSchedule({133000000000000000ull});
    std::ofstream(storage, std::ios::binary) << old;
    // Anywhere from nothing to one byte short of the two-entry file the save must write.
    std::mt19937 random{handset::testing::FaultSeed("file-size limit")};
    const rlim_t limit = std::uniform_int_distribution<rlim_t>(0, old.size() + 51)(random);
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    ASSERT_TRUE(phone.Start());
    // Lowered once the program runs and its start has armed the schedule, so only the save
    // meets it.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return TimedStarts(phone.Notifications()).size() == 1; }, std::chrono::seconds(30)));
    struct rlimit lowered {
        limit, limit
    };
    ASSERT_EQ(prlimit(phone.pid(), RLIMIT_FSIZE, &lowered, nullptr), 0) << std::strerror(errno);
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Done: a new Normal entry
    EXPECT_TRUE(ShowsWarningBox(phone.Shot("file_size_limit_save_240x320")))
        << "the save-failed message box";
    EXPECT_EQ(handset::testing::ReadFile(storage), old);
    EXPECT_EQ(ScheduleNames(phone.AppFolder()), std::set<std::string>{"storage.dat"})
        << "nothing left beside it";
    phone.Keys({"Enter"});
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0) << "ended by a signal shows as 128 + its number";
}

// A file-size limit smaller than the registry's index, which a program rebuilds when it is
// gone: the catalogue cannot be read. The fixed message is shown, the cause is said beside it
// on standard error, and the program ends with a failure, not with 0.
TEST(AppLimits, ACatalogueTheLimitKeepsClosedIsSaidWithItsCause) {
    AppHandset phone;
    fs::remove(phone.root() + "/.handset/registry.db-shm");
    phone.beforeExec = [] {
        struct rlimit lowered {
            16 * 1024, 16 * 1024
        };
        setrlimit(RLIMIT_FSIZE, &lowered);
    };
    ASSERT_TRUE(phone.Start());
    EXPECT_TRUE(ShowsErrorBox(phone.Shot("catalogue_file_size_limit_240x320")));
    phone.Keys({"Enter"});
    EXPECT_EQ(phone.WaitExit(), 1);
    const std::string err = phone.Stderr();
    EXPECT_NE(err.find("cannot load the profile information"), std::string::npos) << err;
    EXPECT_NE(err.find("file-size limit"), std::string::npos) << err;
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppLimits, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
