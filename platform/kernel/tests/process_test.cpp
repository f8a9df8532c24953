/*
 * Starts a probe program in a temporary handset and judges CreateProcess and WaitForProcess by
 * what the probe reports, how it ends and which last error is left. The order is the same wherever
 * a report is read: ExpectReport first, then the start, then the wait, then the reading. Tests
 * steer the probe through environment variables, which belong to the whole test program, so SetUp
 * clears them before each test.
 */
#include "platform/kernel/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "testing/eventually.h"
#include "testing/probe.h"

namespace handset {
namespace {

constexpr uint32_t kLongMs = 30'000;

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::InstallProbe(handset_));
        // The exit code and sleep time set by one test are not removed at its end; without this a
        // later probe would sleep for a minute or exit with 7.
        unsetenv("PROBE_MODE");
        unsetenv("PROBE_EXIT");
        unsetenv("PROBE_SLEEP_MS");
    }
    // Starts the probe with the command line, waits for it, returns its report.
    std::string RunProbe(const std::string& commandLine, int* exitCode = nullptr) {
        std::string out = testing::ExpectReport(handset_, "report");
        ProcessInfo info;
        // Failures come back as short words that equal no real report, so the caller's comparison
        // fails and shows which step went wrong.
        if (!CreateProcess(testing::kProbeDevicePath, commandLine, &info, true)) return "no start";
        int code = -1;
        if (!WaitForProcess(info, kLongMs, &code)) return "no exit";
        if (exitCode) *exitCode = code;
        std::string report;
        return testing::ReadReport(out, &report) ? report : "no report";
    }
    testing::TempHandset handset_;
};

