// Clearing finds this client's notifications by the switcher they start, and with many
// notifications in the system fetches only what the state file recorded.
#include "TickworkLib/clearing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/trace.h"
#include "platform/notify/notify_internal.h"
#include "testing/engine_fixture.h"

namespace tickwork::testing {
namespace {

// Puts notifications straight into the store, without an arming run, so that a test controls their
// number, their programs and what the state file records. Clear then runs the clearing and counts
// how many notifications it fetched, which tells whether it went through the whole store or only
// the recorded handles.
class EngineClearing : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(DeriveEnginePaths(kLibraryPath, &paths)); }

    // The trigger holds plain pointers to the caller's string, which must live until
    // SetNotification returns. A handle of 0 means the notification was refused. That is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    uint32_t Arm(const std::string& application) {
        handset::NotificationTrigger trigger;
        trigger.type = handset::kTriggerTime;
        trigger.application = application.c_str();
        trigger.arguments = "/F=\"x\"";
        trigger.start = Calendar(At(2030, 1, 1, 9, 0));
        uint32_t handle = handset::SetNotification(0, &trigger, nullptr);
        EXPECT_NE(handle, 0u);
        return handle;
    }
    // n notifications of other programs.
    std::vector<uint32_t> ArmOthers(int n) {
        std::vector<uint32_t> handles;
        for (int i = 0; i < n; ++i)
            handles.push_back(Arm("\\Windows\\other" + std::to_string(i % 7) + ".exe"));
        return handles;
    }
    // Writes the handles as they lie in memory, four bytes each and with no header, the form in
    // which StateHandles reads them.
    void RecordState(const std::vector<uint32_t>& handles) {
        std::string bytes(reinterpret_cast<const char*>(handles.data()), handles.size() * 4);
        ASSERT_TRUE(handset::WriteWholeFile(paths.stateFile, bytes));
    }
    // Lists the store anew on each call, so the answer reflects the moment of asking.
    bool Holds(uint32_t handle) {
        auto all = Notifications();
        return std::any_of(all.begin(), all.end(), [&](auto& n) { return n.handle == handle; });
    }
    ClearingReport Clear(uint64_t* fetches) {
        belltide::TraceLog trace(paths.traceFile, true);
        // The counter is running and shared, so only the difference around ClearArmed counts; the
        // tests' own look-ups stay out of it.
        uint64_t before = handset::NotificationFetchCount();
        ClearingReport report = ClearArmed(paths, trace);
        *fetches = handset::NotificationFetchCount() - before;
        return report;
    }

    LightHandset phone;
    EnginePaths paths;
};

// Six foreign notifications and four made below give ten fetches. The switcher's path is looked
// for anywhere in the application string and with exact case, so the longer and the embedded path
// match while the lower-case one stays: three removed.
TEST_F(EngineClearing, FewNotificationsAreEachExaminedAndOnlyOursGo) {
    auto others = ArmOthers(6);
    uint32_t exact = Arm(paths.switcher);
    uint32_t longer = Arm(paths.switcher + " --extra");  // the path anywhere in the string
    uint32_t otherCase = Arm("\\program files\\belltide\\belltideutil.exe");
    uint32_t inside = Arm("\\Other" + paths.switcher);
    RecordState({exact});  // not read: ten is not many
    uint64_t fetches = 0;
    ClearingReport report = Clear(&fetches);
    EXPECT_FALSE(report.usedStateFile);
    EXPECT_EQ(fetches, 10u);
    EXPECT_EQ(report.removed, 3u);
    EXPECT_FALSE(Holds(exact));
    EXPECT_FALSE(Holds(longer));
    EXPECT_FALSE(Holds(inside));
    EXPECT_TRUE(Holds(otherCase));
    for (uint32_t handle : others) EXPECT_TRUE(Holds(handle));
    std::string state;
    EXPECT_TRUE(handset::ReadWholeFile(paths.stateFile, &state)) << "the state file stays";
}

// The store holds 247 + 3 = 250 notifications, but only the three recorded handles are fetched.
// Two of them start our switcher and are removed. A recorded handle is thus no proof of ownership:
// the application is still compared before anything is cleared.
TEST_F(EngineClearing, ManyNotificationsFetchOnlyTheRecordedHandles) {
    auto others = ArmOthers(247);
    uint32_t timeChange = Arm(paths.switcher);
    uint32_t timed = Arm(paths.switcher);
    uint32_t unrecorded = Arm(paths.switcher);
    // A recorded handle whose notification now belongs to another program stays.
    RecordState({timeChange, others[100], timed});
    uint64_t fetches = 0;
    ClearingReport report = Clear(&fetches);
    EXPECT_TRUE(report.usedStateFile);
    EXPECT_EQ(report.notifications, 250u);
    EXPECT_EQ(fetches, 3u);
    EXPECT_EQ(report.removed, 2u);
    EXPECT_FALSE(Holds(timeChange));
    EXPECT_FALSE(Holds(timed));
    EXPECT_TRUE(Holds(others[100]));
    EXPECT_TRUE(Holds(unrecorded)) << "only recorded handles are looked at";
    std::string state;
    EXPECT_FALSE(handset::ReadWholeFile(paths.stateFile, &state)) << "the state file is deleted";
}

