// Support for the application's screen tests: the real program on a fresh handset (made by
// "handset create", the package installed by "handset install"), driven through the screen
// socket; and, for the tests that look inside, the frame's pieces in the test's own process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/ui/shell/shell_metrics.h"
#include "testing/command.h"
#include "testing/eventually.h"
#include "testing/installed_handset.h"
#include "testing/screen_driver.h"

namespace belltide::apptest {

using handset::testing::RunProgram;
using handset::testing::RunResult;

inline std::string ArtifactFolder() {
    std::string folder = std::string(BELLTIDE_BUILD_DIR) + "/test-artifacts/app";
    std::filesystem::create_directories(folder);
    return folder;
}

inline void SaveArtifact(const handset::Surface& surface, const std::string& name) {
    std::string png;
    if (handset::EncodePng(surface, &png))
        std::ofstream(ArtifactFolder() + "/" + name + ".png", std::ios::binary) << png;
}

inline uint32_t Pixel(const handset::Surface& s, int x, int y) {
    return s.Row(y)[x];
}

// The same screen, but for the title bar's status area (its right half: the clock, which
// moves on with the handset's time, and the active profile's mark).
inline bool SameBesideTheStatus(const handset::Surface& a, const handset::Surface& b) {
    if (a.width != b.width || a.height != b.height) return false;
    const int statusRows = handset::TitleBarHeight();
    for (int y = 0; y < a.height; ++y) {
        const int width = y < statusRows ? a.width / 2 : a.width;
        if (!std::equal(a.Row(y), a.Row(y) + width, b.Row(y))) return false;
    }
    return true;
}

// The warning badge of a message box ("!" on amber) in the top part of the screen.
inline bool ShowsWarningBox(const handset::Surface& s) {
    for (int y = 0; y < s.height / 3; ++y)
        for (int x = 0; x < 40; ++x)
            if (Pixel(s, x, y) == 0xDCA000) return true;
    return false;
}

// The error badge of a message box ("x" on red) in the top left of the screen.
inline bool ShowsErrorBox(const handset::Surface& s) {
    for (int y = 0; y < s.height / 3; ++y)
        for (int x = 0; x < 40; ++x)
            if (Pixel(s, x, y) == 0xC81E1E) return true;
    return false;
}

// A handset with the Belltide package installed, and the program running on it.
class AppHandset {
  public:
    AppHandset() : phone_(Packaged()), screen_(phone_.root()) {}
    ~AppHandset() { Kill(); }
    AppHandset(const AppHandset&) = delete;
    AppHandset& operator=(const AppHandset&) = delete;

    const std::string& root() const { return phone_.root(); }
    std::string AppFolder() const { return root() + "/Program Files/Belltide"; }
    pid_t pid() const { return pid_; }  // the started program's, while it runs
    RunResult Handset(std::vector<std::string> args) const { return phone_.Run(std::move(args)); }
    const handset::testing::ScreenDriver& screen() const { return screen_; }

    // Starts Belltide.exe off-screen; true once its screen answers (false if it ended first).
    bool Start(const std::string& size = "240x320") {
        pid_ = StartProcess(AppFolder() + "/Belltide.exe", size);
        return handset::testing::Eventually([&] { return screen_.Answers() || Exited(0); },
                                            std::chrono::seconds(30),
                                            std::chrono::milliseconds(50)) &&
               pid_ > 0;
    }
    // A second process of the program, with `extra` in its environment; its exit status.
    int RunAgain(const handset::testing::EnvChanges& extra = {},
                 std::chrono::seconds timeout = std::chrono::seconds(60)) {
        handset::testing::EnvChanges environment = Environment("240x320");
        for (const auto& [name, value] : extra) environment[name] = value;
        RunResult run = RunProgram(AppFolder() + "/Belltide.exe", {}, environment, "", timeout);
        secondErr_ = run.err;
        return run.status;
    }
    const std::string& secondErr() const { return secondErr_; }

    // Each key is handled (and whatever it posts) before the next is sent.
    void Keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            // The program may end on the key before it answers.
            if (!screen_.Key(name)) {
                EXPECT_NE(WaitExit(10), -1) << name;
            }
        }
    }
    handset::Surface Shot(const std::string& artifact = "") {
        std::string line;
        handset::Surface surface;
        EXPECT_TRUE(screen_.Shot(&surface, &line)) << line;
        if (!artifact.empty()) SaveArtifact(surface, artifact);
        return surface;
    }
    // The exit status once the program has ended, -1 on time-out.
    int WaitExit(int seconds = 60) {
        bool ended =
            handset::testing::Eventually([&] { return Exited(0); }, std::chrono::seconds(seconds),
                                         std::chrono::milliseconds(50));
        return ended ? status_ : -1;
    }
    std::string Stderr() const { return handset::testing::ReadFile(phone_.folder() + "/err"); }
    std::string Notifications() const { return Handset({"notifications", "--json"}).out; }
    // Runs in the program's process just before it starts (limits, capabilities).
    std::function<void()> beforeExec;

  private:
    static handset::testing::InstalledHandsetOptions Packaged() {
        handset::testing::InstalledHandsetOptions options;
        options.zone = "";
        options.packages = {"Belltide"};
        return options;
    }
    handset::testing::EnvChanges Environment(const std::string& size) const {
        return {{"HANDSET_ROOT", root()},
                {"HANDSET_SCREEN", "offscreen"},
                {"HANDSET_SCREEN_SIZE", size},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }
    pid_t StartProcess(const std::string& program, const std::string& size) {
        std::vector<std::string> environment =
            handset::testing::detail::ChildEnvironment(Environment(size));
        std::vector<std::string> args{program};
        std::vector<char*> argv = handset::testing::detail::Pointers(args);
        std::vector<char*> envp = handset::testing::detail::Pointers(environment);
        std::string err = phone_.folder() + "/err";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) dup2(out, 2);
            if (beforeExec) beforeExec();
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }
    bool Exited(int flags) {
        if (pid_ <= 0) return true;
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG | flags);
        if (done != pid_) return false;
        status_ = handset::testing::ExitStatus(status);
        pid_ = 0;
        return true;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    handset::testing::InstalledHandset phone_;
    handset::testing::ScreenDriver screen_;
    pid_t pid_ = 0;
    int status_ = -1;
    std::string secondErr_;
};

}  // namespace belltide::apptest
