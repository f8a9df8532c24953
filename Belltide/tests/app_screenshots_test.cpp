// Pictures of every screen of the program at both screen sizes, kept under
// test-artifacts/app/ for a person to look at, made by driving the real program with keys.
#include <gtest/gtest.h>

#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

class Screenshots : public ::testing::TestWithParam<std::string> {};

// Distinct colours on the screen: a blank or half-drawn screen has very few.
size_t Colours(const handset::Surface& s) {
    std::vector<uint32_t> seen(s.pixels);
    std::sort(seen.begin(), seen.end());
    return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
}

TEST_P(Screenshots, EveryScreen) {
    const std::string size = GetParam();
    AppHandset phone;
    ASSERT_TRUE(phone.Start(size));
    handset::Surface empty = phone.Shot("main_empty_" + size);
    phone.Keys({"F1", "F1"});  // New, Done: a Normal entry for now
    phone.Keys({"F1", "Right", "Down", "Right", "Right", "F1"});  // Silent, next 24 hours
    phone.Keys({"F1", "Right", "Right", "Down", "Right", "F1"});  // Meeting, Weekly
    handset::Surface several = phone.Shot("main_entries_" + size);
    EXPECT_NE(several.pixels, empty.pixels);
    phone.Keys({"F2", "Down", "Enter"});  // Disable the selected entry
    phone.Shot("main_selected_off_" + size);
    phone.Keys({"F2"});
    EXPECT_GT(Colours(phone.Shot("menu_open_" + size)), 8u);
    phone.Keys({"Escape", "F2", "Enter"});  // Delete
    phone.Shot("delete_question_" + size);
    phone.Keys({"F2", "F2", "Down", "Down", "Enter"});  // No; About
    phone.Shot("about_" + size);
    phone.Keys({"Enter", "F2", "Down", "Down", "Down", "Enter"});  // Help
    EXPECT_GT(Colours(phone.Shot("help_" + size)), 8u);
    phone.Keys({"F1", "F2", "Down", "Down", "Down", "Down", "Enter"});  // Ok; Exit
    EXPECT_EQ(phone.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screenshots, ::testing::Values("240x320", "176x220"));

}  // namespace
}  // namespace belltide::apptest
