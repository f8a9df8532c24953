// handset start: a device program started with its command line, no shell involved.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

TEST(HandsetStart, PassesTheCommandLineAndReportsTheStatus) {
    CreatedHandset phone;
    RunResult joined =
        phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Quiet", "Hours"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, "");
    EXPECT_EQ(phone.Run({"profile"}).out, "Quiet Hours\n");

    // The utility's own refusal comes back as the exit status, options after PROGRAM included.
    RunResult refused = phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "--wait"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("autoprof"), std::string::npos) << refused.err;

    RunResult background = phone.Run({"start", "\\Windows\\autoprof.exe", "-s Loud"});
    ASSERT_EQ(background.status, 0) << background.err;
    EXPECT_GT(std::stoi(background.out), 0) << background.out;
    bool switched = false;
    for (int i = 0; i < 400 && !switched; ++i) {
        switched = phone.Run({"profile"}).out == "Loud\n";
        if (!switched) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(switched);
}

TEST(HandsetStart, RefusesProgramsItCannotStart) {
    CreatedHandset phone;
    std::ofstream(phone.Host("Windows/plain.txt")) << "not a program";
    for (const char* program : {"\\Windows\\missing.exe", "\\Windows\\plain.txt", "\\Windows",
                                "\\..\\..\\bin\\sh", "/bin/sh"}) {
        RunResult result = phone.Run({"start", "--wait", program, "-c", "exit 0"});
        EXPECT_EQ(result.status, 1) << program;
        EXPECT_NE(result.err.find("cannot start"), std::string::npos) << program << result.err;
    }
}

}  // namespace
}  // namespace handset::testing
