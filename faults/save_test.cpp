// A save killed at any moment leaves the old or the new schedule, byte for byte; a save on a
// full disk fails and leaves the old schedule as it was.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "common/storage_list.h"
#include "platform/kernel/files.h"
#include "testing/command.h"
#include "testing/fault_random.h"
#include "testing/temp_handset.h"

namespace belltide {
namespace {

namespace fs = std::filesystem;
using handset::testing::ReadFile;

constexpr int kEntries = 400;  // about 15 kB a schedule, so a save takes a while

// The two schedules fault_saver alternates between, as bytes.
std::string ScheduleBytes(const std::string& devicePath, int variant) {
    // Variant 0 and variant 1 have the same number of entries but differ in every one of them: the
    // date moves by a day and the enabled flag flips.
    StorageList list(devicePath);
    for (int i = 0; i < kEntries; ++i) {
        auto entry = list.CreateItem();
        entry->kind = OCCURS_ONCE;
        // FILETIME counts units of 100 ns, so entry i lies i minutes after the base and variant 1
        // a whole day later. Entry 3 of variant 1 gets the base plus one day and three minutes,
        // and enabled = (3 + 1) % 2 = 0.
        entry->dateTime = FILETIME{130000000000000000ULL + uint64_t(i) * 600000000ULL +
                                   uint64_t(variant) * 864000000000ULL};
        entry->enabled = (i + variant) % 2;
        list.Add(std::move(entry));
    }
    EXPECT_TRUE(list.Save());
    std::string bytes;
    EXPECT_TRUE(handset::ReadWholeFile(devicePath, &bytes));
    return bytes;
}

TEST(PowerLoss, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewSchedule) {
    handset::testing::TempHandset phone;
    // A braced list is evaluated left to right, so variant 0 is saved last and is what the first
    // round finds on disk. Note the crossed order: variants[0] holds the bytes of variant 1,
    // variants[1] those of variant 0.
    const std::string variants[2] = {ScheduleBytes("\\storage.dat", 1),
                                     ScheduleBytes("\\storage.dat", 0)};
    ASSERT_NE(variants[0], variants[1]);
    std::mt19937 rng(handset::testing::FaultSeedOr("save kill", 20261218));
    std::uniform_int_distribution<int> delayUs(0, 6000);
    int sawVariant[2] = {0, 0};
    for (int round = 0; round < 500; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The saver gets the same entry count as ScheduleBytes, since its files are compared
            // byte for byte, and the number of the pipe's write end, which stays open across exec.
            execl(BELLTIDE_TESTS_DIR "/fault_saver", "fault_saver", "\\storage.dat",
                  std::to_string(kEntries).c_str(), std::to_string(ready[1]).c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit keeps the forked copy from running the rest of the
            // test or its destructors.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // With the parent's copy of the write end closed, a saver that dies early makes the read
        // below return 0 instead of blocking it.
        close(ready[1]);
        // Half the rounds kill during start-up or the first save, half while saves go on.
        if (round % 2 == 1) {
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        }
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping first means the saver is gone before the file is read, so no write of its own
        // can overlap the comparison. The file is not reset between rounds: each starts from what
        // the last kill left.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself in round " << round;
        const std::string now = ReadFile(phone.Host("storage.dat"));
        const bool old = now == variants[0], fresh = now == variants[1];
        ASSERT_TRUE(old || fresh) << "round " << round << ": " << now.size() << " bytes of neither";
        sawVariant[fresh ? 1 : 0]++;
    }
    // Both outcomes occurred, so the kills did land in the middle of the work.
    EXPECT_GT(sawVariant[0], 0);
    EXPECT_GT(sawVariant[1], 0);
}

TEST(FullDisk, ASaveThatDoesNotFitFailsAndKeepsTheOldSchedule) {
    handset::testing::TempHandset phone;
    const std::string root = phone.Host("disk");
    fs::create_directory(root);
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // Device paths now resolve inside the small mount, so both saves below compete with the filler
    // for its 64 KiB.
    setenv("HANDSET_ROOT", root.c_str(), 1);
    fs::create_directory(root + "/.handset");
    StorageList small("\\storage.dat");
    auto entry = small.CreateItem();
    small.Add(std::move(entry));
    ASSERT_TRUE(small.Save());
    const std::string before = ReadFile(root + "/storage.dat");
    {
        // The inner scope closes the filler, and so flushes it, before the big save. The loop
        // stops after 60 KiB or at the first write that fails.
        std::ofstream filler(root + "/filler", std::ios::binary);
        std::string block(1024, 'x');
        for (int i = 0; i < 60 && filler; ++i) filler << block;
    }
    StorageList big("\\storage.dat");
    // At the rate noted for kEntries, 2000 entries come to about 75 kB, more than the whole disk
    // holds.
    for (int i = 0; i < 2000; ++i) big.Add(big.CreateItem());
    EXPECT_FALSE(big.Save()) << "the disk is full";
    EXPECT_EQ(ReadFile(root + "/storage.dat"), before);
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "storage.dat" || name == "filler" || name == ".handset" ||
                    name == "lost+found")
            << "no half file left behind: " << name;
    }
    umount2(root.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace belltide
