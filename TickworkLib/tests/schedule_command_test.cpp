// "handset schedule FILE": the entries as the engine reads them, and --armed on a file that is
// not there.
#include <gtest/gtest.h>

#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

// Each case overwrites the same schedule on one handset, so a count left over from the case before
// would fail the next one.
TEST(HandsetSchedule, CountsEntriesInWords) {
    InstalledHandset phone;
    const std::string schedule = std::string(kClientFolder) + "storage.dat";
    struct Case {
        std::vector<belltide::EngineItem> entries;
        const char* count;
    } cases[] = {
        {{}, ": 0 entries, read"},
        {{Entry(4, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting")}, ": 1 entry, read"},
        {{Entry(4, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
          Entry(6, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "Silent")},
         ": 2 entries, read"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteSchedule(kClientFolder, c.entries));
        // The pinned moment lies one hour before the one-time entry's 09:00, whatever the
        // handset's clock says.
        auto shown = phone.Run({"schedule", schedule, "--at", "2027-01-01 08:00:00.000"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        // The colon and ", read" fix both ends of the phrase: "10 entries" cannot pass for 0, nor
        // "1 entries" for 1.
        EXPECT_NE(shown.out.find(c.count), std::string::npos) << shown.out;
    }
}

TEST(HandsetSchedule, ArmedRefusesAFileThatIsNotThere) {
    InstalledHandset phone;
    const std::string missing = std::string(kClientFolder) + "storage.dta";
    // With or without --json the refusal is the same: status 1, the reason on the error stream and
    // nothing on standard output, so a reader of the JSON never gets half a document.
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"schedule", missing, "--armed"};
        if (json) args.push_back("--json");
        auto shown = phone.Run(args);
        EXPECT_EQ(shown.status, 1) << shown.out;
        EXPECT_NE(shown.err.find("no such schedule file"), std::string::npos) << shown.err;
        EXPECT_EQ(shown.out, "");
    }
    // A folder is no schedule file either.
    auto folder = phone.Run({"schedule", std::string(kClientFolder) + ".", "--armed"});
    // Only the status is checked here, so the message for a folder may be worded differently.
    EXPECT_EQ(folder.status, 1) << folder.out;
}

}  // namespace
}  // namespace tickwork::testing
