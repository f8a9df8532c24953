// Every subcommand answers --help, and misuse exits with 2 and says why on stderr.
#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

const char* kCommands[] = {"create",   "run",     "clock", "notifications",
                           "registry", "profile", "log",   "start"};

TEST(HandsetMisuse, EveryCommandHasHelpAndRefusesUnknownOptions) {
    TempFolder nowhere;  // --help and misuse need no handset
    for (const char* command : kCommands) {
        RunResult help = RunHandset({command, "--help"}, {}, nowhere.path());
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind("usage: handset " + std::string(command), 0), 0u)
            << command << ": " << help.out;

        RunResult bad = RunHandset({command, "--no-such-option"}, {}, nowhere.path());
        EXPECT_EQ(bad.status, 2) << command;
        EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << command << bad.err;
        EXPECT_TRUE(bad.out.empty()) << command;
    }
    RunResult listing = RunHandset({"--help"});
    for (const char* command : kCommands) {
        EXPECT_NE(listing.out.find(std::string("  ") + command + " "), std::string::npos)
            << command;
    }
}

TEST(HandsetMisuse, WrongWords) {
    CreatedHandset phone;
    std::vector<std::vector<std::string>> cases = {
        {"clock", "later"},
        {"clock", "set"},
        {"clock", "set", "2030-02-30 10:00:00"},
        {"clock", "set", "tomorrow"},
        {"clock", "zone"},
        {"clock", "zone", "+15:00"},
        {"clock", "zone", "Central_European"},  // no zone of the tz database
        {"clock", "show", "extra"},
        {"notifications", "extra"},
        {"registry", "NOT_A_ROOT\\Software"},
        {"registry", "HKCU", "HKLM"},
        {"profile", "Normal"},
        {"log", "extra"},
        {"start"},
        {"start", "--wait"},
        {"run", "extra"},
    };
    for (const auto& args : cases) {
        RunResult result = phone.Run(args);
        std::string shown;
        for (const std::string& word : args) shown += word + " ";
        EXPECT_EQ(result.status, 2) << shown << result.err;
        EXPECT_FALSE(result.err.empty()) << shown;
    }
    EXPECT_EQ(RunHandset({}).status, 2);
    EXPECT_EQ(RunHandset({"no-such-command"}).status, 2);
}

}  // namespace
}  // namespace handset::testing
