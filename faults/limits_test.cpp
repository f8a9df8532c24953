// The handset's programs under exhausted limits. Too few file descriptors: every program says
// so and ends with a non-zero status before it changes anything. A file-size limit at a random
// size: no program is ended by SIGXFSZ; each write it cannot make is a failure it reports with a
// non-zero exit code, and the handset's databases and its profile history stay whole. Rounds:
// BELLTIDE_FAULT_ROUNDS (default 3 per program).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "testing/fault_random.h"
#include "testing/file_override.h"
#include "testing/handset_programs.h"
#include "testing/installed_handset.h"

namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using handset::testing::ReadFile;
using handset::testing::RunResult;

int Rounds() {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 3;
}

// Runs a host program with HANDSET_ROOT set and one limit lowered (soft and hard alike, as
// "ulimit" does), its output captured.
RunResult RunLimited(const std::string& root, const std::string& program,
                     std::vector<std::string> args, int resource, rlim_t limit) {
    return handset::testing::RunProgram(program, std::move(args), {{"HANDSET_ROOT", root}}, "",
                                        std::chrono::seconds(60), [=] {
                                            for (int fd = 3; fd < 1024; ++fd) close(fd);
                                            struct rlimit lowered {
                                                limit, limit
                                            };
                                            if (setrlimit(resource, &lowered) != 0) _exit(126);
                                        });
}

// Every regular file below the root with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
    }
    return files;
}

struct Program {
    const char* what;
    std::string host;  // the host file to run
    std::vector<std::string> args;
};

class Limits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(
            phone_.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}).status,
            0);
        ASSERT_EQ(phone_.Run({"clock", "set", "2026-12-18 08:58:30"}).status, 0);
        ASSERT_EQ(RunLimited(phone_.root(), phone_.Host("Windows/autoprof.exe"), {"-s Loud"},
                             RLIMIT_NOFILE, 1024)
                      .status,
                  0);
    }
    // The application only where the build has the window system.
    std::vector<Program> Programs() const {
        std::vector<Program> programs = AllPrograms();
#if !BELLTIDE_LIMITS_WITH_APP
        programs.pop_back();  // the package holds a placeholder in its place
#endif
        return programs;
    }
    std::vector<Program> AllPrograms() const {
        const std::string app = phone_.Host("Program Files/Belltide/");
        const std::string handset = handset::testing::HandsetProgram();
        return {
            {"handset clock set", handset, {"clock", "set", "2026-12-18 09:30:00"}},
            {"handset create", handset, {"create", phone_.root() + "-second"}},
            {"handset install",
             handset,
             {"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Other"}},
            {"autoprof", phone_.Host("Windows/autoprof.exe"), {"-s Silent"}},
            {"switcher", app + "BelltideUtil.exe", {}},
            {"boot program", app + "TickworkCheck.exe", {}},
            {"application", app + "Belltide.exe", {"--headless"}},
        };
    }
    // The stores open and hold what they held: the profiles and the history's lines.
    void ExpectWhole(const std::string& when) {
        RunResult registry = phone_.Run({"registry", "HKEY_CURRENT_USER\\ControlPanel\\Profiles"});
        EXPECT_EQ(registry.status, 0) << when << registry.err;
        EXPECT_NE(registry.out.find("Meeting"), std::string::npos) << when << registry.out;
        EXPECT_EQ(phone_.Run({"notifications"}).status, 0) << when;
        RunResult history = phone_.Run({"profile", "--history"});
        EXPECT_EQ(history.status, 0) << when << history.err;
        EXPECT_NE(history.out.find("Loud"), std::string::npos) << when << history.out;
        EXPECT_EQ(history.err.find("skipped"), std::string::npos) << when << history.err;
    }

    InstalledHandset phone_;
    std::mt19937 random_{handset::testing::FaultSeed("limits")};
};

TEST_F(Limits, TooFewDescriptorsAreSaidAtOnceAndChangeNothing) {
    int runs = 0;
    for (int round = 0; round < Rounds(); ++round) {
        for (const Program& program : Programs()) {
            // From what the loader itself needs up to one short of what the handset needs.
            rlim_t limit = std::uniform_int_distribution<rlim_t>(6, 63)(random_);
            SCOPED_TRACE(std::string(program.what) + " with " + std::to_string(limit));
            const auto before = Snapshot(phone_.root());
            RunResult run =
                RunLimited(phone_.root(), program.host, program.args, RLIMIT_NOFILE, limit);
            EXPECT_NE(run.status, 0) << run.err;
            EXPECT_NE(run.err.find("too few file descriptors"), std::string::npos) << run.err;
            EXPECT_EQ(Snapshot(phone_.root()), before) << "nothing changed";
            EXPECT_FALSE(fs::exists(phone_.root() + "-second"));
            ++runs;
        }
    }
    ExpectWhole("at the end");
    std::printf("descriptor limits: %d runs\n", runs);
}

