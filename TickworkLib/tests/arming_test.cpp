// Arming runs inside the test process on a bare handset with a pinned clock.
#include <gtest/gtest.h>

#include "TickworkLib/arming_run.h"
#include "TickworkLib/last_switch.h"
#include "common/trace.h"
#include "platform/registry/registry.h"
#include "platform/shell/profile_switch.h"
#include "testing/engine_fixture.h"
#include "testing/manual_clock.h"

namespace tickwork::testing {
namespace {

using belltide::OCCURS_ONCE;
using belltide::OCCURS_WEEKLY;

// Runs the arming in the test process with a clock the test sets by hand. A test writes a
// schedule, calls Run, and then reads the notification store, the state file and the event files
// back through the fixture's helpers. Nothing is armed until Run is called, so a test can prepare
// leftovers of earlier runs first.
class EngineArming : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(DeriveEnginePaths(kLibraryPath, &paths));
        PinClock(At(2027, 1, 1, 9, 30));  // a Friday
    }
    // Moves only the clock handed to RunArming. A test that needs another moment than SetUp's
    // 09:30 must call this before Run.
    void PinClock(FILETIME now) { clock.SetLocal(now); }
    ArmingResult Run() {
        belltide::TraceLog trace(paths.traceFile, true);
        return RunArming(paths, trace, clock);
    }
    // Exactly one time-change and at most one timed notification start the switcher.
    void ExpectArmed(const std::vector<uint32_t>& stateHandles, bool timed) {
        // The sizes are checked before any element is used. A failed ASSERT leaves only this
        // helper, so the calling test goes on with its next statement. The order counts too: the
        // time-change notification comes first, both in the store's list and in the state file.
        auto ours = NotificationsStarting(paths.switcher);
        ASSERT_EQ(ours.size(), timed ? 2u : 1u);
        ASSERT_EQ(stateHandles.size(), timed ? 2u : 1u);
        EXPECT_EQ(ours[0].handle, stateHandles[0]);
        EXPECT_EQ(ours[0].type, handset::kTriggerEvent);
        EXPECT_EQ(ours[0].event, handset::kEventTimeChange);
        // A time change starts the switcher with no event file to apply, so the arguments are
        // empty.
        EXPECT_EQ(ours[0].arguments, "");
        if (timed) {
            EXPECT_EQ(ours[1].handle, stateHandles[1]);
            EXPECT_EQ(ours[1].type, handset::kTriggerTime);
        }
    }

    // Its constructor sets HANDSET_ROOT, so the handset's root is in place before SetUp and before
    // anything touches a device path.
    LightHandset phone;
    EnginePaths paths;
    handset::testing::ManualClock clock;
};

// The cases share one handset, so from the second on, each run also has to remove the time-change
// notification of the run before; otherwise ExpectArmed would find two.
TEST_F(EngineArming, NothingDueArmsOnlyTheTimeChange) {
    FILETIME past = At(2027, 1, 1, 9, 0);
    struct Case {
        const char* what;
        bool write;
        std::vector<EngineItem> entries;
    } cases[] = {
        {"missing schedule", false, {}},
        {"no entries", true, {}},
        {"entries switched off or past",
         true,
         {[&] {
              // A weekly entry at 09:00 would come round again, so only the cleared enabled flag
              // keeps it from being armed. The single entry below is enabled, but its 09:00 lies
              // before the pinned 09:30.
              auto e = Entry(1, OCCURS_WEEKLY, past, "Loud");
              e.enabled = 0;
              return e;
          }(),
          Entry(2, OCCURS_ONCE, past, "Silent")}},
    };
    for (const Case& c : cases) {
        (void)handset::DeleteFile(paths.schedule);  // none before the first case
        if (c.write) {
            ASSERT_TRUE(WriteSchedule(kClientFolder, c.entries));
        }
        EXPECT_EQ(Run(), ArmingResult::NothingDue) << c.what;
        int64_t size = 0;
        auto handles = StateHandles(kClientFolder, &size);
        // Four bytes are one handle, that of the time-change notification.
        EXPECT_EQ(size, 4) << c.what;
        ExpectArmed(handles, false);
        EXPECT_TRUE(EventFiles(kClientFolder).empty()) << c.what;
    }
}

