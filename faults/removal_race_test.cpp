// Installations and removals while a folder on their way is swapped, again and again, with a
// link to a folder outside the handset: whatever moment the swap hits, nothing outside
// changes, and once the swapping stops the installer works again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "testing/fault_random.h"
#include "testing/installed_handset.h"

namespace belltide::faults {
namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using handset::testing::ReadFile;
using handset::testing::TempFolder;

std::string Package() {
    return std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide";
}

// Every entry below the folder with its bytes (links as their target).
std::string TreeDump(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            lines.push_back(relative + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_directory()) {
            lines.push_back(relative + "/");
        } else {
            lines.push_back(
                relative + " = " +
                std::to_string(std::hash<std::string>()(ReadFile(entry.path().string()))));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string dump;
    for (const std::string& line : lines) dump += line + "\n";
    return dump;
}

// Swaps two names of one folder at random moments until stopped; leaves them as they were.
class Swapper {
  public:
    Swapper(std::string a, std::string b, unsigned seed)
        : a_(std::move(a)), b_(std::move(b)), thread_([this, seed] { Loop(seed); }) {}
    ~Swapper() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        if (swapped_) Exchange();
    }
    int swaps() const { return swaps_; }

  private:
    void Exchange() {
        if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
            swapped_ = !swapped_;
            ++swaps_;
        }
    }
    void Loop(unsigned seed) {
        std::mt19937 random(seed);
        // From a few microseconds to longer than a command, evenly on a log scale, so swaps
        // land inside walks as well as between whole commands.
        std::uniform_real_distribution<double> logPauseUs(std::log(5.0), std::log(200000.0));
        while (!stop_) {
            Exchange();
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<int64_t>(std::exp(logPauseUs(random)))));
        }
    }

    std::string a_, b_;
    std::atomic<bool> stop_{false};
    bool swapped_ = false;
    int swaps_ = 0;
    std::thread thread_;
};

struct Race {
    const char* what;
    std::string swapped;  // the folder swapped with a link, relative to the root
};

TEST(RemovalRace, AFolderSwappedForALinkWhileInstallingOrRemovingChangesNothingOutside) {
    TempFolder scratch;
    InstalledHandset phone({.packages = {"Belltide"}});
    // Outside the handset, what a removal led astray would delete: a whole client folder.
    const std::string outside = scratch.path() + "/outside";
    fs::create_directories(outside + "/Belltide");
    for (const auto& entry : fs::directory_iterator(Package()))
        fs::copy_file(entry.path(), outside + "/Belltide/" + entry.path().filename().string());
    std::ofstream(outside + "/Belltide/storage.dat") << "someone else's schedule";
    std::ofstream(outside + "/canary.txt") << "still here";
    const std::string before = TreeDump(outside);

    const unsigned seed = handset::testing::FaultSeed("removal race");
    const int rounds = handset::testing::FaultRounds(24);
    const std::vector<Race> races = {{"\\Program Files swapped", "Program Files"},
                                     {"the client folder swapped", "Program Files/Belltide"}};
    int failedCommands = 0;
    for (const Race& race : races) {
        const std::string swapped = phone.Host(race.swapped);
        const std::string link = swapped + "-link";
        const std::string target =
            race.swapped == "Program Files" ? outside : outside + "/Belltide";
        fs::create_directory_symlink(target, link);
        Swapper swapper(swapped, link, seed);
        for (int round = 0; round < rounds; ++round) {
            const auto done =
                phone.Run(round % 2 ? std::vector<std::string>{"install", Package()}
                                    : std::vector<std::string>{"uninstall", "Belltide"});
            failedCommands += done.status != 0;
        }
        swapper.Stop();
        std::printf("%s: %d swaps over %d commands\n", race.what, swapper.swaps(), rounds);
        std::error_code error;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)))
            << race.what << ": a folder was moved";
        fs::remove(link, error);
        EXPECT_EQ(TreeDump(outside), before) << race.what << ": something outside changed";
        // The swapping over, the installer works again and leaves the package whole.
        phone.Run({"uninstall", "Belltide"});
        const auto again = phone.Run({"install", Package()});
        EXPECT_EQ(again.status, 0) << race.what << ": " << again.err;
        EXPECT_EQ(ReadFile(phone.Host("Program Files/Belltide/BelltideUtil.exe")),
                  ReadFile(Package() + "/BelltideUtil.exe"));
    }
    std::printf("removal race: %d of %d commands refused while swapped\n", failedCommands,
                rounds * static_cast<int>(races.size()));
}

}  // namespace
}  // namespace belltide::faults
