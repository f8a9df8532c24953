// The engine cannot arm what the user saved (here its run cannot get the arming lock, which
// another process holds; a full client folder ends the same way): the real program tells the
// user, and once the engine can arm again the next change is armed without a word.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <stdlib.h>

#include "TickworkLib/engine_paths.h"
#include "platform/kernel/mutex.h"
#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

TEST(AppNotArmed, TheProgramSaysSoAndTheNextChangeArms) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    // The start's arming works: nothing to tell.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return !Handles(phone.Notifications()).empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(ShowsWarningBox(phone.Shot()));

    // Held here for longer than a run waits for it: the save's run is dropped.
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    handset::NamedMutex lock;
    bool existed = false;
    ASSERT_TRUE(lock.Create(tickwork::ArmingLockName("\\Program Files\\Belltide\\storage.dat"),
                            false, &existed));
    // Taken once the start's own run has let it go.
    ASSERT_TRUE(
        handset::testing::Eventually([&] { return lock.Wait(0); }, std::chrono::seconds(30)));
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Done: a new Normal entry, saved
    EXPECT_TRUE(handset::testing::Eventually([&] { return ShowsWarningBox(phone.Shot()); },
                                             std::chrono::seconds(30)))
        << "told that it could not be armed";
    phone.Shot("not_armed_240x320");
    phone.Keys({"Enter"});
    EXPECT_FALSE(ShowsWarningBox(phone.Shot()));

    lock.Release();
    lock.Close();
    unsetenv("HANDSET_ROOT");
    const std::string before = phone.Notifications();
    phone.Keys({"F1"});
    phone.Keys({"F1"});
    ASSERT_TRUE(handset::testing::Eventually([&] { return phone.Notifications() != before; },
                                             std::chrono::seconds(30)))
        << "the next change is armed";
    EXPECT_FALSE(ShowsWarningBox(phone.Shot()));
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppNotArmed, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