TEST_F(EngineArming, ARefusedTimeChangeNotificationEndsTheRunWithAnEmptyStateFile) {
    ASSERT_TRUE(
        WriteSchedule(kClientFolder, {Entry(1, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "Loud")}));
    // Eight bytes look like two recorded handles, so the empty file expected below cannot be
    // mistaken for one that was never filled.
    ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + kStateFileName, "12345678"));
    // A notification store that cannot be opened refuses every notification.
    fs::create_directories(phone.Host(".handset/notifications.db"));
    EXPECT_EQ(Run(), ArmingResult::TimeChangeRefused);
    int64_t size = -1;
    StateHandles(kClientFolder, &size);
    // StateHandles gives -1 for a missing file, so 0 means that the file exists and is empty.
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(EventFiles(kClientFolder).empty());
}

TEST_F(EngineArming, EntriesFiringTogetherShareOneEventFileNearestFirst) {
    // At 09:30 on a Friday, entries 3, 9 and 5 are due at 10:00 and entry 7 only at 11:00. The day
    // mask 0x1F includes Friday and 0x60 does not, so entry 4 waits for a later day. The three
    // that share the nearest moment keep their order in the schedule, not the order of their ids.
    ASSERT_TRUE(WriteSchedule(kClientFolder,
                              {
                                  Entry(7, OCCURS_ONCE, At(2027, 1, 1, 11, 0), "Later"),
                                  Entry(3, OCCURS_WEEKLY, At(2026, 6, 1, 10, 0), "Meeting", 0x1F),
                                  Entry(9, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "Silent"),
                                  Entry(4, OCCURS_WEEKLY, At(2026, 6, 1, 10, 0), "Weekend", 0x60),
                                  Entry(5, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "Loud"),
                              }));
    ASSERT_EQ(Run(), ArmingResult::Armed);
    int64_t size = 0;
    auto handles = StateHandles(kClientFolder, &size);
    // Two handles of four bytes each: the time change, then the timed start.
    EXPECT_EQ(size, 8);
    ExpectArmed(handles, true);

    auto files = EventFiles(kClientFolder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(0, 3), "cte");
    std::string eventPath = std::string(kClientFolder) + files[0];
    EventFile event = ReadEventFile(eventPath);
    // The moment and the records mean something only when the header was read whole, so the test
    // stops here if it was not.
    ASSERT_TRUE(event.headerWhole);
    SYSTEMTIME ten = Calendar(At(2027, 1, 1, 10, 0));
    EXPECT_EQ(event.t, ten);
    EXPECT_EQ(event.t.dayOfWeek, 5);  // Friday, filled in by the conversion
    ASSERT_EQ(event.records.size(), 3u);
    EXPECT_EQ(event.records[0].id, 3u);
    EXPECT_EQ(Text(event.records[0].payload), "Meeting");
    EXPECT_EQ(event.records[1].id, 9u);
    EXPECT_EQ(event.records[2].id, 5u);
    // Compares the stored bytes in full, including the terminating zero that Text stops at: "Loud"
    // takes four units of two bytes and two zero bytes, ten in all.
    EXPECT_EQ(event.records[2].payload, ProfilePayload("Loud"));

    auto timed = NotificationsStarting(paths.switcher)[1];
    EXPECT_EQ(timed.start, ten);
    // The path contains a space, in "Program Files", so the argument carries it in quotes.
    EXPECT_EQ(timed.arguments, "/F=\"" + eventPath + "\"");
}

