// Installers of two processes at once, started at random moments apart: every one of them
// succeeds and the handset ends as one installation would leave it, the schedule kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "TickworkSetup/tests/setup_fixture.h"
#include "testing/fault_random.h"

namespace belltide::testing {
namespace {

int Rounds() {
    return handset::testing::FaultRounds(12);
}

pid_t Spawn(const std::string& root, const std::vector<std::string>& words) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1);
        // A refusal's reason stays on the test's output, where a failed run can be read.
        // Under the sanitizers, the leak checker's own tracer crashes now and then at the exit
        // of a process raced this hard (it then fails the run); the races are what this test
        // is about, and every other test still checks for leaks.
        if (const char* options = std::getenv("ASAN_OPTIONS")) {
            setenv("ASAN_OPTIONS", (std::string(options) + ":detect_leaks=0").c_str(), 1);
        }
        std::vector<std::string> all{handset::testing::HandsetProgram(), "--root", root};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each shipped file of the package is in the client folder, byte for byte.
bool InstalledAsShipped(const InstalledHandset& phone, const std::string& package) {
    for (const fs::directory_entry& entry : fs::directory_iterator(package)) {
        const std::string installed =
            phone.Host("Program Files/Belltide/" + entry.path().filename().string());
        if (ReadFile(installed) != ReadFile(entry.path().string())) return false;
    }
    return true;
}

bool KeyOf(const InstalledHandset& phone, const std::string& client) {
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    handset::HKEY key;
    const bool found =
        handset::RegOpenKey(handset::HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\" + client,
                            &key) == handset::kErrorSuccess;
    if (found) handset::RegCloseKey(key);
    unsetenv("HANDSET_ROOT");
    return found;
}

TEST(InstallRace, TwoInstallersAtOnceBothSucceedAndLeaveOneWholeInstallation) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"install", PackageDir("Belltide")}).status, 0);
    const std::string schedule = "the user's schedule";
    std::ofstream(phone.Host("Program Files/Belltide/storage.dat")) << schedule;
    const std::string packages = phone.Run({"packages"}).out;
    std::mt19937 random(handset::testing::FaultSeed("two installers"));
    std::uniform_int_distribution<int> delayUs(0, 40000);
    const int rounds = Rounds();
    int failedRuns = 0, brokenRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        // An upgrade beside an upgrade, or beside a removal followed by a fresh install.
        const bool removal = round % 3 == 2;
        pid_t first = Spawn(phone.root(), {"install", PackageDir("Belltide")});
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        pid_t second = Spawn(phone.root(), {"install", PackageDir("Other")});
        pid_t third = Spawn(phone.root(), {"install", PackageDir("Belltide")});
        failedRuns += (Wait(first) != 0) + (Wait(second) != 0) + (Wait(third) != 0);
        bool whole = InstalledAsShipped(phone, PackageDir("Belltide")) &&
                     ReadFile(phone.Host("Program Files/Belltide/storage.dat")) == schedule &&
                     !fs::exists(phone.Host(".handset/upgrade/Belltide")) &&
                     phone.Run({"packages"}).out.find("Other\t") != std::string::npos &&
                     KeyOf(phone, "Belltide") && KeyOf(phone, "Other");
        if (removal) {
            pid_t remover = Spawn(phone.root(), {"uninstall", "Other"});
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            pid_t installer = Spawn(phone.root(), {"install", PackageDir("Belltide")});
            failedRuns += (Wait(remover) != 0) + (Wait(installer) != 0);
            whole = whole && !fs::exists(phone.Host("Program Files/Other")) &&
                    !KeyOf(phone, "Other") && InstalledAsShipped(phone, PackageDir("Belltide")) &&
                    KeyOf(phone, "Belltide") && phone.Run({"packages"}).out == packages;
        }
        brokenRounds += !whole;
    }
    std::printf("install race: %d rounds, %d failed installer runs, %d rounds left broken\n",
                rounds, failedRuns, brokenRounds);
    EXPECT_EQ(failedRuns, 0);
    EXPECT_EQ(brokenRounds, 0);
}

// An upgrade killed at a random moment loses none of the user's files, and the next install
// over it leaves one whole installation.
TEST(InstallRace, AnUpgradeKilledAtARandomMomentLosesNothingAndTheNextInstallMendsIt) {
    InstalledHandset phone;
    ASSERT_EQ(phone.Run({"install", PackageDir("Belltide")}).status, 0);
    const std::string schedule = "the user's schedule", backup = "the user's backup";
    std::ofstream(phone.Host("Program Files/Belltide/storage.dat")) << schedule;
    std::ofstream(phone.Host("Program Files/Belltide/storage.dat.bak")) << backup;
    std::mt19937 random(handset::testing::FaultSeed("killed upgrade"));
    std::uniform_int_distribution<int> delayUs(0, 60000);
    const int rounds = Rounds();
    int killedRunning = 0, lostRounds = 0, unmendedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        pid_t installer = Spawn(phone.root(), {"install", PackageDir("Belltide")});
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        // Looked at without reaping it: the number of a reaped installer may name another
        // process by the time of the kill.
        siginfo_t ended{};
        killedRunning +=
            waitid(P_PID, installer, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
        kill(installer, SIGKILL);
        Wait(installer);
        lostRounds += ReadFile(phone.Host("Program Files/Belltide/storage.dat")) != schedule ||
                      ReadFile(phone.Host("Program Files/Belltide/storage.dat.bak")) != backup;
        RunResult mend = phone.Run({"install", PackageDir("Belltide")});
        unmendedRounds += mend.status != 0 || !InstalledAsShipped(phone, PackageDir("Belltide")) ||
                          !KeyOf(phone, "Belltide") ||
                          fs::exists(phone.Host(".handset/upgrade/Belltide")) ||
                          phone.Run({"packages"}).out != "Belltide\t\\Program Files\\Belltide\n";
    }
    std::printf(
        "killed upgrade: %d rounds, %d killed while running, %d lost a user file, %d not mended\n",
        rounds, killedRunning, lostRounds, unmendedRounds);
    EXPECT_EQ(lostRounds, 0);
    EXPECT_EQ(unmendedRounds, 0);
}

}  // namespace
}  // namespace belltide::testing
