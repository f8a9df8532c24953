// Leases on due notifications and the start helper that ends them, driven step by step in
// this process: who may start a leased record, and what clearing, replacing and a takeover
// do to a lease.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/notify/notify.h"
#include "platform/notify/notify_internal.h"
#include "platform/notify/service.h"
#include "testing/stamp_service.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using notify::ClaimedStart;

class LeaseTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::InstallStamp(handset_.root(), BELLTIDE_BIN_DIR)); }

    // The helper run as the service would run it, for every lease id of `instance`.
    static int Helper(const std::string& instance) {
        std::string commandLine = notify::StartHelperCommandLine({1, INT64_MAX, instance});
        char name[] = "handset-start";
        char* argv[] = {name, commandLine.data(), nullptr};
        return RunStartHelper(2, argv);
    }
    static std::vector<ClaimedStart> Lease(const std::string& instance, int64_t aheadMs = 0) {
        std::vector<ClaimedStart> leased;
        FILETIME now = GetLocalFileTime();
        now.ticks += aheadMs * kTicksPerMillisecond;
        EXPECT_TRUE(notify::LeaseDueNotifications(now, instance, &leased));
        return leased;
    }
    static size_t Pending() {
        std::vector<NotificationEntry> entries;
        EXPECT_TRUE(ListNotifications(&entries));
        return entries.size();
    }
    size_t Started(const std::string& arguments) const {
        size_t n = 0;
        for (const testing::Stamp& stamp : testing::ReadStamps(handset_.root())) {
            n += stamp.arguments == arguments;
        }
        return n;
    }

    testing::TempHandset handset_;
};

TEST_F(LeaseTest, ALeasedRecordStaysPendingUntilItsHelperStartsIt) {
    ASSERT_NE(testing::SetTimed("due", testing::LocalIn(-10)), 0u);
    ASSERT_NE(testing::SetTimed("later", testing::LocalIn(3'600'000)), 0u);
    const std::vector<ClaimedStart> leased = Lease("A");
    ASSERT_EQ(leased.size(), 1u);
    EXPECT_EQ(leased[0].arguments, "due");
    EXPECT_EQ(Pending(), 2u) << "a lease is no removal";
    EXPECT_EQ(Lease("A").size(), 1u) << "leased once, returned while it lasts";
    FILETIME next{};
    ASSERT_TRUE(notify::NextDueMoment(&next));
    EXPECT_GT(next, GetLocalFileTime()) << "the leased one no longer counts as due";

    EXPECT_EQ(Helper("B"), kStartHelperNothingToStart) << "another instance's helper";
    EXPECT_EQ(Pending(), 2u);
    EXPECT_EQ(Helper("A"), kStartHelperStarted);
    EXPECT_EQ(Pending(), 1u);
    EXPECT_EQ(Helper("A"), kStartHelperNothingToStart) << "a lease is used once";
    ASSERT_TRUE(testing::WaitForStamps(handset_.root(), 1));
    EXPECT_EQ(Started("due"), 1u);
}

// After a takeover the dead service's helper starts nothing and the new one's starts it all.
TEST_F(LeaseTest, ATakeoverLeavesTheOldHelperNothing) {
    for (const char* name : {"one", "two"}) {
        ASSERT_NE(testing::SetTimed(name, testing::LocalIn(-10)), 0u);
    }
    ASSERT_EQ(Lease("dead").size(), 2u);
    ASSERT_TRUE(notify::TakeOverLeases("alive"));
    EXPECT_EQ(Helper("dead"), kStartHelperNothingToStart);
    EXPECT_EQ(Pending(), 2u);
    EXPECT_EQ(Lease("alive").size(), 2u) << "the taken-over leases, not new ones";
    EXPECT_EQ(Helper("alive"), kStartHelperStarted);
    EXPECT_EQ(Pending(), 0u);
    ASSERT_TRUE(testing::WaitForStamps(handset_.root(), 2));
    EXPECT_EQ(Started("one") + Started("two"), 2u);
}

// A leased start is a start the service committed to: clearing or replacing its record
// meanwhile does not take it back. The replaced record keeps its new start time and is
// leased again (with a new lease) only when that comes.
TEST_F(LeaseTest, ALeasedStartHappensThoughItsRecordIsClearedOrReplaced) {
    const uint32_t cleared = testing::SetTimed("cleared", testing::LocalIn(-10));
    const uint32_t replaced = testing::SetTimed("replaced", testing::LocalIn(-10));
    const std::vector<ClaimedStart> first = Lease("A");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(ClearNotification(cleared));
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = testing::kStampProgram;
    trigger.arguments = "replacement";
    trigger.start = testing::LocalIn(60'000);
    ASSERT_EQ(SetNotification(replaced, &trigger, nullptr), replaced);
    EXPECT_EQ(Helper("A"), kStartHelperStarted);
    ASSERT_TRUE(testing::WaitForStamps(handset_.root(), 2));
    EXPECT_EQ(Started("cleared"), 1u);
    EXPECT_EQ(Started("replaced"), 1u) << "as it was leased";
    ASSERT_EQ(Pending(), 1u) << "the replacement stays";
    EXPECT_TRUE(Lease("A").empty()) << "not due yet";
    const std::vector<ClaimedStart> again = Lease("A", 120'000);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].handle, replaced);
    EXPECT_EQ(again[0].arguments, "replacement");
    EXPECT_GT(again[0].lease, std::max(first[0].lease, first[1].lease));
}

// A raised event's start is leased with its own copy of the program: the due timed starts come
// first, then the event's, and clearing the registration after the raise takes nothing away.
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
    const std::vector<ClaimedStart> leased = Lease("A");
    ASSERT_EQ(leased.size(), 2u);
    EXPECT_EQ(leased[0].arguments, "timed");
    EXPECT_TRUE(leased[0].timed);
    EXPECT_EQ(leased[1].arguments, "event");
    EXPECT_FALSE(leased[1].timed);
    EXPECT_EQ(Lease("A").size(), 2u) << "the queued event is leased once";
    ASSERT_TRUE(ClearNotification(registration));
    EXPECT_EQ(Helper("A"), kStartHelperStarted);
    ASSERT_TRUE(testing::WaitForStamps(handset_.root(), 2));
    EXPECT_EQ(Started("timed"), 1u);
    EXPECT_EQ(Started("event"), 1u);
    std::ifstream in(handset_.state("log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(log.find("\"timed\""), log.find("\"event\"")) << log;
    EXPECT_NE(log.find("time-change event"), std::string::npos) << log;
}

TEST_F(LeaseTest, TheHelperRefusesACommandLineNotTheServices) {
    for (const char* commandLine : {"", "1", "1 2", "x 2 A", "2 1 A", "0 1 A", "1 2 A B"}) {
        notify::LeaseRange range;
        EXPECT_FALSE(notify::ParseStartHelperCommandLine(commandLine, &range)) << commandLine;
    }
    notify::LeaseRange range;
    ASSERT_TRUE(notify::ParseStartHelperCommandLine("3 9 17-ab", &range));
    EXPECT_EQ(range.first, 3);
    EXPECT_EQ(range.last, 9);
    EXPECT_EQ(range.instance, "17-ab");
}

}  // namespace
}  // namespace handset
