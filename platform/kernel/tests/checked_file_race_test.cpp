// What was checked is what runs and what is loaded: a program or library whose name swaps
// places with a link to a file outside the root, at random moments, while it is started or
// loaded again and again. Not once may the outside file run or be mapped; every start or load
// either takes the file inside or is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/kernel/device.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "testing/fault_random.h"
#include "testing/name_swapper.h"
#include "testing/probe.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

namespace fs = std::filesystem;

using testing::FaultRounds;
using testing::FaultSeed;
using testing::NameSwapper;

// Swapped for short spells, so that most attempts find the file in place and the swap falls
// between their check and their use.
constexpr int kInPlaceUs = 2000, kSwappedUs = 300;

TEST(CheckedFileRace, AProgramSwappedWithALinkOutNeverRunsTheOutsideFile) {
    testing::TempHandset phone;
    testing::TempFolder outside("outside");
    const std::string probe = std::string(BELLTIDE_BIN_DIR) + "/KernelProbe.exe";
    ASSERT_TRUE(phone.Install(probe, "Windows/race.exe"));
    fs::copy_file(probe, outside.path() + "/intruder.exe");
    fs::create_symlink(outside.path() + "/intruder.exe", phone.Host("Windows/away.exe"));
    // The probe reports the file it runs from.
    struct stat intruder {};
    ASSERT_EQ(stat((outside.path() + "/intruder.exe").c_str(), &intruder), 0);
    const std::string outsideFile =
        std::to_string(intruder.st_dev) + ":" + std::to_string(intruder.st_ino);
    setenv("PROBE_MODE", "file", 1);
    int inside = 0, outsideRan = 0, refused = 0, swaps = 0;
    {
        NameSwapper swapper(phone.Host("Windows/race.exe"), phone.Host("Windows/away.exe"),
                            FaultSeed("program swap"), kInPlaceUs, kSwappedUs);
        // Starts that ran a program, not attempts: a refusal takes microseconds.
        const int rounds = FaultRounds(150);
        for (int round = 0; inside + outsideRan < rounds && round < 100 * rounds; ++round) {
            const std::string out = testing::ExpectReport(phone, "report-" + std::to_string(round));
            ProcessInfo info;
            if (!CreateProcess("\\Windows\\race.exe", "", &info, true)) {
                ++refused;
                continue;
            }
            int exitCode = -1;
            ASSERT_TRUE(WaitForProcess(info, 30'000, &exitCode));
            std::string report;
            ASSERT_TRUE(testing::ReadReport(out, &report)) << "exit " << exitCode;
            ASSERT_NE(report, "failed");
            ++(report == outsideFile ? outsideRan : inside);
            fs::remove(out);
        }
        swaps = swapper.swaps();
    }
    unsetenv("PROBE_MODE");
    unsetenv("PROBE_OUT");
    std::printf("program swapped %d times: %d ran inside, %d outside, %d refused\n", swaps, inside,
                outsideRan, refused);
    EXPECT_EQ(outsideRan, 0) << "a start ran the program outside the root";
    EXPECT_GT(inside, 0);
    EXPECT_GT(swaps, 0);
}

// The file a loaded library's code is mapped from, as the kernel names it.
std::string MappedFileOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2) continue;
        if (at < from || at >= to) continue;
        const size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return std::string();
}

TEST(CheckedFileRace, ALibrarySwappedWithALinkOutNeverLoadsTheOutsideFile) {
    testing::TempHandset phone;
    testing::TempFolder outside("outside");
    const std::string library = std::string(BELLTIDE_BIN_DIR) + "/ProbeLibrary.dll";
    ASSERT_TRUE(phone.Install(library, "Lib/race.dll"));
    fs::copy_file(library, outside.path() + "/intruder.dll");
    fs::create_symlink(outside.path() + "/intruder.dll", phone.Host("Lib/away.dll"));
    int inside = 0, outsideLoaded = 0, refused = 0, swaps = 0;
    {
        NameSwapper swapper(phone.Host("Lib/race.dll"), phone.Host("Lib/away.dll"),
                            FaultSeed("library swap"), kInPlaceUs, kSwappedUs);
        const int rounds = FaultRounds(1000);
        for (int round = 0; inside + outsideLoaded < rounds && round < 100 * rounds; ++round) {
            ModuleHandle module = LoadLibrary("\\Lib\\race.dll");
            if (module == nullptr) {
                ++refused;
                continue;
            }
            const void* answer = GetProcAddress(module, "ProbeAnswer");
            ASSERT_NE(answer, nullptr);
            const std::string mapped = MappedFileOf(answer);
            ++(mapped.rfind(outside.path(), 0) == 0 ? outsideLoaded : inside);
            // Its own path, as the library finds its folder, names the file inside.
            std::string path;
            EXPECT_TRUE(GetModulePathOfAddress(answer, &path));
            EXPECT_EQ(DeviceFolderOf(path), "\\Lib\\") << path;
            ASSERT_TRUE(FreeLibrary(module));
        }
        swaps = swapper.swaps();
    }
    std::printf("library swapped %d times: %d loaded inside, %d outside, %d refused\n", swaps,
                inside, outsideLoaded, refused);
    EXPECT_EQ(outsideLoaded, 0) << "a load mapped the library outside the root";
    EXPECT_GT(inside, 0);
    EXPECT_GT(swaps, 0);
}

// A library replaced while loaded (an upgrade renames the new file over it) still names its
// own folder, and each load holds its file open only while it is loaded.
TEST(CheckedFileRace, ALibraryReplacedWhileLoadedStillFindsItsFolder) {
    testing::TempHandset phone;
    const std::string library = std::string(BELLTIDE_BIN_DIR) + "/ProbeLibrary.dll";
    ASSERT_TRUE(phone.Install(library, "Program Files/App/Engine.dll"));
    ASSERT_TRUE(phone.Install(library, "Program Files/App/Engine.dll.new"));
    auto openFiles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openFiles();
    ModuleHandle module = LoadLibrary("\\Program Files\\App\\Engine.dll");
    ASSERT_NE(module, nullptr);
    fs::rename(phone.Host("Program Files/App/Engine.dll.new"),
               phone.Host("Program Files/App/Engine.dll"));
    std::string path;
    ASSERT_TRUE(GetModulePathOfAddress(GetProcAddress(module, "ProbeAnswer"), &path));
    EXPECT_EQ(path, "\\Program Files\\App\\Engine.dll");
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(openFiles(), before) << "the descriptor went with the library";
}

}  // namespace
}  // namespace handset
