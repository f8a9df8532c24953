// Start-up and exit of the real program on fresh handsets: the single-instance rule, the two
// fatal start-up cases and the engine's first re-arm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/app_screen_support.h"
#include "testing/eventually.h"

namespace belltide::apptest {
namespace {

using handset::testing::Eventually;

bool NoNotifications(const std::string& json) {
    return json.find("\"handle\"") == std::string::npos;
}

// The title bar is dark; a line of it that holds text differs from its plain background.
bool TitleBarHasText(const handset::Surface& s) {
    uint32_t background = Pixel(s, s.width - 2, 2);
    for (int y = 2; y < 16; ++y)
        for (int x = 2; x < s.width / 2; ++x)
            if (Pixel(s, x, y) != background) return true;
    return false;
}

TEST(AppStartup, StartsArmsTheEngineAndExitsWithZero) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    // The one call at start-up: the engine registers the switcher for clock changes.
    std::string armed;
    Eventually([&] { return !NoNotifications(armed = phone.Notifications()); },
               std::chrono::seconds(5));
    EXPECT_NE(armed.find("\"event\""), std::string::npos) << armed;
    // The menu of an empty list opens on About (Delete and Disable are grayed); Exit.
    phone.Keys({"F2", "Down", "Down", "Enter"});
    EXPECT_EQ(phone.WaitExit(), 0);
    EXPECT_EQ(phone.Stderr(), "");
}

TEST(AppStartup, SecondStartBringsTheFirstForwardAndEndsWithoutWindow) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    EXPECT_EQ(phone.RunAgain(), 0);
    EXPECT_EQ(phone.secondErr(), "");
    // The first instance took the request and is still the one on the screen.
    std::string request = phone.AppFolder() + "/Belltide.front";
    EXPECT_TRUE(
        Eventually([&] { return !std::filesystem::exists(request); }, std::chrono::seconds(5)));
    EXPECT_TRUE(TitleBarHasText(phone.Shot()));
    phone.Keys({"F2", "Down", "Down", "Enter"});  // from About, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
}

// A second start settles the single-instance rule before it loads the application: neither
// the application library nor the window system's libraries (SDL2, the font configuration)
// are ever opened, as the dynamic loader's own account of the files it loads shows.
TEST(AppStartup, ASecondStartLoadsNoneOfTheApplication) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    ASSERT_EQ(phone.RunAgain({{"LD_DEBUG", "files"}}), 0);
    const std::string& loaded = phone.secondErr();
    EXPECT_NE(loaded.find("file="), std::string::npos) << "no account of the loaded files";
    for (const char* library : {"BelltideUI.dll", "libSDL2", "libfontconfig", "libfreetype"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library;
    phone.Keys({"F2", "Down", "Down", "Enter"});
    EXPECT_EQ(phone.WaitExit(), 0);
}

// True when one of the process's descriptors is an inotify watch on the folder's inode.
bool WatchesFolder(pid_t pid, const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return false;
    char inode[32];
    std::snprintf(inode, sizeof inode, " ino:%llx ", static_cast<unsigned long long>(info.st_ino));
    std::error_code error;
    std::string fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
    for (const auto& entry : std::filesystem::directory_iterator(fdinfo, error)) {
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line))
            if (line.rfind("inotify ", 0) == 0 && (line + " ").find(inode) != std::string::npos)
                return true;
    }
    return false;
}

// The running instance learns of a second start from the kernel (a watch on its folder), not
// by looking for the request on a timer, and it still takes the request away.
TEST(AppStartup, TheRunningInstanceWatchesForASecondStartAndAnswersIt) {
    AppHandset phone;
    ASSERT_TRUE(phone.Start());
    EXPECT_TRUE(Eventually([&] { return WatchesFolder(phone.pid(), phone.AppFolder()); },
                           std::chrono::seconds(10)));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(phone.RunAgain(), 0);
        std::string request = phone.AppFolder() + "/Belltide.front";
        EXPECT_TRUE(
            Eventually([&] { return !std::filesystem::exists(request); }, std::chrono::seconds(10)))
            << round;
    }
    EXPECT_TRUE(TitleBarHasText(phone.Shot()));
    phone.Keys({"F2", "Down", "Down", "Enter"});  // from About, Exit
    EXPECT_EQ(phone.WaitExit(), 0);
}

TEST(AppStartup, WithoutTheTextFileTellsSoAndNeverCallsTheEngine) {
    AppHandset phone;
    std::filesystem::remove(phone.AppFolder() + "/local.dat");
    // Without any screen the message box is written to standard error.
    RunResult run = RunProgram(phone.AppFolder() + "/Belltide.exe", {},
                               {{"HANDSET_ROOT", phone.root()},
                                {"HANDSET_SCREEN", "window"},
                                {"SDL_VIDEODRIVER", "none"},
                                {"DISPLAY", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Info"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Can't find resource file!"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot load the text table: file not found"), std::string::npos)
        << run.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(NoNotifications(phone.Notifications()));
}

TEST(AppStartup, WithoutTheEngineShowsTheWindowThenTheMessageAndEndsWithMinusOne) {
    AppHandset phone;
    std::filesystem::remove(phone.AppFolder() + "/Belltide.dll");
    ASSERT_TRUE(phone.Start());
    EXPECT_TRUE(ShowsErrorBox(phone.Shot("no_engine_240x320")));
    phone.Keys({"Enter"});
    EXPECT_EQ(phone.WaitExit(), 255);
    EXPECT_TRUE(NoNotifications(phone.Notifications()));
}

}  // namespace
}  // namespace belltide::apptest
