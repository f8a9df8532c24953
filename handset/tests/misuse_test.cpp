// Every subcommand answers --help, and misuse exits with 2 and says why on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

// The command names "handset --help" lists, so that a command added later is checked too.
std::vector<std::string> ListedCommands() {
    RunResult listing = RunHandset({"--help"});
    EXPECT_EQ(listing.status, 0);
    std::vector<std::string> names;
    std::istringstream lines(listing.out);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line == "commands:") {
            inTable = true;
        } else if (inTable && line.rfind("  ", 0) == 0) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            names.push_back(name);
        }
    }
    return names;
}

TEST(HandsetMisuse, EveryCommandHasHelpAndRefusesUnknownOptions) {
    TempFolder nowhere;  // --help and misuse need no handset
    std::vector<std::string> commands = ListedCommands();
    // The long-standing ones must be among them, or the listing itself is broken.
    for (const char* known : {"create", "run", "clock", "start", "schedule", "log"}) {
        EXPECT_NE(std::find(commands.begin(), commands.end(), known), commands.end()) << known;
    }
    for (const std::string& command : commands) {
        RunResult help = RunHandset({command, "--help"}, {}, nowhere.path());
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind("usage: handset " + std::string(command), 0), 0u)
            << command << ": " << help.out;

        RunResult bad = RunHandset({command, "--no-such-option"}, {}, nowhere.path());
        EXPECT_EQ(bad.status, 2) << command;
        EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << command << bad.err;
        EXPECT_TRUE(bad.out.empty()) << command;
    }
}

// Every command that prints data answers in JSON too.
TEST(HandsetMisuse, DataCommandsTakeJson) {
    InstalledHandset phone;
    std::ofstream(phone.Host(".handset/log"), std::ios::binary)
        << "2030-06-03 09:00:00.001 started \"x\"\nwritten by hand\n";
    std::vector<std::vector<std::string>> cases = {
        {"clock", "--json"},    {"log", "--json"},     {"notifications", "--json"},
        {"packages", "--json"}, {"profile", "--json"}, {"profile", "--history", "--json"},
        {"registry", "--json"},
    };
    // "schedule" needs a schedule file; its JSON is checked with the engine's tests.
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& word : args) shown += word + " ";
        RunResult result = phone.Run(args);
        EXPECT_EQ(result.status, 0) << shown << result.err;
        ASSERT_FALSE(result.out.empty()) << shown;
        EXPECT_TRUE(result.out[0] == '{' || result.out[0] == '[') << shown << result.out;
        EXPECT_EQ(result.out.back(), '\n') << shown;
    }
}

TEST(HandsetMisuse, WrongWords) {
    InstalledHandset phone;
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
        {"profile", "Normal", "Silent"},
        {"profile", "Nope"},
        {"profile", "set", "Normal", "volume"},
        {"log", "extra"},
        {"log", "--json", "extra"},
        {"clock", "set", "2030-06-03 9:00"},
        {"clock", "set", "2030-06-03T09:00"},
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
