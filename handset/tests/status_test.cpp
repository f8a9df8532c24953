// handset status and handset stop: what runs on a handset is found from what it holds, and
// stopped, while a process that merely names the handset is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "handset/tests/cli_harness.h"
#include "testing/engine_files.h"

namespace handset::testing {
namespace {

// A process that only has the handset in its environment, as a user's shell would.
pid_t StartBystander(const std::string& root) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so only the child's environment changes and not that of the test.
        setenv("HANDSET_ROOT", root.c_str(), 1);
        execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Reads the leading number and ignores the line end after it. Text without a number gives 0 rather
// than an exception, so the comparison that uses it fails with its own message.
int Number(const std::string& text) {
    return std::atoi(text.c_str());
}

// Goes from an idle handset to one with a switch armed, a service and, in builds with the UI, an
// application, then back to idle. Each step relies on the one before: the schedule must be written
// before the utility can arm it.
TEST(HandsetStatus, NamesWhatRunsAndTheNextSwitchAndStopEndsItButNothingElse) {
    InstalledHandset phone({"+00:00", {"Belltide"}, {}, true});
    const Json idle = ParseJson(phone.Run({"status", "--json"}).out);
    EXPECT_EQ(idle["handset"].text(), phone.root());
    for (const char* field :
         {"service_pid", "application_pid", "application", "run_pid", "next_switch"}) {
        EXPECT_TRUE(idle[field].IsNull()) << field;
    }
    EXPECT_EQ(phone.Run({"stop"}).out, "nothing runs on this handset\n");

    // The clock is put an hour before the entry written below, so that the 09:00 switch still lies
    // ahead.
    ASSERT_EQ(phone.Run({"clock", "set", "2030-06-03 08:00"}).status, 0);
    FILETIME nine;
    ASSERT_TRUE(ParseMoment("2030-06-03 09:00:00", &nine));
    ASSERT_TRUE(tickwork::testing::WriteSchedule(
        tickwork::testing::kClientFolder,
        {tickwork::testing::Entry(1, belltide::OCCURS_WEEKLY, nine, "Meeting")}));
    // Run without arguments, the utility arms the next switch from the schedule. --wait makes sure
    // that is done before the status is asked for.
    ASSERT_EQ(phone.Run({"start", "--wait", "\\Program Files\\Belltide\\BelltideUtil.exe"}).status,
              0);
    const RunResult service = phone.Run({"run", "--background"});
    ASSERT_EQ(service.status, 0) << service.err;
    const int servicePid = Number(service.out);
#ifdef BELLTIDE_WITH_UI
    const RunResult app =
        RunHandset({"--root", phone.root(), "start", "\\Program Files\\Belltide\\Belltide.exe"},
                   {{"HANDSET_SCREEN", "offscreen"}});
    ASSERT_EQ(app.status, 0) << app.err;
    const int appPid = Number(app.out);
    // start returns without waiting for the application to be up, so the test polls until a
    // screenshot succeeds.
    ASSERT_TRUE(Eventually(
        [&] {
            return phone.Run({"screenshot", phone.folder() + "/shot.png"}).status == 0;
        },
        std::chrono::seconds(30)));
#else
    // 0 stands for "no application" and keeps its line out of the expected output of stop below.
    const int appPid = 0;
#endif
    // Started before the status is read, so both status and stop have the chance to mistake it for
    // part of the handset.
    const pid_t bystander = StartBystander(phone.root());

    const RunResult shown = phone.Run({"status", "--json"});
    const Json status = ParseJson(shown.out);
    EXPECT_EQ(status["service_pid"].integer(), servicePid) << shown.out;
    // A service started with --background is reported as service_pid only; run_pid stays empty.
    EXPECT_TRUE(status["run_pid"].IsNull());
    const Json& next = status["next_switch"];
    EXPECT_EQ(next["at"].text(), "2030-06-03T09:00:00.000+00:00") << shown.out;
    EXPECT_EQ(next["program"].text(), "\\Program Files\\Belltide\\BelltideUtil.exe");
    // The size must hold before the first profile is read.
    ASSERT_EQ(next["profiles"].size(), 1u) << shown.out;
    EXPECT_EQ(next["profiles"][0].text(), "Meeting");
    const RunResult text = phone.Run({"status"});
    EXPECT_NE(text.out.find("notification service: pid " + std::to_string(servicePid)),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("next switch:          2030-06-03 09:00:00.000: Meeting"),
              std::string::npos)
        << text.out;
#ifdef BELLTIDE_WITH_UI
    EXPECT_EQ(status["application_pid"].integer(), appPid) << shown.out;
    EXPECT_EQ(status["application"].text(), "\\Program Files\\Belltide\\Belltide.exe");
    // The running application reads the language at its start: a change says it needs one.
    const RunResult german = phone.Run({"locale", "set", "German"});
    // The language is changed all the same, so the status is 0 and the text on the error output is
    // a notice, not a failure.
    EXPECT_EQ(german.status, 0) << german.err;
    EXPECT_EQ(german.err, "handset locale: \\Program Files\\Belltide\\Belltide.exe (pid " +
                              std::to_string(appPid) +
                              ") keeps the language it started with; start it again to see the "
                              "new one\n");
#endif

    const RunResult stop = phone.Run({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    std::string expected;
    // The output is compared whole, so the order counts: the application's line comes before the
    // service's.
    if (appPid != 0) {
        expected += "stopped the application \\Program Files\\Belltide\\Belltide.exe (pid " +
                    std::to_string(appPid) + ")\n";
    }
    expected += "stopped the notification service (pid " + std::to_string(servicePid) + ")\n";
    EXPECT_EQ(stop.out, expected);
    const Json after = ParseJson(phone.Run({"status", "--json"}).out);
    EXPECT_TRUE(after["service_pid"].IsNull());
    EXPECT_TRUE(after["application_pid"].IsNull());
    // stop ends processes but leaves the armed switch in place, so the 09:00 switch is still
    // reported.
    EXPECT_FALSE(after["next_switch"].IsNull()) << "what is armed stays";
    EXPECT_EQ(kill(bystander, 0), 0) << "a process that only names the handset runs on";
    // The bystander would otherwise sleep on for up to ten minutes after the test; waitpid then
    // clears its entry from the process table.
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    EXPECT_EQ(phone.Run({"stop"}).out, "nothing runs on this handset\n");
}

}  // namespace
}  // namespace handset::testing
