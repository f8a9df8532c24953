// --version on every program: one line naming the program and the build's version, and
// nothing else done. The device programs take it only as their whole command line, so a
// switcher's event file can never be mistaken for it.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"
#include "platform/kernel/startup.h"

namespace handset::testing {
namespace {

TEST(Version, EveryProgramNamesItselfAndTheBuild) {
    const std::vector<std::string> programs = {
        "handset",      "autoprof.exe", "BelltideUtil.exe", "TickworkCheck.exe",
#ifdef BELLTIDE_WITH_UI
        "Belltide.exe", "uigallery",
#endif
    };
    ASSERT_FALSE(BuildVersion().empty());
    for (const std::string& program : programs) {
        const RunResult shown =
            RunProgram(std::string(BELLTIDE_BIN_DIR) + "/" + program, {"--version"}, {});
        EXPECT_EQ(shown.status, 0) << program << ": " << shown.err;
        EXPECT_EQ(shown.out, program + " (Belltide) " + std::string(BuildVersion()) + "\n");
        EXPECT_EQ(shown.err, "") << program;
    }
}

TEST(Version, TheSwitcherAsksTheEngineForNothingAndAnEventFileStaysOne) {
    InstalledHandset phone({"+00:00", {"Belltide"}});
    const std::string switcher = phone.Host("Program Files/Belltide/BelltideUtil.exe");
    const EnvChanges env = {{"HANDSET_ROOT", phone.root()}};
    EXPECT_EQ(RunProgram(switcher, {"--version"}, env).status, 0);
    EXPECT_EQ(phone.Run({"notifications", "--json"}).out, "[]\n") << "nothing armed";
    // A path named "--version" after /F= is an event file that is not there.
    const RunResult named = RunProgram(switcher, {"/F=\"--version\""}, env);
    EXPECT_EQ(named.status, 255) << named.out;
    EXPECT_EQ(named.out, "");
    // Re-arm mode is the empty command line, as before: it arms the time change.
    EXPECT_EQ(RunProgram(switcher, {""}, env).status, 0);
    EXPECT_NE(phone.Run({"notifications", "--json"}).out, "[]\n");
}

}  // namespace
}  // namespace handset::testing