TEST_F(ProcessTest, TheCommandLineArrivesAsOneUnchangedArgument) {
    // Several lines below would create this file if any shell interpreted them, so its absence at
    // the end proves that none did.
    const std::string marker = handset_.Host("INJECTED");
    const std::string lines[] = {
        "",
        "-s Meeting",
        "-s My \"quoted\" profile",
        "/F=\"\\Program Files\\Belltide\\cte1A2B.tmp\"",
        "x; touch " + marker,
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "x && touch " + marker + " | cat > " + marker,
        "line one\nline two\n",
        "  spaces  around  ",
        "'single' \\back\\slash * ? [a-z] ~ $HOME %PATH%",
        "\xC3\xA4\xE2\x82\xAC",
    };
    for (const std::string& line : lines) {
        // The count is 2 even for the empty line: the program name plus one argument, which is
        // passed although it is empty.
        EXPECT_EQ(RunProbe(line), "argc=2\nroot=" + handset_.root() + "\nline=" + line);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, TheChildGetsTheStartersRootInItsCleanForm) {
    // Adds a trailing slash to the root, which the child must not see: the expected report has the
    // root without it.
    setenv("HANDSET_ROOT", (handset_.root() + "/").c_str(), 1);
    EXPECT_EQ(RunProbe("x"), "argc=2\nroot=" + handset_.root() + "\nline=x");
}

TEST_F(ProcessTest, WaitReportsExitStatusSignalAndTimeOut) {
    setenv("PROBE_EXIT", "7", 1);
    int exitCode = -1;
    RunProbe("", &exitCode);
    EXPECT_EQ(exitCode, 7);

    // Sleeps for 60 seconds against a wait of 50 ms, so the first wait times out. That leaves the
    // child uncollected, and the same info can be waited on again after the kill.
    setenv("PROBE_SLEEP_MS", "60000", 1);
    ProcessInfo info;
    ASSERT_TRUE(CreateProcess(testing::kProbeDevicePath, "", &info, true));
    EXPECT_FALSE(WaitForProcess(info, 50, &exitCode));
    EXPECT_EQ(GetLastError(), kErrorTimeout);
    kill(info.pid, SIGKILL);
    ASSERT_TRUE(WaitForProcess(info, kLongMs, &exitCode));
    // An end by signal is reported as 128 plus its number, as shells do: 128 + 9 = 137 for
    // SIGKILL.
    EXPECT_EQ(exitCode, 128 + SIGKILL);
    EXPECT_FALSE(WaitForProcess(info, 0, &exitCode));  // already collected
}

TEST_F(ProcessTest, AChildNobodyWaitsForIsReaped) {
    std::string out = testing::ExpectReport(handset_, "detached");
    ProcessInfo info;
    ASSERT_TRUE(CreateProcess(testing::kProbeDevicePath, "detached", &info));
    ASSERT_GT(info.pid, 0);
    std::string report;
    // Nothing waits for the process, so the report is awaited instead; it also proves that the
    // child ran before its disappearance is checked.
    ASSERT_TRUE(testing::AwaitReport(out, &report));
    // An ended process keeps its /proc entry until its parent collects it, so the entry vanishing
    // means it was reaped.
    const std::string proc = "/proc/" + std::to_string(info.pid);
    EXPECT_TRUE(testing::Eventually([&] { return !std::filesystem::exists(proc); },
                                    std::chrono::seconds(30), std::chrono::milliseconds(5)))
        << "left as a zombie";
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreRefusedWithTheReason) {
    handset_.MakeFolder("Windows/Folder.exe");
    std::ofstream(handset_.Host("Windows/text.exe")) << "not a program";
    std::filesystem::create_symlink("/bin/true", handset_.Host("Windows/outside.exe"));
    // Executable, but no program of the handset's own format: each would run something of
    // the host's (an interpreter) or fail in the kernel's loader.
    const std::string elfOfOtherMachine = std::string(
                                              "\x7f"
                                              "ELF\x02\x01\x01",
                                              7) +
                                          std::string(9, '\0') + std::string("\x02\x00\x28\x00", 4);
    // The ELF mark is split after \x7f because a hex escape takes in every hex digit that follows,
    // and E is one.
    const std::pair<const char*, std::string> foreign[] = {
        {"Windows/script.exe", "#!/bin/sh\nexit 0\n"},
        {"Windows/arm.exe", elfOfOtherMachine + std::string(40, '\0')},
        {"Windows/short.exe",
         "\x7f"
         "ELF"},
        {"Windows/empty.exe", ""},
    };
    for (const auto& [name, bytes] : foreign) {
        std::ofstream(handset_.Host(name), std::ios::binary) << bytes;
        // With the execute bits set, the refusal must come from the contents. That separates these
        // cases from text.exe, which lacks the bits and gets kErrorAccessDenied.
        chmod(handset_.Host(name).c_str(), 0755);
    }
    struct Case {
        const char* program;
        uint32_t error;
    } cases[] = {
        {"\\Windows\\missing.exe", kErrorFileNotFound},
        {"\\Windows\\Folder.exe", kErrorAccessDenied},
        {"\\Windows\\text.exe", kErrorAccessDenied},  // not executable
        {"\\Windows\\..\\..\\bin\\true", kErrorBadPathName},
        {"/bin/true", kErrorBadPathName},
        {"\\Windows\\outside.exe", kErrorAccessDenied},
        {"\\Windows\\script.exe", kErrorNotExecutable},
        {"\\Windows\\arm.exe", kErrorNotExecutable},
        {"\\Windows\\short.exe", kErrorNotExecutable},
        {"\\Windows\\empty.exe", kErrorNotExecutable},
    };
    for (const Case& c : cases) {
        // Several neighbouring cases expect the same code, so one left over from the case before
        // could hide a missing error.
        SetLastError(kErrorSuccess);
        EXPECT_FALSE(CreateProcess(c.program, "")) << c.program;
        EXPECT_EQ(GetLastError(), c.error) << c.program;
    }
    // The explicit length keeps the zero byte in the string. Program arguments end at the first
    // zero, so the child could only ever receive "a"; the start is refused instead of cutting the
    // line.
    EXPECT_FALSE(CreateProcess(testing::kProbeDevicePath, std::string("a\0b", 3)));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace handset
