// A FIFO, or a file far larger than any real one, where the programs read a schedule, an event
// file or a shortcut: each program says so and ends at once (a generous bound stands in for
// "at once": the harness fails a program that outlives it; a wait on the FIFO would last for
// ever), and nothing changes on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "Belltide/text_table.h"
#include "BelltideUtil/event_file.h"
#include "common/storage_list.h"
#include "platform/kernel/files.h"
#include "testing/installed_handset.h"
#include "testing/sentinel.h"

namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using handset::testing::RunResult;

constexpr auto kBound = std::chrono::seconds(30);
// Device paths, as the programs take them. The helpers below take the same places relative to the
// handset's root, with forward slashes: "Program Files/Belltide/storage.dat" is this file.
const char kStorage[] = "\\Program Files\\Belltide\\storage.dat";
const char kSwitcher[] = "\\Program Files\\Belltide\\BelltideUtil.exe";

// Each test gets a freshly installed handset, plants a file through its host path, then runs the
// handset program, or calls a loader directly, on the matching device path. Describe, taken after
// planting and again after the run, shows whether the file was touched.
class SpecialFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(
            phone_.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}).status,
            0);
    }
    // Puts the handset's root ahead of the command, so a test passes only the command's own words,
    // and applies kBound to each run.
    RunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", phone_.root()});
        return handset::testing::RunProgram(handset::testing::HandsetProgram(), std::move(args), {},
                                            "", kBound);
    }
    void MakeFifo(const std::string& relative) {
        // mkfifo fails if the name already exists, so what was installed or planted there goes
        // first.
        fs::remove(phone_.Host(relative));
        ASSERT_EQ(mkfifo(phone_.Host(relative).c_str(), 0644), 0) << relative;
    }
    // A sparse file one byte over the bound: large to read, nothing on the disk.
    void MakeOversized(const std::string& relative, uint64_t bound) {
        // Removing first matters when a FIFO was planted at the same path: opening it for writing
        // would block until someone read from it.
        fs::remove(phone_.Host(relative));
        std::ofstream(phone_.Host(relative), std::ios::binary) << "x";
        // Growing the one-byte file leaves a hole instead of written data. The size is the
        // smallest that must be refused: a 16 MiB bound gives 16777217 bytes.
        fs::resize_file(phone_.Host(relative), bound + 1);
    }
    std::string Describe(const std::string& relative) {
        struct stat st;
        // lstat neither opens the file nor follows a link, so it cannot hang on a FIFO. A missing
        // file gives "gone", so comparing two descriptions also catches a file that was created or
        // removed in between.
        if (lstat(phone_.Host(relative).c_str(), &st) != 0) return "gone";
        return std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_nsec);
    }

    InstalledHandset phone_;
};

TEST_F(SpecialFiles, AScheduleThatIsAFifoOrTooLargeIsRefusedAtOnce) {
    const std::string storage = "Program Files/Belltide/storage.dat";
    MakeFifo(storage);
    RunResult fifo = Run({"schedule", kStorage});
    EXPECT_NE(fifo.status, 0);
    EXPECT_NE(fifo.err.find("cannot read"), std::string::npos) << fifo.err;
    // A re-arm reads the schedule: it cannot, so it keeps what was armed and says so.
    RunResult util = Run({"start", "--wait", kSwitcher});
    EXPECT_EQ(util.status, 2) << "the switcher re-arming over a FIFO schedule ended: " << util.err;
    EXPECT_NE(util.err.find("could not arm"), std::string::npos) << util.err;

    // A schedule named by host path is read the same way.
    handset::testing::TempFolder host;
    // This FIFO lies outside the handset's root, and the expected message is "cannot open", not
    // the "cannot read" given for the device path.
    ASSERT_EQ(mkfifo((host.path() + "/fifo").c_str(), 0644), 0);
    RunResult hostFifo = Run({"schedule", host.path() + "/fifo"});
    EXPECT_NE(hostFifo.err.find("cannot open"), std::string::npos) << hostFifo.err;
    std::ofstream(host.path() + "/large") << "x";
    fs::resize_file(host.path() + "/large", belltide::kMaxScheduleBytes + 1);
    RunResult hostLarge = Run({"schedule", host.path() + "/large"});
    EXPECT_NE(hostLarge.err.find("larger than a schedule may be"), std::string::npos)
        << hostLarge.err;

    // Replaces the FIFO planted above, so the description that follows is of the oversized file.
    MakeOversized(storage, belltide::kMaxScheduleBytes);
    const std::string before = Describe(storage);
    RunResult large = Run({"schedule", kStorage});
    EXPECT_NE(large.status, 0);
    EXPECT_NE(large.err.find("larger than a schedule may be"), std::string::npos) << large.err;
    setenv("HANDSET_ROOT", phone_.root().c_str(), 1);  // the loader itself, in this process
    belltide::StorageList list(kStorage);
    // Starts as the opposite of the expected result, so the check below passes only if Load itself
    // reports the failure.
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Complete;
    EXPECT_FALSE(list.Load(&outcome));
    EXPECT_EQ(outcome, belltide::LoadOutcome::Unreadable) << "there but unread: never saved over";
    EXPECT_EQ(handset::GetLastError(), handset::kErrorFileTooLarge);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(Describe(storage), before) << "the file is left as it was";
}

