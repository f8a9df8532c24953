// The application with "storage.dat" itself a link out of the root and links out at every name
// a save is likely to write beside it: the link is not followed, so the schedule cannot be
// read; the program says so, saves nothing over it, and no byte outside the root changes.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <filesystem>
#include <string>

#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"
#include "testing/sentinel.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

TEST(AppPlantedLinks, AScheduleThatLinksOutIsNeitherReadNorWrittenThrough) {
    handset::testing::Sentinel outside;
    AppHandset phone;
    const std::string storage = phone.AppFolder() + "/storage.dat";
    fs::create_symlink(outside.file("victim"), storage);
    for (const std::string suffix : {".new", ".tmp", "~", ".bak", ".old"}) {
        fs::create_symlink(outside.file("victim"), storage + suffix);
    }
    const auto before = outside.Snapshot();

    ASSERT_TRUE(phone.Start());
    EXPECT_TRUE(ShowsWarningBox(phone.Shot("planted_link_at_start_240x320"))) << "told at start";
    phone.Keys({"Enter"});
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Done: a new Normal entry, which is not saved over the link
    EXPECT_TRUE(ShowsWarningBox(phone.Shot("planted_link_on_save_240x320"))) << "told on save";
    phone.Keys({"Enter"});
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_TRUE(fs::is_symlink(storage)) << "the link is left as it is";
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppPlantedLinks, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
