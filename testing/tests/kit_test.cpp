// The test kit's own promises: a wait that stops as soon as its condition holds and gives up
// at its bound, a harness that hands the child exactly the environment asked for and reports
// what the child did, and handsets that leave nothing behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/command.h"
#include "testing/eventually.h"
#include "testing/installed_handset.h"
#include "testing/json.h"
#include "testing/temp_handset.h"

namespace handset::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The predicate counts its own calls, so `looks` shows how often Eventually asked. It turns true
// on the third call; the 5 s bound is reached only if the wait is broken, and a fourth call would
// leave `looks` at 4.
TEST(KitEventually, StopsAtTheFirstLookThatHoldsAndGivesUpAtItsBound) {
    int looks = 0;
    EXPECT_TRUE(Eventually([&] { return ++looks == 3; }, milliseconds(5'000), milliseconds(1)));
    EXPECT_EQ(looks, 3) << "no look after the condition held";

    looks = 0;
    const auto started = Clock::now();
    // Counting up from 0, `++looks` is never negative, so only the bound can end this wait.
    EXPECT_FALSE(Eventually([&] { return ++looks < 0; }, milliseconds(30), milliseconds(5)));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, milliseconds(30));
    EXPECT_LT(waited, milliseconds(5'000)) << "bounded by `within`, not by the looks";
    // A 5 ms pause would fit about six times into 30 ms, but a busy machine may sleep longer, so
    // the count is only held to two.
    EXPECT_GE(looks, 2) << "a look before and after the wait at least";
}

// The pause of 50 ms is longer than the bound of 20 ms. `deadline` is taken before the call, so
// the condition holds by the time the bound is reached, and a wait that gave up without looking
// once more would return false.
TEST(KitEventually, OneLastLookAtTheBoundCounts) {
    const auto deadline = Clock::now() + milliseconds(20);
    EXPECT_TRUE(
        Eventually([&] { return Clock::now() >= deadline; }, milliseconds(20), milliseconds(50)));
}

TEST(KitCommand, TheChildGetsTheEnvironmentAskedForAndNoHandsetByAccident) {
    // Both variables are set in the test's own process. KIT_TEST_DROPPED is removed by its
    // `nullopt`, while HANDSET_ROOT goes unmentioned in the call and must still not reach the
    // child.
    setenv("HANDSET_ROOT", "/nowhere", 1);
    setenv("KIT_TEST_DROPPED", "yes", 1);
    RunResult run = RunProgram("/usr/bin/env", {},
                               {{"KIT_TEST_SET", "a value"}, {"KIT_TEST_DROPPED", std::nullopt}});
    unsetenv("HANDSET_ROOT");
    unsetenv("KIT_TEST_DROPPED");
    EXPECT_EQ(run.status, 0);
    // The newlines on both sides pin the whole line, name and value; they also need another
    // variable to be printed before it.
    EXPECT_NE(run.out.find("\nKIT_TEST_SET=a value\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("KIT_TEST_DROPPED"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("HANDSET_ROOT"), std::string::npos) << run.out;

    run = RunProgram("/usr/bin/env", {}, {{"HANDSET_ROOT", "/named"}});
    EXPECT_NE(run.out.find("HANDSET_ROOT=/named\n"), std::string::npos) << run.out;
}

TEST(KitCommand, ReportsStatusOutputErrorFolderAndTheLastStepInTheChild) {
    // `out` must match exactly, while `errPiece` need only occur in the error output: an empty
    // piece is found at position 0, so those rows check nothing there. A program that cannot be
    // started reports 127, as in a shell.
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string cwd;
        int status;
        std::string out, errPiece;
    } cases[] = {
        {"/bin/true", {}, "", 0, "", ""},
        {"/bin/false", {}, "", 1, "", ""},
        {"/bin/pwd", {}, "/usr", 0, "/usr\n", ""},
        {"/bin/sleep", {"not-a-number"}, "", 1, "", "not-a-number"},
        {"/nonexistent/program", {}, "", 127, "", ""},
    };
    for (const auto& c : cases) {
        RunResult run = RunProgram(c.program, c.args, {}, c.cwd);
        EXPECT_EQ(run.status, c.status) << c.program;
        EXPECT_EQ(run.out, c.out) << c.program;
        EXPECT_NE(run.err.find(c.errPiece), std::string::npos) << c.program << ": " << run.err;
    }
    // 42 cannot come from /bin/true, which ends with 0. `_exit` leaves the child at once, without
    // running exit handlers or flushing stdio buffers copied from the test process.
    RunResult stopped =
        RunProgram("/bin/true", {}, {}, "", std::chrono::seconds(60), [] { _exit(42); });
    EXPECT_EQ(stopped.status, 42) << "the last step runs in the child, before the program";
}

TEST(KitCommand, AProgramThatOverrunsIsKilledAndTheTestTold) {
    RunResult run;
    // The harness reports the overrun as a test failure of its own; the macro catches it and
    // passes only if there is exactly one, with this text. `run` is declared outside so that its
    // status can be read afterwards.
    EXPECT_NONFATAL_FAILURE(run = RunProgram("/bin/sleep", {"30"}, {}, "", std::chrono::seconds(1)),
                            "did not end in time");
    // The shell's way of reporting a death by signal: SIGKILL is 9, so 137.
    EXPECT_EQ(run.status, 128 + SIGKILL);
}

TEST(KitTempHandset, NamesItsRootWhileItLivesAndLeavesNothingBehind) {
    // Declared outside the inner block so that it outlives the handset: when `root` is gone below,
    // the handset itself removed it, not the parent's cleanup.
    TempFolder parent("kit-parent");
    std::string root;
    {
        TempHandset phone({"kit", {"Program Files/Belltide", "Windows"}, parent.path()});
        root = phone.root();
        EXPECT_EQ(fs::path(root).parent_path(), fs::path(parent.path()));
        // `rfind` with position 0 can match only at the start, so this asks whether the name
        // begins with "kit-".
        EXPECT_EQ(fs::path(root).filename().string().rfind("kit-", 0), 0u) << root;
        // Fatal, because the next line would build a string from a null pointer.
        ASSERT_NE(getenv("HANDSET_ROOT"), nullptr);
        EXPECT_EQ(std::string(getenv("HANDSET_ROOT")), root);
        for (const char* folder : {".handset", "Program Files/Belltide", "Windows"})
            EXPECT_TRUE(fs::is_directory(phone.Host(folder))) << folder;
        // The length 3 is spelled out because a string built from the literal alone would end at
        // the zero byte and hold just "a".
        EXPECT_EQ(phone.WriteFile("kit.dat", std::string("a\0b", 3)), "\\kit.dat");
        EXPECT_EQ(ReadFile(phone.Host("kit.dat")), std::string("a\0b", 3));
        EXPECT_TRUE(phone.Install("/bin/true", "Windows/true.exe"));
        EXPECT_TRUE(access(phone.Host("Windows/true.exe").c_str(), X_OK) == 0);
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(getenv("HANDSET_ROOT"), nullptr);
}

TEST(KitInstalledHandset, CopiesWhatItIsGivenAndNamesItsRootOnlyWhenAsked) {
    std::string root;
    {
        InstalledHandset plain;
        root = plain.root();
        EXPECT_TRUE(fs::is_directory(plain.Host(".handset"))) << "made by the handset command";
        // Holds only if the variable was unset before, so tests that set it must clear it again.
        EXPECT_EQ(getenv("HANDSET_ROOT"), nullptr);
        const std::string clock = plain.Run({"clock", "show"}).out;
        EXPECT_NE(clock.find("+00:00"), std::string::npos) << "the default zone: " << clock;
    }
    EXPECT_FALSE(fs::exists(root));

    InstalledHandsetOptions options;
    options.files = {{"/bin/true", "Program Files/Kit/true.exe"}};
    options.nameRoot = true;
    {
        InstalledHandset named(options);
        ASSERT_NE(getenv("HANDSET_ROOT"), nullptr);
        EXPECT_EQ(std::string(getenv("HANDSET_ROOT")), named.root());
        EXPECT_EQ(ReadFile(named.Host("Program Files/Kit/true.exe")), ReadFile("/bin/true"));
    }
    EXPECT_EQ(getenv("HANDSET_ROOT"), nullptr);
}

// The field tests stand on the reader: it must refuse what is no JSON, or a wrong output
// would pass as an empty one.
TEST(KitJson, ReadsWhatJsonIsAndRefusesTheRest) {
    Json value;
    std::string error;
    // Fatal, since all the checks on `value` below read what this call parsed.
    ASSERT_TRUE(Json::Parse(
        " {\"a\": [1, -2.5e3, true, null], \"b\": {\"c\": \"x\\n\\u00fc\\ud83d\\udd14\"}} ", &value,
        &error))
        << error;
    EXPECT_EQ(value["a"].size(), 4u);
    EXPECT_TRUE(value["a"][0].IsInteger());
    EXPECT_EQ(value["a"][0].integer(), 1);
    EXPECT_TRUE(value["a"][1].IsNumber());
    // -2.5e3 equals the whole number -2500, yet it does not count as an integer.
    EXPECT_FALSE(value["a"][1].IsInteger());
    EXPECT_TRUE(value["a"][2].boolean());
    EXPECT_TRUE(value["a"][3].IsNull());
    EXPECT_EQ(value["b"]["c"].text(), "x\n\xC3\xBC\xF0\x9F\x94\x94");
    // Looking up an absent key gives null, just like a key whose value is null; `Has` tells the
    // two apart.
    EXPECT_TRUE(value["missing"].IsNull());
    EXPECT_FALSE(value.Has("missing"));
    // Among these are slips a lenient reader lets through: a trailing comma, a repeated key, a
    // leading zero, a raw newline in a string, half a surrogate pair, and text after a complete
    // value.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\": 1, \"a\": 2}", "01", "1.",
                            "\"\\x\"", "\"a\nb\"", "\"\\ud800\"", "nul", "[1] 2", "{a: 1}"}) {
        EXPECT_FALSE(Json::Parse(bad, &value, &error)) << "'" << bad << "'";
    }
    // The offset is cut off, not applied: 09:00 at +01:00 stays 09:00, and the T becomes a space.
    // A time without an offset gives an empty string.
    EXPECT_EQ(LocalPart(std::string("2026-12-18T09:00:00.000+01:00")), "2026-12-18 09:00:00.000");
    EXPECT_EQ(LocalPart(std::string("2026-12-18 09:00:00.000")), "");
}

}  // namespace
}  // namespace handset::testing