// A list whose reading of the contents runs out of memory, as a huge schedule does under a
// small address space.
struct ListOutOfMemory {
    std::string path() const { return kStorage; }
    // Throws before reading any bytes, as if memory ran out while the contents were parsed.
    // LoadWholeFile has to turn this into a failed load with an outcome and an error code.
    bool LoadFrom(belltide::ByteSource&, belltide::LoadOutcome*) { throw std::bad_alloc(); }
};

TEST_F(SpecialFiles, AScheduleTheMemoryCannotHoldIsAFailedLoadNotAnAbort) {
    // The file must exist for the load to get as far as LoadFrom. Its contents do not matter, as
    // the list never looks at them.
    std::ofstream(phone_.Host("Program Files/Belltide/storage.dat"), std::ios::binary)
        << std::string(64, 'x');
    setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
    ListOutOfMemory list;
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Complete;
    // Starts true, so a call that threw before assigning would also fail the EXPECT_FALSE below.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = belltide::LoadWholeFile(list, &outcome));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(outcome, belltide::LoadOutcome::Unreadable) << "there but unread: never saved over";
    EXPECT_EQ(handset::GetLastError(), handset::kErrorNotEnoughMemory);
}

TEST_F(SpecialFiles, AnEventFileThatIsAFifoOrTooLargeIsRefusedAtOnce) {
    const std::string events = "Windows/events.tmp";
    const std::string argument = "/F=\\Windows\\events.tmp";
    // A host exit status keeps only the low eight bits, so -10 shows as 246. The FIFO and the
    // oversized file are both expected to end with it.
    constexpr int kCannotOpen = 256 - 10;  // the switcher's exit code, as the host shows it
    // Taken before anything is planted and compared at the end, to show that neither run switched
    // a profile.
    const std::string history = Run({"profile", "--history"}).out;
    MakeFifo(events);
    RunResult fifo = Run({"start", "--wait", kSwitcher, argument});
    EXPECT_EQ(fifo.status, kCannotOpen) << fifo.err;
    MakeOversized(events, 16u << 20);
    const std::string before = Describe(events);
    RunResult large = Run({"start", "--wait", kSwitcher, argument});
    EXPECT_EQ(large.status, kCannotOpen) << large.err;
    EXPECT_EQ(Describe(events), before);
    EXPECT_EQ(Run({"profile", "--history"}).out, history) << "no profile was switched";
}

TEST_F(SpecialFiles, AShortcutThatIsAFifoOrTooLargeIsRefusedAtOnce) {
    MakeFifo("Windows/StartUp/fifo.lnk");
    // One byte over 64 KiB, so 65537 bytes. Both bad shortcuts are in place for a single boot,
    // which must name each of them, still start the real one, and yet end with a failure status.
    MakeOversized("Windows/StartUp/large.lnk", 64u << 10);
    RunResult boot = Run({"boot"});
    EXPECT_NE(boot.status, 0);
    EXPECT_NE(boot.err.find("fifo.lnk cannot be read"), std::string::npos) << boot.err;
    EXPECT_NE(boot.err.find("large.lnk is larger than a shortcut may be"), std::string::npos)
        << boot.err;
    EXPECT_NE(boot.out.find("TickworkCheck.exe"), std::string::npos)
        << "the real shortcut still starts: " << boot.out;
}

}  // namespace

