// Claims on due notifications, driven step by step in this process: what a claim takes from
// the store, what it costs when nothing is due, how a takeover hands a dead service's claims
// on, and the order of timed and event starts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/notify/notify.h"
#include "platform/notify/notify_internal.h"
#include "testing/stamp_service.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using notify::ClaimedStart;

class LeaseTest : public ::testing::Test {
  protected:
    static bool Claim(const std::string& instance, int64_t aheadMs = 0) {
        FILETIME now = GetLocalFileTime();
        now.ticks += aheadMs * kTicksPerMillisecond;
        bool claimed = false;
        EXPECT_TRUE(notify::ClaimDueStarts(now, instance, &claimed));
        return claimed;
    }
    static std::vector<ClaimedStart> Leases(const std::string& instance) {
        std::vector<ClaimedStart> leases;
        EXPECT_TRUE(notify::ReadLeases(instance, &leases));
        return leases;
    }
    static std::vector<std::string> Pending() {
        std::vector<NotificationEntry> entries;
        EXPECT_TRUE(ListNotifications(&entries));
        std::vector<std::string> arguments;
        for (const NotificationEntry& entry : entries) arguments.push_back(entry.arguments);
        return arguments;
    }
    // Changes whenever another connection commits to the store.
    class CommitWatch {
      public:
        explicit CommitWatch(const std::string& path) {
            sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        }
        ~CommitWatch() { sqlite3_close(db_); }
        int64_t Version() const {
            sqlite3_stmt* statement = nullptr;
            int64_t version = -1;
            if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                version = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
            return version;
        }

      private:
        sqlite3* db_ = nullptr;
    };

    testing::TempHandset handset_;
};

TEST_F(LeaseTest, AClaimTakesWhatIsDueAndWritesNothingWhenNothingIs) {
    ASSERT_NE(testing::SetTimed("due", testing::LocalIn(-10)), 0u);
    ASSERT_NE(testing::SetTimed("later", testing::LocalIn(3'600'000)), 0u);
    ASSERT_TRUE(Claim("A"));
    EXPECT_EQ(Pending(), std::vector<std::string>{"later"}) << "the claim holds the start now";
    std::vector<ClaimedStart> leases = Leases("A");
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_EQ(leases[0].arguments, "due");
    EXPECT_EQ(leases[0].application, testing::kStampProgram);
    EXPECT_TRUE(leases[0].timed);
    EXPECT_TRUE(Leases("B").empty()) << "another instance's";
    FILETIME next{};
    ASSERT_TRUE(notify::NextDueMoment(&next));
    EXPECT_GT(next, GetLocalFileTime()) << "the claimed one no longer counts as due";

    CommitWatch watch(handset_.state("notifications.db"));
    const int64_t before = watch.Version();
    EXPECT_FALSE(Claim("A")) << "claimed once";
    EXPECT_EQ(watch.Version(), before) << "a claim of nothing commits nothing";
    ASSERT_NE(testing::SetTimed("sentinel", testing::LocalIn(3'600'000)), 0u);
    EXPECT_NE(watch.Version(), before) << "the watch sees a commit";
    EXPECT_EQ(Leases("A").size(), 1u) << "a claim lasts until it is ended";
    ASSERT_TRUE(notify::EndLease(leases[0].lease));
    EXPECT_TRUE(Leases("A").empty());
}

// A takeover hands every claim of a dead instance to the live one, which alone reads them.
TEST_F(LeaseTest, ATakeoverHandsADeadServicesClaimsOn) {
    for (const char* name : {"one", "two"}) {
        ASSERT_NE(testing::SetTimed(name, testing::LocalIn(-10)), 0u);
    }
    ASSERT_TRUE(Claim("dead"));
    ASSERT_TRUE(notify::TakeOverLeases("alive"));
    EXPECT_TRUE(Leases("dead").empty());
    const std::vector<ClaimedStart> taken = Leases("alive");
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].arguments, "one");
    EXPECT_EQ(taken[1].arguments, "two");
    EXPECT_FALSE(Claim("alive")) << "the taken-over claims, not new ones";
}

// Clearing or replacing a notification after its claim takes nothing back: the claim has its
// own copy; a replacement is a new notification, claimed when it falls due.
TEST_F(LeaseTest, AClaimedStartOutlivesAClearOrReplaceOfItsHandle) {
    const uint32_t replaced = testing::SetTimed("replaced", testing::LocalIn(-10));
    ASSERT_TRUE(Claim("A"));
    EXPECT_FALSE(ClearNotification(replaced)) << "the claim took it from the store";
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = testing::kStampProgram;
    trigger.arguments = "replacement";
    trigger.start = testing::LocalIn(60'000);
    EXPECT_EQ(SetNotification(replaced, &trigger, nullptr), 0u);
    ASSERT_EQ(Leases("A").size(), 1u);
    EXPECT_EQ(Leases("A")[0].arguments, "replaced");
}

// A raised event's start is claimed with its own copy of the program: the due timed starts come
// first, then the event's, and clearing the registration after the claim takes nothing away.
TEST_F(LeaseTest, EventStartsFollowTheDueOnesAndOutliveTheirRegistration) {
    NotificationTrigger trigger;
    trigger.type = kTriggerEvent;
    trigger.event = kEventTimeChange;
    trigger.application = testing::kStampProgram;
    trigger.arguments = "event";
    const uint32_t registration = SetNotification(0, &trigger, nullptr);
    ASSERT_NE(registration, 0u);
    ASSERT_TRUE(notify::QueueEvent(kEventTimeChange));
    ASSERT_NE(testing::SetTimed("timed", testing::LocalIn(-10)), 0u);
    ASSERT_TRUE(Claim("A"));
    EXPECT_FALSE(Claim("A")) << "the queued event is claimed once";
    ASSERT_TRUE(ClearNotification(registration));
    const std::vector<ClaimedStart> leases = Leases("A");
    ASSERT_EQ(leases.size(), 2u);
    EXPECT_EQ(leases[0].arguments, "timed");
    EXPECT_TRUE(leases[0].timed);
    EXPECT_EQ(leases[1].arguments, "event");
    EXPECT_FALSE(leases[1].timed);
}

}  // namespace
}  // namespace handset
