// A handset whose file system is full (a tmpfs filled to the last byte): every program
// that must write fails with a non-zero status and names the full disk as the cause, never a
// missing file or a refused access; once space is back, the same commands work.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/disk_filler.h"
#include "testing/installed_handset.h"
#include "testing/temp_handset.h"

namespace {

namespace fs = std::filesystem;
using handset::testing::RunResult;

// Runs handset programs against a handset root that lives on its own small tmpfs, so the disk can
// be filled without touching the host's. SetUp mounts the tmpfs, creates the handset and installs
// one package while there is still room. The test then fills the mount, runs each writer expecting
// failure, deletes the filler and repeats some of the commands. TearDown detaches the mount before
// the temporary folder beneath it is destroyed.
class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // Room for both packages, each staged and placed, whatever this build's programs weigh.
        uintmax_t packages = 0;
        for (const char* name : {"Belltide", "Other"}) {
            for (const auto& entry :
                 fs::recursive_directory_iterator(handset::testing::BuiltPackage(name))) {
                if (entry.is_regular_file()) packages += entry.file_size();
            }
        }
        // The size is in KiB: packages totalling 4 MiB (4194304 bytes) give 12288 + 16384, so
        // "size=28672k". The fixed 16 MiB leaves room for whatever else the handset writes.
        const std::string size = "size=" + std::to_string(3 * packages / 1024 + 16 * 1024) + "k";
        if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, size.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << std::strerror(errno);
        }
        // Set before the assertions below, because TearDown also runs after a failed or skipped
        // SetUp and must unmount only what was really mounted.
        mounted_ = true;
        const RunResult created = RunHandset({"create", Root()});
        ASSERT_EQ(created.status, 0) << created.err;
        const RunResult installed = Run({"install", handset::testing::BuiltPackage("Belltide")});
        ASSERT_EQ(installed.status, 0) << installed.err;
    }
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree even if a process still has a file open on
        // it.
        if (mounted_ && umount2(folder_.path().c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "umount: " << std::strerror(errno);
    }
    std::string Root() const { return folder_.path() + "/phone"; }
    static RunResult RunHandset(std::vector<std::string> args) {
        return handset::testing::RunHandset(std::move(args));
    }
    RunResult Run(std::vector<std::string> args) const {
        // The root option goes in front of the command, so callers pass only the command and its
        // arguments.
        args.insert(args.begin(), {"--root", Root()});
        return RunHandset(std::move(args));
    }
    RunResult Autoprof(const std::string& name) const {
        // Started directly rather than through the handset command, so the root reaches it in the
        // environment.
        return handset::testing::RunProgram(Root() + "/Windows/autoprof.exe", {"-s " + name},
                                            {{"HANDSET_ROOT", Root()}});
    }

    handset::testing::TempFolder folder_{"full-disk"};
    bool mounted_ = false;
};

TEST_F(FullDisk, EveryWriterNamesTheFullDiskAndWorksOnceThereIsRoom) {
    // Beside the phone folder on the same tmpfs, so its bytes use up the handset's space.
    const std::string filler = folder_.path() + "/filler";
    handset::testing::FillFileSystem(filler);
    struct Writer {
        const char* what;
        std::function<RunResult()> run;
    };
    const std::vector<Writer> writers = {
        {"install",
         [&] {
             return Run({"install", handset::testing::BuiltPackage("Other")});
         }},
        {"upgrade",
         [&] {
             // SetUp already installed this package, so this install goes over an existing one.
             return Run({"install", handset::testing::BuiltPackage("Belltide")});
         }},
        {"profile utility", [&] { return Autoprof("Silent"); }},
        {"clock set",
         [&] {
             return Run({"clock", "set", "2026-12-18 08:00"});
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        const RunResult run = writer.run();
        EXPECT_NE(run.status, 0) << run.out;
        // Expectations rather than assertions, so one writer's failure does not keep the later
        // ones from running.
        EXPECT_NE(run.err.find("disk full"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("no usable"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("access denied"), std::string::npos) << run.err;
    }
    fs::remove(filler);
    const RunResult again = Run({"install", handset::testing::BuiltPackage("Other")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Autoprof("Silent").status, 0);
    // Reads the profile back, since a zero status alone would not show that the switch was stored.
    const RunResult profile = Run({"profile"});
    EXPECT_NE(profile.out.find("Silent"), std::string::npos) << profile.out << profile.err;
}

}  // namespace