TEST_F(Limits, AFileSizeLimitIsAFailedWriteNeverASignal) {
    int runs = 0, failed = 0;
    for (int round = 0; round < Rounds(); ++round) {
        for (const Program& program : Programs()) {
            if (std::string(program.what) == "application") continue;  // its screen test
            // Below, around and above the sizes of the handset's files.
            rlim_t limit = std::uniform_int_distribution<rlim_t>(0, 48 * 1024)(random_);
            SCOPED_TRACE(std::string(program.what) + " with " + std::to_string(limit));
            ASSERT_TRUE(handset::testing::WaitUntilQuiet(phone_.root()));
            RunResult run =
                RunLimited(phone_.root(), program.host, program.args, RLIMIT_FSIZE, limit);
            EXPECT_LT(run.status, 128) << "ended by a signal";
            if (run.status != 0) {
                EXPECT_FALSE(run.err.empty()) << "a failure without a word: " << run.status;
                ++failed;
            }
            ExpectWhole("after " + std::string(program.what));
            std::error_code ignored;
            fs::remove_all(phone_.root() + "-second", ignored);
            ++runs;
        }
    }
    std::printf("file-size limits: %d runs, %d reported failures\n", runs, failed);
}

// The whole handset mounted read-only (a read-only bind mount: root cannot write through it,
// whatever the modes say): each program ends with a non-zero code and names the read-only
// file system (the switcher, whose lock cannot be made, with its -1; the boot program, which
// cannot read the clients without the registry's index). Afterwards the handset is whole.
TEST_F(Limits, AReadOnlyHandsetIsSaidToBeReadOnly) {
    const std::string root = phone_.root();
    if (mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount (needs root): " << std::strerror(errno);
    if (mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        umount2(root.c_str(), MNT_DETACH);
        GTEST_SKIP() << "cannot make the bind mount read-only: " << std::strerror(errno);
    }
    ASSERT_FALSE(handset::testing::CanWrite(root + "/.handset/clock")) << "root writes through it";
    int runs = 0;
    for (const Program& program : Programs()) {
        const std::string what = program.what;
        if (what == "application")
            continue;  // it shows the schedule; its saves fail as on a full disk
        SCOPED_TRACE(what);
        std::vector<std::string> args = program.args;
        if (what == "handset create") args.back() = root + "/second";
        RunResult run = RunLimited(root, program.host, args, RLIMIT_NOFILE, 1024);
        ++runs;
        if (what == "switcher") {
            EXPECT_EQ(run.status, 255);
        }
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_FALSE(run.err.empty()) << "a failure without a word";
        // The installer's own messages (its lock, its copies) are its own.
        if (what == "handset install") continue;
        std::string err = run.err;
        for (char& c : err) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(err.find("read-only"), std::string::npos) << run.err;
    }
    ASSERT_EQ(umount2(root.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    ExpectWhole("after the read-only runs");
    std::printf("read-only handset: %d programs run\n", runs);
}

// The file-size limit cuts the profile utility's history line at a random byte: the cut part
// goes again, so the next switch's line is read whole and no switch is lost from the history.
TEST_F(Limits, AHistoryLineCutShortByTheLimitLeavesNoHalfLine) {
    const std::string history = phone_.Host(".handset/profile-history");
    // A history larger than each of the registry's files (its write-ahead log stays, and
    // grows to about 800 kB between checkpoints), so the limit can fall inside its next line
    // while the registry is still written.
    {
        std::ofstream grown(history, std::ios::app);
        for (int i = 0; i < 40000; ++i) grown << "2026-12-17 08:00:00.000\tNormal\n";
    }
    int cuts = 0;
    for (int round = 0; round < 4 * Rounds(); ++round) {
        const size_t size = ReadFile(history).size();
        // A line is 24 bytes of moment, a tab, the name and a line break.
        rlim_t limit = size + std::uniform_int_distribution<rlim_t>(1, 30)(random_);
        SCOPED_TRACE("cut at " + std::to_string(limit));
        RunResult cut = RunLimited(phone_.root(), phone_.Host("Windows/autoprof.exe"),
                                   {"-s Meeting"}, RLIMIT_FSIZE, limit);
        ASSERT_EQ(cut.status, 1) << cut.err;
        EXPECT_NE(cut.err.find("history"), std::string::npos) << cut.err;
        EXPECT_EQ(ReadFile(history).size(), size) << "the cut line is gone";
        RunResult next = RunLimited(phone_.root(), phone_.Host("Windows/autoprof.exe"), {"-s Loud"},
                                    RLIMIT_FSIZE, RLIM_INFINITY);
        ASSERT_EQ(next.status, 0) << next.err;
        ++cuts;
    }
    RunResult shown = phone_.Run({"profile", "--history"});
    EXPECT_EQ(shown.err, "");
    size_t lines = 0;
    for (size_t at = shown.out.find("  Loud\n"); at != std::string::npos;
         at = shown.out.find("  Loud\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(cuts) + 1) << shown.out;
    std::printf("history lines cut: %d\n", cuts);
}

}  // namespace
