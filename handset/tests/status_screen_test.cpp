// The title bar shows the active profile's mark beside the handset's clock: a screenshot taken
// right after a switch shows the new profile's mark, and switching back shows the first one.
#include <gtest/gtest.h>

#include "testing/app_screen_support.h"

namespace handset::testing {
namespace {

using belltide::apptest::AppHandset;
using belltide::apptest::SameBesideTheStatus;

// The title bar's status half, where the clock and the mark are.
std::vector<uint32_t> StatusOf(const Surface& s) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < TitleBarHeight(); ++y)
        pixels.insert(pixels.end(), s.Row(y) + s.width / 2, s.Row(y) + s.width);
    return pixels;
}

// One "handset screenshot", as a person takes it: a single request, no settling first.
Surface Screenshot(const AppHandset& phone, const std::string& name) {
    const std::string file = phone.root() + "/../" + name + ".png";
    RunResult shot = phone.Handset({"screenshot", file});
    EXPECT_EQ(shot.status, 0) << shot.err;
    Surface surface;
    EXPECT_TRUE(DecodePng(ReadFile(file), &surface)) << file;
    belltide::apptest::SaveArtifact(surface, name);
    return surface;
}

TEST(StatusOnScreen, TheTitleBarShowsTheActiveProfileRightAfterEachSwitch) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    // The clock shows 8:00 for a minute from each setting: what differs is the mark.
    auto clockAtEight = [&] {
        ASSERT_EQ(phone.Handset({"clock", "set", "2026-12-18 08:00"}).status, 0);
    };
    auto switchTo = [&](const std::string& profile) {
        ASSERT_EQ(
            phone.Handset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", profile}).status, 0);
    };
    clockAtEight();
    const Surface normal = phone.Shot("status_normal");
    for (const char* profile : {"Silent", "Meeting", "Loud"}) {
        switchTo(profile);
        const Surface switched = Screenshot(phone, std::string("status_") + profile);
        EXPECT_NE(StatusOf(switched), StatusOf(normal)) << profile << ": the mark changed";
        EXPECT_TRUE(SameBesideTheStatus(switched, normal)) << profile << ": nothing else did";
        clockAtEight();
        EXPECT_EQ(phone.Shot().pixels, switched.pixels)
            << profile << ": the first screenshot after the switch already showed it whole";
        switchTo("Normal");
        clockAtEight();
        EXPECT_EQ(phone.Shot().pixels, normal.pixels) << "back to Normal's mark";
    }
}

}  // namespace
}  // namespace handset::testing
