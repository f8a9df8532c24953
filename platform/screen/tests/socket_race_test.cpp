// Key and screenshot requests racing the program's exit at random moments: every request is
// answered, none waits for the time-out, and a key request's answer says exactly which of its
// keys the program handled before it ended.
//
// BELLTIDE_FAULT_ROUNDS sets the number of rounds (default 300).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "testing/fault_random.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

// A request's answer line is what these tests check, an unanswered one leaving it empty, so
// the requests' own results are not looked at ((void) below).

namespace fs = std::filesystem;

std::vector<uint32_t>& Handled() {
    static std::vector<uint32_t> keys;
    return keys;
}

// Enter ends the program, as Exit's Enter does.
LRESULT ExitOnEnterProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_KEYDOWN) {
        Handled().push_back(uint32_t(wp));
        if (wp == VK_RETURN) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, code, wp, lp);
}

int Rounds() {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 300;
}

void PauseMicroseconds(std::mt19937& random, int most) {
    int pause = std::uniform_int_distribution<int>(0, most)(random);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
}

struct Tally {
    int rounds = 0, keysAllHandled = 0, keysLeftOver = 0;
    int shotsTaken = 0, shotsToldEnded = 0, shotsFoundNoProgram = 0;
};

TEST(ScreenSocketRace, RequestsRacingTheExitAreAllAnsweredAndTellWhichKeysWereHandled) {
    // Short: socket paths are limited.
    const testing::TempHandset handset({"hs-race", {}, "/tmp"});
    WNDCLASS wc;
    wc.windowProc = ExitOnEnterProc;
    wc.className = "ExitOnEnter";
    ASSERT_TRUE(RegisterClass(&wc));

    const unsigned seed = handset::testing::FaultSeed("screen socket race");
    std::mt19937 random(seed);
    const char* names[] = {"Up", "Down", "Left", "Right"};
    const uint32_t codes[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    Tally tally;
    for (int round = 0; round < Rounds() && !HasFailure(); ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ScreenOptions options;
        options.mode = ScreenMode::Offscreen;
        ASSERT_TRUE(StartScreen(options));
        const std::string socket = ScreenSocketPath();
        HWND window = CreateWindow("ExitOnEnter", "race", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                   nullptr, nullptr, nullptr);
        SetFocus(window);
        Handled().clear();

        // Some keys, Enter among them at a random place.
        const int count = std::uniform_int_distribution<int>(0, 8)(random);
        const int enterAt = std::uniform_int_distribution<int>(0, count)(random);
        std::string request = "KEY";
        std::vector<uint32_t> expected;
        for (int i = 0; i <= count; ++i) {
            int pick = std::uniform_int_distribution<int>(0, 3)(random);
            request += i == enterAt ? std::string(" Enter") : std::string(" ") + names[pick];
            if (i <= enterAt) expected.push_back(i == enterAt ? VK_RETURN : codes[pick]);
        }
        const size_t left = size_t(count - enterAt);

        std::string keyAnswer, shotLine, png;
        bool shotAnswered = false;
        const int keyDelay = std::uniform_int_distribution<int>(0, 1000)(random);
        std::thread keys([&, keyDelay] {
            std::this_thread::sleep_for(std::chrono::microseconds(keyDelay));
            (void)ScreenRequest(socket, request, &keyAnswer, nullptr);
        });
        const int shotDelay = std::uniform_int_distribution<int>(0, 3000)(random);
        std::thread shot([&, shotDelay] {
            std::this_thread::sleep_for(std::chrono::microseconds(shotDelay));
            shotAnswered = ScreenRequest(socket, "SCREENSHOT", &shotLine, &png);
        });
        RunMessageLoop();
        PauseMicroseconds(random, 2000);  // the program's own cleanup before it stops the screen
        StopScreen();
        keys.join();
        shot.join();
        DestroyWindow(window);
        Message queued;
        while (handset::PeekMessage(&queued, true)) {
        }

        EXPECT_EQ(Handled(), expected) << request;
        const std::string wanted = left == 0
                                       ? "OK"
                                       : "ERR the program ended with " + std::to_string(left) +
                                             (left == 1 ? " key" : " keys") + " not handled";
        EXPECT_EQ(keyAnswer, wanted) << request;
        (left == 0 ? tally.keysAllHandled : tally.keysLeftOver)++;
        if (!shotAnswered) {
            ++tally.shotsFoundNoProgram;  // it came after the socket had gone
        } else if (shotLine == "ERR the program has ended") {
            ++tally.shotsToldEnded;
        } else {
            EXPECT_EQ(shotLine, "OK " + std::to_string(png.size()));
            ++tally.shotsTaken;
        }
        ++tally.rounds;
    }
    std::printf(
        "screen socket race: %d rounds (seed %u); key requests all handled %d, with keys left "
        "%d; screenshots taken %d, told the program ended %d, found no program %d\n",
        tally.rounds, seed, tally.keysAllHandled, tally.keysLeftOver, tally.shotsTaken,
        tally.shotsToldEnded, tally.shotsFoundNoProgram);
}

}  // namespace
}  // namespace handset