// With no state file to go by, the clearing falls back to the whole store. The one cleared
// beforehand no longer counts, so 248 + 1 + 1 = 250 are fetched and only ours is removed.
TEST_F(EngineClearing, ManyNotificationsWithoutAStateFileAreAllExamined) {
    ArmOthers(248);
    uint32_t ours = Arm(paths.switcher);
    uint32_t gone = Arm(paths.switcher);
    ASSERT_TRUE(handset::ClearNotification(gone));  // listed handles may vanish meanwhile
    Arm("\\Windows\\late.exe");
    uint64_t fetches = 0;
    ClearingReport report = Clear(&fetches);
    EXPECT_FALSE(report.usedStateFile);
    EXPECT_EQ(fetches, 250u);
    EXPECT_EQ(report.removed, 1u);
    EXPECT_FALSE(Holds(ours));
}

TEST_F(EngineClearing, DeletesEveryEventFileOfTheFolderOnly) {
    // "cte.tmp" belongs here too: nothing needs to stand between the prefix and the extension.
    for (const char* name : {"cte1.tmp", "cte2A.tmp", "cte.tmp"}) {
        ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + name, "x"));
    }
    // Each name misses the pattern in its own way: another extension, a letter before the prefix,
    // or, for the state file, another name altogether.
    for (const char* name : {"cte1.dat", "xcte1.tmp", "events.tmp"}) {
        ASSERT_TRUE(handset::WriteWholeFile(std::string(kClientFolder) + name, "x"));
    }
    uint64_t fetches = 0;
    ClearingReport report = Clear(&fetches);
    EXPECT_EQ(report.eventFilesDeleted, 3u);
    // The store is empty, so event files are deleted even when there is no notification to look
    // at.
    EXPECT_EQ(fetches, 0u);
    EXPECT_TRUE(EventFiles(kClientFolder).empty());
    for (const char* kept : {"cte1.dat", "xcte1.tmp", "events.tmp"}) {
        EXPECT_TRUE(fs::exists(phone.Host(std::string("Program Files/Belltide/") + kept))) << kept;
    }
}

// The service has claimed one due notification (its switcher is starting) and not yet the
// other: the clearing removes what is left in the store, and the claimed start's event file stays
// for its switcher, its moment having come.
TEST_F(EngineClearing, TheEventFileOfAStartUnderWayStays) {
    // One minute past nine lies between the two starts below: the moment of cteA.tmp has come,
    // that of cteB.tmp has not.
    ASSERT_TRUE(handset::SetLocalClock(At(2030, 1, 1, 9, 1)));
    const std::string switcher = kSwitcherPath;
    std::vector<uint32_t> handles;
    for (const auto& [name, hour] : {std::pair{"cteA.tmp", 9}, std::pair{"cteB.tmp", 10}}) {
        const std::string file = std::string(kClientFolder) + name;
        const handset::SYSTEMTIME t = Calendar(At(2030, 1, 1, hour, 0));
        // The file holds just the moment and no records, which is enough for the clearing to tell
        // a start that has come from one still ahead.
        ASSERT_TRUE(handset::WriteWholeFile(
            file, std::string(reinterpret_cast<const char*>(&t), sizeof t)));
        handset::NotificationTrigger trigger;
        trigger.type = handset::kTriggerTime;
        trigger.application = switcher.c_str();
        const std::string arguments = "/F=\"" + file + "\"";
        trigger.arguments = arguments.c_str();
        trigger.start = t;
        handles.push_back(handset::SetNotification(0, &trigger, nullptr));
        ASSERT_NE(handles.back(), 0u);
        // The claim happens while only the first notification exists. It takes that one out of the
        // store, so the clearing can no longer learn from there that cteA.tmp is in use.
        if (handles.size() == 1) {
            bool claimed = false;
            ASSERT_TRUE(
                handset::notify::ClaimDueStarts(At(2030, 1, 1, 9, 1), "test-service", &claimed));
            ASSERT_TRUE(claimed);
        }
    }
    uint64_t fetches = 0;
    ClearingReport report = Clear(&fetches);
    // Only the 10:00 notification was left to remove; the claimed one was gone before the clearing
    // began and is not counted.
    EXPECT_EQ(report.removed, 1u);
    EXPECT_FALSE(Holds(handles[0]));
    EXPECT_FALSE(Holds(handles[1]));
    EXPECT_EQ(EventFiles(kClientFolder), std::vector<std::string>{"cteA.tmp"});
}

}  // namespace
}  // namespace tickwork::testing
