// Which handset a subcommand works on: --root, else HANDSET_ROOT, else the nearest ancestor
// of the current folder that holds .handset/, else ./handset-device.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

// Two handsets told apart by their active profile.
class HandsetLookup : public ::testing::Test {
  protected:
    // Each phone gets its own profile, so the output of "profile" tells which handset a command
    // found: A or B. The nested folders give the tests a current folder well below the root of the
    // first phone, from which the search has to climb.
    void SetUp() override {
        ASSERT_EQ(a_.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s A"}).status, 0);
        ASSERT_EQ(b_.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s B"}).status, 0);
        std::filesystem::create_directories(a_.Host("Program Files/deep/er"));
    }
    // Both phones exist at once, so a wrong lookup prints the other letter instead of merely
    // failing. The outside folder must have no handset in it or above it, since the failure cases
    // start from there.
    InstalledHandset a_, b_;
    TempFolder outside_;
};

// Where a case tests precedence, the sources that should lose point at the other phone. In the
// first, --root names B while HANDSET_ROOT and the current folder both lead to A, so only "B"
// proves that --root wins.
TEST_F(HandsetLookup, RootThenEnvironmentThenCurrentFolder) {
    std::string deep = a_.Host("Program Files/deep/er");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // An empty value counts as no value: the last case sets HANDSET_ROOT to "" and still
        // expects A, found by climbing from the current folder.
        EnvChanges env;
        std::string cwd;
        const char* shown;
    } cases[] = {
        {"--root first",
         {"--root", b_.root(), "profile"},
         {{"HANDSET_ROOT", a_.root()}},
         deep,
         "B\n"},
        {"--root after the command", {"profile", "--root=" + b_.root()}, {}, "", "B\n"},
        {"HANDSET_ROOT over the folder", {"profile"}, {{"HANDSET_ROOT", b_.root()}}, deep, "B\n"},
        {"current folder", {"profile"}, {}, deep, "A\n"},
        {"current folder is the root", {"profile"}, {}, b_.root(), "B\n"},
        {"empty HANDSET_ROOT is unset", {"profile"}, {{"HANDSET_ROOT", ""}}, deep, "A\n"},
    };
    for (const Case& c : cases) {
        RunResult result = RunHandset(c.args, c.env, c.cwd);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, c.shown) << c.what;
    }
}

// The project folder where ./run made ./handset-device: the commands work there as they are.
TEST_F(HandsetLookup, TheRunHandsetInTheCurrentFolderComesLast) {
    TempFolder project;
    // The handset lies in a subfolder of the project, so climbing from the project folder never
    // passes it. Only the final fallback can find it.
    const std::string device = project.path() + "/handset-device";
    ASSERT_EQ(RunHandset({"create", device}).status, 0);
    // A third letter, so that an answer from this device cannot be mistaken for one of the
    // fixture's phones.
    ASSERT_EQ(
        RunHandset({"--root", device, "start", "--wait", "\\Windows\\autoprof.exe", "-s D"}).status,
        0);
    struct Case {
        const char* what;
        EnvChanges env;
        std::string cwd;
        const char* shown;
    } cases[] = {
        {"./handset-device", {}, project.path(), "D\n"},
        {"HANDSET_ROOT over it", {{"HANDSET_ROOT", b_.root()}}, project.path(), "B\n"},
    };
    for (const Case& c : cases) {
        RunResult result = RunHandset({"profile"}, c.env, c.cwd);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, c.shown) << c.what;
    }
    // Only the current folder's: below the project folder it is not looked for.
    std::filesystem::create_directories(project.path() + "/docs");
    // From docs the climb passes the project folder, which has no .handset of its own, and the
    // fallback looks only for docs/handset-device. Neither exists, so the command fails with 1.
    EXPECT_EQ(RunHandset({"profile"}, {}, project.path() + "/docs").status, 1);
}

// A handset that cannot be found exits with 1, unlike misuse of the command line, which exits with
// 2. A root that is named but holds no handset is an error too.
TEST_F(HandsetLookup, NoHandsetIsAClearFailure) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        EnvChanges env;
    } cases[] = {
        {"no handset above", {"profile"}, {}},
        {"HANDSET_ROOT without .handset", {"profile"}, {{"HANDSET_ROOT", outside_.path()}}},
        {"--root without .handset", {"--root", outside_.path(), "clock"}, {}},
        {"--root missing", {"--root", outside_.path() + "/missing", "log"}, {}},
    };
    for (const Case& c : cases) {
        // Every case runs from the outside folder, so a lookup that wrongly went on to the current
        // folder would find nothing there either.
        RunResult result = RunHandset(c.args, c.env, outside_.path());
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find("handset"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.what;
    }
    // Also catches a command that creates the missing root it was given, as that path lies inside
    // this folder.
    EXPECT_TRUE(std::filesystem::is_empty(outside_.path())) << "nothing made outside a handset";
}

TEST_F(HandsetLookup, ChildProgramsGetTheFoundHandset) {
    // Found from the current folder only; the started utility must switch the same phone.
    RunResult started = RunHandset({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "C"}, {},
                                   a_.Host("Program Files/deep"));
    // Because of --wait the utility has ended by now, so the profile can be read without a race.
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(a_.Run({"profile"}).out, "C\n");
    // The second phone still has its profile from SetUp, so the switch reached the found handset
    // alone.
    EXPECT_EQ(b_.Run({"profile"}).out, "B\n");
}

}  // namespace
}  // namespace handset::testing
