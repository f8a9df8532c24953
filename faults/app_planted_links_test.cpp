// The application's save with "storage.dat" itself a link out of the root and links out at
// every name a save is likely to write beside it: the schedule is saved on the handset, the
// link replaced by the file, and no byte outside the root changes.
#include <gtest/gtest.h>

#if BELLTIDE_FAULTS_WITH_SCREEN
#include <filesystem>
#include <string>

#include "Belltide/tests/app_road_support.h"
#include "Belltide/tests/app_screen_support.h"
#include "platform/kernel/tests/sentinel.h"

namespace belltide::apptest {
namespace {

namespace fs = std::filesystem;

TEST(AppPlantedLinks, ASaveThroughTheScreenReplacesTheLinkAndWritesNothingOutside) {
    handset::testing::Sentinel outside;
    AppHandset phone;
    const std::string storage = phone.AppFolder() + "/storage.dat";
    fs::create_symlink(outside.file("victim"), storage);
    for (const std::string suffix : {".new", ".tmp", "~", ".bak", ".old"}) {
        fs::create_symlink(outside.file("victim"), storage + suffix);
    }
    const auto before = outside.Snapshot();

    ASSERT_TRUE(phone.Start());
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Done: a new Normal entry, saved at once
    // The header and the one new entry, in a plain file on the handset.
    ASSERT_TRUE(Eventually(
        [&] {
            return fs::is_regular_file(fs::symlink_status(storage)) &&
                   handset::testing::ReadHostFile(storage).size() == 8 + 52;
        },
        30))
        << "the schedule was saved on the handset";
    phone.Keys({"F2", "Down", "Down", "Down", "Down", "Enter"});  // Menu, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
}

}  // namespace
}  // namespace belltide::apptest

#else
TEST(AppPlantedLinks, NeedsTheScreen) {
    GTEST_SKIP() << "built without the window system (BELLTIDE_UI=OFF)";
}
#endif