// An event file holds at most 32 records. Ids 1 to 40 are all due at 10:00; the first 32 in the
// schedule are written and 33 to 40 are left out of this file.
TEST_F(EngineArming, FortyEntriesAtOneMomentGiveThirtyTwoRecordsInFileOrder) {
    std::vector<EngineItem> entries;
    for (uint32_t id = 1; id <= 40; ++id) {
        entries.push_back(Entry(id, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "P" + std::to_string(id)));
    }
    ASSERT_TRUE(WriteSchedule(kClientFolder, entries));
    ASSERT_EQ(Run(), ArmingResult::Armed);
    auto files = EventFiles(kClientFolder);
    ASSERT_EQ(files.size(), 1u);
    EventFile event = ReadEventFile(std::string(kClientFolder) + files[0]);
    ASSERT_EQ(event.records.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(event.records[i].id, i + 1);
}

TEST_F(EngineArming, AnEntryDueThisVeryMillisecondIsNotArmed) {
    // The clock equals entry 1's moment to the millisecond. Only moments later than now count, so
    // entry 2 at 10:05 is the nearest.
    PinClock(At(2027, 1, 1, 10, 0, 0, 0));
    ASSERT_TRUE(
        WriteSchedule(kClientFolder, {
                                         Entry(1, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "Now"),
                                         Entry(2, OCCURS_ONCE, At(2027, 1, 1, 10, 5), "Soon"),
                                     }));
    ASSERT_EQ(Run(), ArmingResult::Armed);
    auto files = EventFiles(kClientFolder);
    ASSERT_EQ(files.size(), 1u);
    EventFile event = ReadEventFile(std::string(kClientFolder) + files[0]);
    EXPECT_EQ(event.t, Calendar(At(2027, 1, 1, 10, 5)));
    ASSERT_EQ(event.records.size(), 1u);
    EXPECT_EQ(event.records[0].id, 2u);
}

TEST_F(EngineArming, EachRunReplacesWhatTheLastArmed) {
    ASSERT_TRUE(
        WriteSchedule(kClientFolder, {Entry(1, OCCURS_WEEKLY, At(2026, 6, 1, 10, 0), "A")}));
    // The content is too short for an event file's moment, and the name in capitals must match as
    // well. All three have to go before the single new file can be counted.
    for (const char* stale : {"cte1.tmp", "cteFFFF.tmp", "CTE9.TMP"}) {
        ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + stale, "old"));
    }
    // Shares the extension but not the "cte" prefix, so the clean-up must leave it alone.
    ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + "keep.tmp", "not ours"));
    ASSERT_EQ(Run(), ArmingResult::Armed);
    auto first = StateHandles(kClientFolder);
    ASSERT_EQ(EventFiles(kClientFolder).size(), 1u);
    ASSERT_EQ(Run(), ArmingResult::Armed);
    auto second = StateHandles(kClientFolder);
    ExpectArmed(second, true);
    // The clock has not moved, so both runs arm the same 10:00 start. The different handles show
    // that the second run set new notifications and did not keep the old ones.
    EXPECT_NE(first, second);
    EXPECT_EQ(EventFiles(kClientFolder).size(), 1u);
    EXPECT_TRUE(fs::exists(phone.Host("Program Files/Belltide/keep.tmp")));
}