namespace {

TEST_F(SpecialFiles, TheHandsetsOwnStateIsNoEventFile) {
    const std::string registry = "\\.handset\\registry.db";
    // Compared again after the switcher run, so the registry must be neither changed nor, if it
    // was absent, created.
    const std::string before = Describe(".handset/registry.db");
    RunResult util = Run({"start", "--wait", kSwitcher, "/F=" + registry});
    EXPECT_NE(util.status, 0) << "the state folder is not found as a device path";
    EXPECT_EQ(Describe(".handset/registry.db"), before);
    RunResult schedule = Run({"schedule", registry});
    EXPECT_NE(schedule.status, 0);
    EXPECT_NE(schedule.err.find("cannot read"), std::string::npos) << schedule.err;
}

TEST_F(SpecialFiles, AScriptOrAForeignProgramIsNoProgramOfTheHandset) {
    // The marker's path is the root's own path with a suffix, so it lies beside the handset's
    // folder, not in it. Only a run of the script would create it.
    const std::string marker = phone_.root() + "-script-ran";
    std::ofstream(phone_.Host("Windows/script.exe")) << "#!/bin/sh\ntouch '" << marker << "'\n";
    std::string arm(64, '\0');
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    arm.replace(0, 7,
                std::string("\x7f"
                            "ELF\x01\x01\x01",
                            7));
    // Bytes 16 and 18 are the low bytes of the ELF header's little-endian type and machine fields;
    // their high bytes stay zero from the fill.
    arm[16] = 2, arm[18] = 40;  // an executable for a 32-bit ARM machine
    std::ofstream(phone_.Host("Windows/arm.exe"), std::ios::binary) << arm;
    for (const char* name : {"Windows/script.exe", "Windows/arm.exe"}) {
        // With the execute bit set, the refusal cannot come from missing permission: it has to
        // rest on what the files contain.
        chmod(phone_.Host(name).c_str(), 0755);
    }
    for (const std::string program : {"\\Windows\\script.exe", "\\Windows\\arm.exe"}) {
        RunResult start = Run({"start", "--wait", program});
        EXPECT_NE(start.status, 0) << program;
        EXPECT_NE(start.err.find("not a program of this handset"), std::string::npos) << start.err;
    }
    EXPECT_FALSE(fs::exists(marker)) << "the host's shell ran the script";
    RunResult own = Run({"start", "--wait", kSwitcher});
    EXPECT_EQ(own.status, 0) << "the handset's own programs still start: " << own.err;
}

}  // namespace

namespace {

TEST_F(SpecialFiles, TheLoadersRefuseATextTableOrEventFileThatIsAFifoOrTooLarge) {
    setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
    MakeFifo("Windows/fifo.dat");
    // Each file is one byte over the bound of the loader that will read it, since the two loaders
    // have separate limits.
    MakeOversized("Windows/table.dat", belltide::kMaxTextTableBytes);
    MakeOversized("Windows/events.dat", belltide_util::kMaxEventFileBytes);
    std::string table("\xFF\xFE", 2);  // UTF-16, little-endian, after its mark
    // Each ASCII character becomes its byte followed by a zero, so A is 41 00 and the whole table
    // is 2 + 5 * 2 = 12 bytes.
    for (char c : std::string("A, b\n")) table += std::string{c, '\0'};
    std::ofstream(phone_.Host("Windows/small.dat"), std::ios::binary) << table;
    for (const char* path : {"\\Windows\\fifo.dat", "\\Windows\\table.dat"}) {
        belltide::TextTable table;
        EXPECT_FALSE(table.LoadFile(path, "")) << path;
        EXPECT_EQ(table.size(), 0u) << path;
    }
    belltide::TextTable small;
    EXPECT_TRUE(small.LoadFile("\\Windows\\small.dat", "")) << "a real table still loads";
    // The space after the comma is not part of the value.
    EXPECT_EQ(small.Lookup("A"), "b");
    handset::SYSTEMTIME t{};
    std::deque<belltide_util::ProfileEntry> queue;
    // Called directly, the reader tells a file that is too large from one it cannot open, a
    // difference the switcher's exit code does not show. Neither failure may leave entries in the
    // queue.
    EXPECT_EQ(belltide_util::ReadEventFile("\\Windows\\events.dat", &t, &queue),
              belltide_util::EventFileRead::TooLarge);
    EXPECT_EQ(belltide_util::ReadEventFile("\\Windows\\fifo.dat", &t, &queue),
              belltide_util::EventFileRead::CannotOpen);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
