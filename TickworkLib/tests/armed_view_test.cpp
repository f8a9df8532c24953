// "handset schedule FILE --armed" shows what the engine armed for the schedule's folder.
#include <gtest/gtest.h>

#include "testing/engine_fixture.h"
#include "testing/json.h"

namespace tickwork::testing {
namespace {

using handset::testing::Json;
using handset::testing::ParseJson;

// The expected values come from the state file and the client folder, read directly through the
// fixture after a real switcher run, so the command's output is checked against the engine's own
// traces.
TEST(EngineArmedView, ShowsTheStateFileTheNotificationsAndTheEventFile) {
    InstalledHandset phone;
    const std::string schedule = std::string(kClientFolder) + "storage.dat";
    // An empty schedule the engine has not yet seen: nothing armed.
    ASSERT_TRUE(WriteSchedule(kClientFolder, {}));
    auto nothing = phone.Run({"schedule", schedule, "--armed", "--json"});
    ASSERT_EQ(nothing.status, 0) << nothing.err;
    const Json none = ParseJson(nothing.out);
    // With no engine run yet there is no state file, and the view reports that as null, not as an
    // empty list of handles.
    EXPECT_TRUE(none["state"].IsNull()) << nothing.out;
    EXPECT_TRUE(none["next_switch"].IsNull()) << nothing.out;

    // The clock is set before the switcher runs, so both entries next fall due at 09:00 that day:
    // the weekly one, allowed on every day, by its time of day, the single one by its full date.
    ASSERT_EQ(phone.Run({"clock", "set", "2027-01-01 08:30:00"}).status, 0);
    ASSERT_TRUE(WriteSchedule(
        kClientFolder, {
                           Entry(4, belltide::OCCURS_WEEKLY, At(2026, 3, 2, 9, 0), "Meeting"),
                           Entry(6, belltide::OCCURS_ONCE, At(2027, 1, 1, 9, 0), "Silent"),
                       }));
    ASSERT_EQ(phone.Switcher(""), 0);
    auto handles = StateHandles(kClientFolder);
    ASSERT_EQ(handles.size(), 2u);
    std::string eventFile = std::string(kClientFolder) + EventFiles(kClientFolder).at(0);
    auto shown = phone.Run({"schedule", schedule, "--armed", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const Json armed = ParseJson(shown.out);
    const Json& state = armed["state"]["handles"];
    ASSERT_EQ(state.size(), 2u) << shown.out;
    EXPECT_EQ(state[0].integer(), handles[0]);
    EXPECT_EQ(state[1].integer(), handles[1]);
    std::vector<std::string> starts;
    // Only the timed notification is compared here; the time-change one also starts the switcher,
    // but has another type.
    for (const Json& entry : armed["notifications"].items()) {
        if (entry["type"].text() == "time") starts.push_back(entry["start"].text());
    }
    EXPECT_EQ(starts, std::vector<std::string>{"2027-01-01T09:00:00.000+00:00"}) << shown.out;
    // The armed moment is the event file's, not the entries' stored dates.
    const Json& next = armed["next_switch"];
    EXPECT_EQ(next["at"].text(), "2027-01-01T09:00:00.000+00:00") << shown.out;
    EXPECT_EQ(next["event_file"].text(), eventFile) << shown.out;
    ASSERT_EQ(next["entries"].size(), 2u) << shown.out;
    EXPECT_EQ(next["entries"][0]["id"].integer(), 4) << "records in file order";
    EXPECT_EQ(next["entries"][0]["profile"].text(), "Meeting");
    EXPECT_EQ(next["entries"][1]["id"].integer(), 6);
    EXPECT_EQ(next["entries"][1]["profile"].text(), "Silent");

    auto text = phone.Run({"schedule", schedule, "--armed"});
    EXPECT_EQ(text.status, 0);
    // A search with rfind from position 0 can match only at the start, so this checks the first
    // line of the text.
    EXPECT_EQ(text.out.rfind("next switch: 2027-01-01 09:00:00.000: Meeting (entry 4), Silent "
                             "(entry 6)\n",
                             0),
              0u)
        << text.out;
    EXPECT_EQ(text.out.find("2026-03-02"), std::string::npos)
        << "the Meeting entry's stored date is no armed moment: " << text.out;
}

}  // namespace
}  // namespace tickwork::testing
