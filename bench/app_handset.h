// A handset with the Belltide package installed for the application's benchmarks: n weekly
// entries in its schedule, the program started off-screen, and the wait for its idle loop.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/screen/screen_client.h"
#include "testing/temp_handset.h"

extern char** environ;

namespace belltide::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The folder is removed with it. HANDSET_ROOT and HANDSET_SCREEN name it while it lives, so the
// programs it starts find it.
class AppHandset {
  public:
    explicit AppHandset(int entries) : folder_("bench-app") {
        root_ = folder_.path() + "/phone";
        const std::string handset = std::string(BELLTIDE_BIN_DIR) + "/handset";
        Run(handset + " create '" + root_ + "' >/dev/null");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
        setenv("HANDSET_SCREEN", "offscreen", 1);
        Run(handset + " install '" + BELLTIDE_BUILD_DIR + "/package/Belltide' >/dev/null");
        // Weekly Normal entries at every minute of a week, in that order: a list sorted by
        // kind, hour and minute takes each entry far from the one before it.
        std::string bytes("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
        for (int i = 0; i < entries; ++i) {
            std::string record(36, '\0');
            record[0] = 1;
            uint64_t moment = 133000000000000000ull + uint64_t(i % 10080) * 600000000ull;
            for (int b = 0; b < 8; ++b) record[4 + b] = char(moment >> (8 * b));
            uint32_t id = uint32_t(i + 1);
            record[12] = 0x7F, record[13] = 1;
            std::memcpy(&record[14], &id, 4);
            bytes += record;
            bytes += std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16);
        }
        std::ofstream(root_ + "/Program Files/Belltide/storage.dat", std::ios::binary) << bytes;
    }
    ~AppHandset() {
        unsetenv("HANDSET_ROOT");
        unsetenv("HANDSET_SCREEN");
    }
    AppHandset(const AppHandset&) = delete;
    AppHandset& operator=(const AppHandset&) = delete;

    const std::string& root() const { return root_; }
    std::string folder() const { return root_ + "/Program Files/Belltide"; }
    std::string program() const { return folder() + "/Belltide.exe"; }
    std::string socket() const { return root_ + "/.handset/screen.sock"; }

    // Starts Belltide.exe; its pid, or -1.
    pid_t Spawn() const {
        std::string path = program();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
    }

    // Waits until the program answers a screenshot (its first frame), then until two answers
    // in a row are the same picture (nothing left to paint or handle: an idle loop). A program
    // still busy starting answers "does not respond" after the screen's own time-out; that is
    // no frame, and the wait goes on until `timeoutSeconds` from `start`. The seconds from
    // `start` to the first frame, or a negative number when the program did not get there.
    double WaitForIdle(Clock::time_point start, double timeoutSeconds) const {
        std::string picture, previous;
        double firstFrame = -1;
        while (SecondsSince(start) < timeoutSeconds) {
            std::string line, answer;
            if (!handset::ScreenRequest(socket(), "SCREENSHOT", &line, &answer) ||
                line.rfind("OK", 0) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (firstFrame < 0) {
                firstFrame = SecondsSince(start);
            } else if (answer == picture) {
                return firstFrame;
            }
            picture = std::move(answer);
        }
        return -1;
    }

  private:
    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0) std::abort();
    }

    handset::testing::TempFolder folder_;
    std::string root_;
};

// Ends a program started by Spawn; its peak resident memory in KiB.
inline long StopProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

}  // namespace belltide::bench
