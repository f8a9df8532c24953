// Every path of the engine follows from its own library file.
#include <gtest/gtest.h>

#include <string>

#include "TickworkLib/engine_paths.h"

namespace tickwork {
namespace {

TEST(EnginePaths, FollowTheLibrarysFolderNotItsName) {
    struct Case {
        const char* library;
        const char* schedule;
        const char* switcher;
        const char* state;
        const char* lock;
    } cases[] = {
        {"\\Program Files\\Belltide\\Belltide.dll", "\\Program Files\\Belltide\\storage.dat",
         "\\Program Files\\Belltide\\BelltideUtil.exe", "\\Program Files\\Belltide\\events.tmp",
         "$program files$belltide$storage.dat"},
        {"\\Program Files\\Other\\Other.dll", "\\Program Files\\Other\\storage.dat",
         "\\Program Files\\Other\\OtherUtil.exe", "\\Program Files\\Other\\events.tmp",
         "$program files$other$storage.dat"},
        // The switcher is named after the folder even when the library is not.
        {"\\Apps\\Clock\\Engine.dll", "\\Apps\\Clock\\storage.dat", "\\Apps\\Clock\\ClockUtil.exe",
         "\\Apps\\Clock\\events.tmp", "$apps$clock$storage.dat"},
    };
    for (const Case& c : cases) {
        EnginePaths paths;
        ASSERT_TRUE(DeriveEnginePaths(c.library, &paths)) << c.library;
        EXPECT_EQ(paths.folder, std::string(c.schedule).substr(0, paths.folder.size()));
        EXPECT_EQ(paths.folder.back(), '\\');
        EXPECT_EQ(paths.schedule, c.schedule);
        EXPECT_EQ(paths.switcher, c.switcher);
        EXPECT_EQ(paths.stateFile, c.state);
        EXPECT_EQ(paths.lockName, c.lock);
        EXPECT_EQ(paths.traceFile, paths.folder + "Tickwork3_log.txt");
    }
}

TEST(EnginePaths, LockNameIsTheSameForEveryLetterCase) {
    EXPECT_EQ(ArmingLockName("\\PROGRAM FILES\\BellTide\\Storage.DAT"),
              ArmingLockName("\\program files\\belltide\\storage.dat"));
    EXPECT_EQ(ArmingLockName("\\Ä\\x"), "$Ä$x");  // bytes of other scripts are kept whole
}

TEST(EnginePaths, RefusesWhatWouldNotFitOrHasNoFolder) {
    EnginePaths paths;
    EXPECT_FALSE(DeriveEnginePaths("Belltide.dll", &paths));
    // 245 characters of folder leave no room for "Tickwork3_log.txt" in 260 units.
    std::string deep = "\\" + std::string(245, 'a') + "\\Belltide.dll";
    EXPECT_FALSE(DeriveEnginePaths(deep, &paths));
    std::string fits = "\\" + std::string(100, 'a') + "\\Belltide.dll";
    EXPECT_TRUE(DeriveEnginePaths(fits, &paths));
}

}  // namespace
}  // namespace tickwork
