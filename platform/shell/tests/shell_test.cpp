/*
 * Tests ShellExecuteEx with a probe program that really starts, and the special folder paths. A
 * test asks ExpectReport for a report path, starts the probe through a ShellExecuteInfo, and
 * compares the text the probe reports: its argument count, its root and its command line. Where
 * nothing may start, the test checks that no report file appears.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/thread.h"
#include "testing/probe.h"

namespace handset {
namespace {

class ShellExecuteTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // probe.
    void SetUp() override { ASSERT_TRUE(testing::InstallProbe(handset_)); }
    ShellExecuteInfo Record(const char* verb, const char* parameters) {
        ShellExecuteInfo info;
        info.verb = verb;
        info.file = testing::kProbeDevicePath;
        info.parameters = parameters;
        // ShellExecuteEx does not read `show`; the value is there as a caller might set it.
        info.show = 11;
        return info;
    }
    testing::TempHandset handset_;
};

TEST_F(ShellExecuteTest, OpenInAnyCaseOrNoVerbStartsTheProgramWithTheParameters) {
    const char* verbs[] = {"Open", "open", "OPEN", nullptr, ""};
    int n = 0;
    for (const char* verb : verbs) {
        // Each start gets its own report name, open0 to open4, so an earlier run's report cannot
        // pass for this one.
        std::string out = testing::ExpectReport(handset_, "open" + std::to_string(n++));
        ShellExecuteInfo info = Record(verb, "-s Car \"kit\"; $(x)");
        ASSERT_TRUE(ShellExecuteEx(&info)) << (verb ? verb : "(none)");
        std::string report;
        ASSERT_TRUE(testing::AwaitReport(out, &report));
        // Quotation marks, semicolon and $(x) arrive unchanged: the command line is handed over as
        // one piece and no command shell expands it.
        EXPECT_EQ(report, "argc=2\nroot=" + handset_.root() + "\nline=-s Car \"kit\"; $(x)");
    }
    std::string out = testing::ExpectReport(handset_, "none");
    ShellExecuteInfo info = Record("Open", nullptr);
    ASSERT_TRUE(ShellExecuteEx(&info));
    std::string report;
    ASSERT_TRUE(testing::AwaitReport(out, &report));
    EXPECT_EQ(report, "argc=2\nroot=" + handset_.root() + "\nline=");
}

TEST_F(ShellExecuteTest, UnknownVerbsAndMissingFilesStartNothing) {
    std::string out = testing::ExpectReport(handset_, "never");
    // "opens" and "Op" guard against a comparison by prefix in either direction.
    for (const char* verb : {"Edit", "print", "opens", "Op"}) {
        ShellExecuteInfo info = Record(verb, "x");
        EXPECT_FALSE(ShellExecuteEx(&info)) << verb;
    }
    ShellExecuteInfo missing = Record("Open", "x");
    missing.file = "\\Windows\\nothing.exe";
    EXPECT_FALSE(ShellExecuteEx(&missing));
    missing.file = nullptr;
    EXPECT_FALSE(ShellExecuteEx(&missing));
    EXPECT_FALSE(ShellExecuteEx(nullptr));
    Sleep(200);  // a wrongly started probe would have reported by now
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(SpecialFolderTest, ProgramsAndStartUpHaveTheirDevicePaths) {
    std::string path;
    ASSERT_TRUE(GetSpecialFolderPath(kFolderPrograms, &path));
    EXPECT_EQ(path, "\\Program Files");
    ASSERT_TRUE(GetSpecialFolderPath(kFolderStartUp, &path));
    EXPECT_EQ(path, "\\Windows\\StartUp");
    // Shows that a refused folder number leaves the output alone.
    path = "unchanged";
    EXPECT_FALSE(GetSpecialFolderPath(5, &path));
    EXPECT_EQ(path, "unchanged");
}

}  // namespace
}  // namespace handset
