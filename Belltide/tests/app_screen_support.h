// Support for the application's screen tests: the real program on a fresh handset (made by
// "handset create", the package installed by "handset install"), driven through the screen
// socket; and, for the tests that look inside, the frame's pieces in the test's own process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "handset/tests/cli_harness.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"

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

// The warning badge of a message box ("!" on amber) in the top part of the screen.
inline bool ShowsWarningBox(const handset::Surface& s) {
    for (int y = 0; y < s.height / 3; ++y)
        for (int x = 0; x < 40; ++x)
            if (Pixel(s, x, y) == 0xDCA000) return true;
    return false;
}

// A handset with the Belltide package installed, and the program running on it.
class AppHandset {
  public:
    AppHandset() {
        root_ = folder_.path() + "/phone";
        Check(RunProgram(handset::testing::HandsetProgram(), {"create", root_}), "create");
        Check(Handset({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}),
              "install");
    }
    ~AppHandset() { Kill(); }
    AppHandset(const AppHandset&) = delete;
    AppHandset& operator=(const AppHandset&) = delete;

    const std::string& root() const { return root_; }
    std::string AppFolder() const { return root_ + "/Program Files/Belltide"; }
    pid_t pid() const { return pid_; }  // the started program's, while it runs
    RunResult Handset(std::vector<std::string> args) const {
        return RunProgram(handset::testing::HandsetProgram(), std::move(args),
                          {{"HANDSET_ROOT", root_}});
    }

    // Starts Belltide.exe off-screen; true once its screen answers (false if it ended first).
    bool Start(const std::string& size = "240x320") {
        std::string program = AppFolder() + "/Belltide.exe";
        pid_ = StartProcess(program, size);
        for (int i = 0; i < 600; ++i) {
            std::string line;
            if (Request("SCREENSHOT", &line, nullptr)) return true;
            if (Exited(0)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A second process of the program; its exit status.
    int RunAgain(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        RunResult run =
            RunProgram(AppFolder() + "/Belltide.exe", {}, Environment("240x320"), "", timeout);
        secondErr_ = run.err;
        return run.status;
    }
    const std::string& secondErr() const { return secondErr_; }

    // Each key is handled (and whatever it posts) before the next is sent.
    void Keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            std::string line;
            // The program may end on the key before it answers.
            if (!Request("KEY " + name, &line, nullptr)) {
                EXPECT_NE(WaitExit(10), -1) << name;
            }
            Settle();
        }
    }
    handset::Surface Shot(const std::string& artifact = "") {
        Settle();
        std::string line, png;
        handset::Surface surface;
        EXPECT_TRUE(Request("SCREENSHOT", &line, &png));
        EXPECT_TRUE(handset::DecodePng(png, &surface)) << line;
        if (!artifact.empty()) SaveArtifact(surface, artifact);
        return surface;
    }
    // The exit status once the program has ended, -1 on time-out.
    int WaitExit(int seconds = 60) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (Exited(0)) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string Stderr() const { return handset::testing::ReadFile(folder_.path() + "/err"); }
    std::string Notifications() const { return Handset({"notifications", "--json"}).out; }
    // Runs in the program's process just before it starts (limits, capabilities).
    std::function<void()> beforeExec;

  private:
    static void Check(const RunResult& r, const char* what) {
        ASSERT_EQ(r.status, 0) << what << ": " << r.out << r.err;
    }
    handset::testing::EnvChanges Environment(const std::string& size) const {
        return {{"HANDSET_ROOT", root_},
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
        std::string err = folder_.path() + "/err";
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
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = 0;
        return true;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    bool Request(const std::string& request, std::string* line, std::string* payload) const {
        return handset::ScreenRequest(root_ + "/.handset/screen.sock", request, line, payload) &&
               line->rfind("OK", 0) == 0;
    }
    // A screenshot is taken on the program's own thread, so a few of them in a row let every
    // message posted before (a key, the command it posts, the menu refresh) be handled first.
    void Settle() {
        std::string line, png;
        for (int i = 0; i < 3; ++i) Request("SCREENSHOT", &line, &png);
    }

    handset::testing::TempFolder folder_;
    std::string root_;
    pid_t pid_ = 0;
    int status_ = -1;
    std::string secondErr_;
};

}  // namespace belltide::apptest