// An event file the service has handed to a switcher that has not applied it yet stays, and
// is armed again (that start may be lost); once the switcher has recorded its moment as
// applied, the next run deletes it and arms from that moment on. Files no notification names
// whose moment is still to come (a killed run's) go at once.
TEST_F(EngineArming, AnEventFileWhoseSwitcherIsStillToComeStaysUntilApplied) {
    ASSERT_TRUE(
        WriteSchedule(kClientFolder, {Entry(1, OCCURS_WEEKLY, At(2026, 6, 1, 10, 0), "A")}));
    // Builds an event file's bytes as ReadEventFile expects them: the moment first, then the
    // record.
    auto eventFile = [](FILETIME t) {
        belltide::StringSink sink;
        belltide::WriteSystemTime(sink, Calendar(t));
        Entry(1, OCCURS_WEEKLY, t, "A").Write(sink);
        return sink.bytes();
    };
    const FILETIME fired = At(2027, 1, 1, 9, 0);  // half an hour ago
    const std::string pending = std::string(kClientFolder) + "cte1.tmp";
    const std::string orphan = std::string(kClientFolder) + "cte2.tmp";
    ASSERT_TRUE(handset::WriteWholeFile(pending, eventFile(fired)));
    // Its moment, 10:00, is still ahead of the 09:30 clock and no notification names it. That sets
    // it apart from the pending file, whose 09:00 has passed.
    ASSERT_TRUE(handset::WriteWholeFile(orphan, eventFile(At(2027, 1, 1, 10, 0))));
    // Nothing backs its start any more: the run arms it again, for the service to start, and
    // arms nothing after it, which that switcher's run does.
    ASSERT_EQ(Run(), ArmingResult::PassedPending);
    EXPECT_TRUE(fs::exists(phone.Host("Program Files/Belltide/cte1.tmp")));
    EXPECT_FALSE(fs::exists(phone.Host("Program Files/Belltide/cte2.tmp")));
    // The one file is the pending one, so the run wrote no event file for the next 10:00 start.
    EXPECT_EQ(EventFiles(kClientFolder).size(), 1u);
    auto ours = NotificationsStarting(paths.switcher);
    ASSERT_EQ(ours.size(), 2u);
    // The start is the original 09:00, already past, and not a new moment worked out from the
    // schedule.
    EXPECT_EQ(ours[1].start, Calendar(fired));
    EXPECT_EQ(ours[1].arguments, EventFileArgument(pending));

    // The service starts it; its switcher applies it (the profile utility records it) and
    // asks for the next run.
    ASSERT_TRUE(handset::ClearNotification(ours[1].handle));
    ASSERT_TRUE(RecordApplied(kClientFolder, fired));
    ASSERT_EQ(Run(), ArmingResult::Armed);
    EXPECT_FALSE(fs::exists(phone.Host("Program Files/Belltide/cte1.tmp")));
    // The count is again one, but cte1.tmp is gone, so this is a newly written file.
    EXPECT_EQ(EventFiles(kClientFolder).size(), 1u);
    ExpectArmed(StateHandles(kClientFolder), true);
}

TEST_F(EngineArming, AnotherClientFolderArmsItsOwnSwitcher) {
    // The fixture creates only the Belltide folder, so the second client's folder has to be made
    // before its schedule is written.
    fs::create_directories(phone.Host("Program Files/Other"));
    EnginePaths other;
    ASSERT_TRUE(DeriveEnginePaths("\\Program Files\\Other\\Other.dll", &other));
    ASSERT_TRUE(WriteSchedule("\\Program Files\\Other\\",
                              {Entry(1, OCCURS_ONCE, At(2027, 1, 1, 12, 0), "X")}));
    // This schedule is due two hours earlier than the other client's. If the run read the wrong
    // folder, the start below would be 10:00 instead of 12:00.
    ASSERT_TRUE(WriteSchedule(kClientFolder, {Entry(1, OCCURS_ONCE, At(2027, 1, 1, 10, 0), "Y")}));
    belltide::TraceLog trace(other.traceFile, true);
    ASSERT_EQ(RunArming(other, trace, clock), ArmingResult::Armed);
    auto armed = NotificationsStarting("\\Program Files\\Other\\OtherUtil.exe");
    ASSERT_EQ(armed.size(), 2u);
    EXPECT_EQ(armed[1].start, Calendar(At(2027, 1, 1, 12, 0)));
    // Only the beginning is compared, since the rest of the event file's name is chosen by the
    // run.
    EXPECT_EQ(armed[1].arguments.rfind("/F=\"\\Program Files\\Other\\cte", 0), 0u);
    EXPECT_TRUE(NotificationsStarting(paths.switcher).empty());
    EXPECT_EQ(StateHandles("\\Program Files\\Other\\").size(), 2u);
}

}  // namespace
}  // namespace tickwork::testing
