// The screen socket: keys typed through it reach the focus window, and screenshots (through
// the socket and through "handset screenshot") are the framebuffer's pixels.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

extern char** environ;

namespace handset {
namespace {

namespace fs = std::filesystem;

std::vector<uint32_t>& Keys() {
    static std::vector<uint32_t> keys;
    return keys;
}

LRESULT KeyProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_KEYDOWN) {
        Keys().push_back(uint32_t(wp));
        InvalidateRect(w, nullptr, true);
        return 0;
    }
    if (code == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(w, &paint);
        // One bar per key pressed, so the picture shows the keys arrived before it was taken.
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
        for (size_t i = 0; i < Keys().size(); ++i) {
            RECT bar{int32_t(10 + 12 * i), 40, int32_t(18 + 12 * i), 80};
            FillRect(dc, &bar, red);
        }
        DeleteObject(red);
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 10, 10, "Screen socket");
        EndPaint(w, &paint);
        return 0;
    }
    return DefWindowProc(w, code, wp, lp);
}

int RunHandset(const std::vector<std::string>& words) {
    std::string program = std::string(BELLTIDE_BIN_DIR) + "/handset";
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = words;
    for (std::string& w : copies) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScreenSocket : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/hs-sock-XXXXXX";  // short: socket paths are limited
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / ".handset");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
        ScreenOptions options;
        options.mode = ScreenMode::Offscreen;
        ASSERT_TRUE(StartScreen(options));
        ASSERT_FALSE(ScreenSocketPath().empty());
        WNDCLASS wc;
        wc.windowProc = KeyProc;
        wc.className = "KeyWindow";
        wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(&wc);
        window_ = CreateWindow("KeyWindow", "keys", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
        SetFocus(window_);
        Keys().clear();
    }
    void TearDown() override {
        DestroyWindow(window_);
        StopScreen();
        fs::remove_all(root_);
    }
    // Runs the message loop while the client works on its own thread.
    void DriveWhile(std::function<void()> client) {
        std::thread worker([&] {
            client();
            PostThreadMessage(DisplayThread(), WM_QUIT, 0, 0);
        });
        RunMessageLoop();
        worker.join();
    }
    fs::path root_;
    HWND window_ = nullptr;
};

TEST_F(ScreenSocket, KeysArriveAndTheScreenshotShowsTheirEffect) {
    std::string keyAnswer, badAnswer, shotLine, png;
    DriveWhile([&] {
        ScreenRequest(ScreenSocketPath(), "KEY F1 Down Enter", &keyAnswer, nullptr);
        ScreenRequest(ScreenSocketPath(), "KEY Sideways", &badAnswer, nullptr);
        ScreenRequest(ScreenSocketPath(), "SCREENSHOT", &shotLine, &png);
    });
    EXPECT_EQ(keyAnswer, "OK");
    EXPECT_EQ(badAnswer.rfind("ERR unknown key", 0), 0u) << badAnswer;
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_F1, VK_DOWN, VK_RETURN}));
    EXPECT_EQ(shotLine, "OK " + std::to_string(png.size()));
    Surface shot;
    ASSERT_TRUE(DecodePng(png, &shot));
    EXPECT_EQ(shot.width, 240);
    EXPECT_EQ(shot.height, 320);
    EXPECT_EQ(shot.pixels, ScreenSurface()->pixels);
    EXPECT_EQ(ColourFromPixel(shot.Row(60)[10 + 12 * 2]), RGB(200, 30, 30));  // third key's bar
}

TEST_F(ScreenSocket, HandsetCommandsTypeAndCapture) {
    std::string file = (root_ / "shot.png").string();
    int keyStatus = -1, shotStatus = -1, misuse = -1, helpStatus = -1;
    DriveWhile([&] {
        keyStatus = RunHandset({"key", "Up", "Left"});
        misuse = RunHandset({"key", "Nope"});
        shotStatus = RunHandset({"screenshot", file});
        helpStatus = RunHandset({"screenshot", "--help"});
    });
    EXPECT_EQ(keyStatus, 0);
    EXPECT_EQ(misuse, 2);
    EXPECT_EQ(helpStatus, 0);
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_UP, VK_LEFT}));
    ASSERT_EQ(shotStatus, 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Surface shot;
    ASSERT_TRUE(DecodePng(bytes.str(), &shot));
    EXPECT_EQ(shot.pixels, ScreenSurface()->pixels);
}

TEST(ScreenOptions, CommandLineWinsOverTheEnvironment) {
    setenv("HANDSET_SCREEN", "window", 1);
    setenv("HANDSET_SCREEN_SIZE", "176x220", 1);
    ScreenOptions fromEnvironment = ScreenOptionsFrom("");
    EXPECT_EQ(fromEnvironment.mode, ScreenMode::Window);
    EXPECT_EQ(fromEnvironment.width, 176);
    ScreenOptions fromLine = ScreenOptionsFrom("/F=x --headless --screen=240x320");
    EXPECT_EQ(fromLine.mode, ScreenMode::Offscreen);
    EXPECT_EQ(fromLine.height, 320);
    unsetenv("HANDSET_SCREEN");
    unsetenv("HANDSET_SCREEN_SIZE");
    uint32_t key = 0;
    EXPECT_TRUE(VirtualKeyFromName("back", &key));
    EXPECT_EQ(key, VK_ESCAPE);
    EXPECT_FALSE(VirtualKeyFromName("F13", &key));
}

}  // namespace
}  // namespace handset
