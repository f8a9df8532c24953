// handset start: a device program started with its command line, no shell involved.
#include <gtest/gtest.h>

#include <filesystem>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

TEST(HandsetStart, PassesTheCommandLineAndReportsTheStatus) {
    InstalledHandset phone;
    // The words after the program are joined with spaces into one command line, so "Quiet" and
    // "Hours" arrive as the single profile name "Quiet Hours".
    RunResult joined =
        phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Quiet", "Hours"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, "");
    EXPECT_EQ(phone.Run({"profile"}).out, "Quiet Hours\n");

    // The utility's own refusal comes back as the exit status, options after PROGRAM included.
    RunResult refused = phone.Run({"start", "--wait", "\\Windows\\autoprof.exe", "--wait"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("autoprof"), std::string::npos) << refused.err;

    // Here "-s Loud" is one word and makes the same kind of command line. Without --wait the
    // command prints a process number and returns at once, so the switch has to be polled for.
    RunResult background = phone.Run({"start", "\\Windows\\autoprof.exe", "-s Loud"});
    ASSERT_EQ(background.status, 0) << background.err;
    EXPECT_GT(std::stoi(background.out), 0) << background.out;
    EXPECT_TRUE(BecomesActive(phone, "Loud"));
}

TEST(HandsetStart, RefusesProgramsItCannotStart) {
    InstalledHandset phone;
    std::ofstream(phone.Host("Windows/plain.txt")) << "not a program";
    for (const char* program : {"\\Windows\\missing.exe", "\\Windows\\plain.txt", "\\Windows",
                                "\\..\\..\\bin\\sh", "/bin/sh"}) {
        // A host shell given these words would exit with 0, so status 1 also shows that neither
        // path to sh was followed.
        RunResult result = phone.Run({"start", "--wait", program, "-c", "exit 0"});
        EXPECT_EQ(result.status, 1) << program;
        EXPECT_NE(result.err.find("cannot start"), std::string::npos) << program << result.err;
    }
}

// Starts the command by hand because the test needs its process number while it is still running.
// A failed fork returns -1, which the caller's check for a positive number catches.
pid_t StartWaiting(const InstalledHandset& phone) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1);
        execl(HandsetProgram().c_str(), "handset", "--root", phone.root().c_str(), "start",
              "--wait", "\\Windows\\waiter.exe", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    return pid;
}

// Polls for the condition, at most 30 s.
template <typename Condition>
bool Within30s(Condition condition) {
    return Eventually(condition, std::chrono::seconds(30), std::chrono::milliseconds(5));
}

TEST(HandsetStart, WaitPassesStopSignalsOnToTheProgram) {
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
    for (const Case& c : cases) {
        // A new handset for each signal, so "ready" and "signalled" files from the previous case
        // cannot satisfy this one.
        InstalledHandset phone;
        // A program that waits to be signalled, says which signal came and exits with 7.
        const std::string waiter = phone.Host("Windows/waiter.exe");
        std::filesystem::copy_file(BELLTIDE_TEST_WAITER, waiter);
        ASSERT_EQ(chmod(waiter.c_str(), 0755), 0);
        pid_t command = StartWaiting(phone);
        ASSERT_GT(command, 0);
        // The waiter writes its process number to "ready" once it runs. A signal sent earlier
        // could reach the command before there is a program to pass it on to.
        ASSERT_TRUE(Within30s([&] { return Exists(phone.Host("ready")); })) << c.name;
        pid_t program = std::stoi(ReadFile(phone.Host("ready")));
        // Only the command is signalled, so the program can learn of it only from the command.
        ASSERT_EQ(kill(command, c.signal), 0);
        int status = 0;
        bool ended = Within30s([&] { return waitpid(command, &status, WNOHANG) == command; });
        // Leaves no process behind after a failure. The status then says "killed", so the exit
        // status check below fails as well.
        if (!ended) kill(command, SIGKILL), waitpid(command, &status, 0);
        // Signal 0 delivers nothing and only asks whether the process still exists.
        bool programGone = Within30s([&] { return kill(program, 0) != 0; });
        if (!programGone) kill(program, SIGKILL);
        EXPECT_TRUE(ended) << c.name;
        EXPECT_TRUE(programGone) << c.name << ": the program outlived the command";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
            << c.name << ": the program's own status comes back, status " << status;
        EXPECT_EQ(ReadFile(phone.Host("signalled")), std::string(c.name) + "\n");
    }
}

}  // namespace
}  // namespace handset::testing
