/*
 * Exercises the notification store through its public calls, with no service running: records are
 * set, fetched, listed, replaced and cleared, and what comes back is compared with what went in.
 * Small builders make a valid trigger that a test then bends to its case, and Fetch and Handles
 * wrap the ask-for-the-size-then-read calls. The last two tests add child processes working on the
 * same store, and the final one also opens the database file directly with SQLite.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/notify/notify.h"
#include "testing/child_process.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::ForkChild;
using testing::TempHandset;
using testing::WaitChild;

// The third field is the weekday and the fourth the day of the month: 5 is Friday, 3 is the 3rd of
// May.
constexpr SYSTEMTIME kFriday0900{2024, 5, 5, 3, 9, 0, 0, 0};

// The trigger holds the caller's pointers, not copies, so a string passed through c_str() must
// outlive the SetNotification call that reads it.
NotificationTrigger TimeTrigger(const char* application, const char* arguments,
                                SYSTEMTIME start = kFriday0900) {
    NotificationTrigger trigger;
    trigger.type = kTriggerTime;
    trigger.application = application;
    trigger.arguments = arguments;
    trigger.start = start;
    return trigger;
}

NotificationTrigger EventTrigger(const char* application) {
    NotificationTrigger trigger;
    trigger.type = kTriggerEvent;
    trigger.event = kEventTimeChange;
    trigger.application = application;
    trigger.arguments = "";
    return trigger;
}

// Fetches the way the engine does: the size first, then the record.
std::vector<uint8_t> Fetch(uint32_t handle) {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. The record's pointers lead into this buffer;
    // returning the vector keeps its storage, so they stay good as long as the caller holds the
    // result.
    uint32_t needed = 0;
    EXPECT_FALSE(GetNotification(handle, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
    std::vector<uint8_t> buffer(needed);
    EXPECT_TRUE(GetNotification(handle, needed, &needed, buffer.data()));
    return buffer;
}

std::vector<uint32_t> Handles() {
    // Unlike the size query in Fetch, which fails with an error, asking for the count with a null
    // list succeeds, with zero on an empty store.
    uint32_t count = 0;
    EXPECT_TRUE(GetNotificationHandles(nullptr, 0, &count));
    std::vector<uint32_t> handles(count);
    if (count) {
        EXPECT_TRUE(GetNotificationHandles(handles.data(), count, &count));
    }
    return handles;
}

// The range is half open: the address just past the last byte counts as outside, and so does null.
bool Inside(const std::vector<uint8_t>& buffer, const void* pointer) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p >= buffer.data() && p < buffer.data() + buffer.size();
}

class NotifyStoreTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each one starts on its own handset; the exact
    // counts and handle lists below rely on that.
    TempHandset handset_;
};

TEST_F(NotifyStoreTest, FetchLaysTheRecordOutInTheCallersBuffer) {
    // Quotes, backslashes, a shell substitution and a newline are in here because quoting,
    // escaping or cutting at a line end would change them.
    const std::string arguments = "/F=\"\\Program Files\\Belltide\\cte1A.tmp\"; $(reboot)\n'x'";
    NotificationTrigger trigger =
        TimeTrigger("\\Program Files\\Belltide\\BelltideUtil.exe", arguments.c_str());
    trigger.end = SYSTEMTIME{2024, 5, 5, 3, 10, 0, 0, 0};
    const uint32_t handle = SetNotification(0, &trigger, nullptr);
    ASSERT_NE(handle, 0u);

    const std::vector<uint8_t> buffer = Fetch(handle);
    ASSERT_GE(buffer.size(), sizeof(NotificationInfo));
    const auto* info = reinterpret_cast<const NotificationInfo*>(buffer.data());
    EXPECT_EQ(info->handle, handle);
    EXPECT_EQ(info->status, 0u);
    EXPECT_EQ(info->user, nullptr);
    // Fatal, since the next line follows this pointer.
    ASSERT_TRUE(Inside(buffer, info->trigger));
    const NotificationTrigger& got = *info->trigger;
    EXPECT_EQ(got.size, kTriggerRecordSize);
    EXPECT_EQ(got.type, kTriggerTime);
    EXPECT_EQ(got.event, 0u);
    ASSERT_TRUE(Inside(buffer, got.application));
    ASSERT_TRUE(Inside(buffer, got.arguments));
    EXPECT_STREQ(got.application, trigger.application);
    EXPECT_EQ(std::string(got.arguments), arguments) << "arguments are kept byte for byte";
    EXPECT_EQ(got.start, trigger.start);
    EXPECT_EQ(got.end, trigger.end);

    uint32_t needed = 0;
    // One byte short is the tightest refusal; the call must still report the full size, so that a
    // caller can retry with it.
    std::vector<uint8_t> small(buffer.size() - 1);
    EXPECT_FALSE(
        GetNotification(handle, static_cast<uint32_t>(small.size()), &needed, small.data()));
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(needed, buffer.size());
}

TEST_F(NotifyStoreTest, KeepsTheUserVisiblePartWhenGiven) {
    NotificationTrigger trigger = EventTrigger("\\Windows\\app.exe");
    UserNotification user{7, "Title", "Text", "\\Windows\\ding.wav", 3};
    const uint32_t handle = SetNotification(0, &trigger, &user);
    ASSERT_NE(handle, 0u);
    const std::vector<uint8_t> buffer = Fetch(handle);
    const auto* info = reinterpret_cast<const NotificationInfo*>(buffer.data());
    ASSERT_TRUE(Inside(buffer, info->user));
    EXPECT_EQ(info->user->actionFlags, 7u);
    EXPECT_STREQ(info->user->dialogTitle, "Title");
    EXPECT_STREQ(info->user->dialogText, "Text");
    EXPECT_STREQ(info->user->sound, "\\Windows\\ding.wav");
    EXPECT_EQ(info->user->maxSound, 3u);
    EXPECT_EQ(info->trigger->event, kEventTimeChange);
    EXPECT_STREQ(info->trigger->arguments, "");
}

TEST_F(NotifyStoreTest, RefusesBadRecordsWithZero) {
    struct Case {
        const char* what;
        NotificationTrigger trigger;
    };
    // Apart from the first two, which are spoilt below, each case carries its one fault already.
    // 2024 is a leap year, so February ends on the 29th.
    std::vector<Case> cases = {
        {"record size 51", TimeTrigger("\\a.exe", "")},
        {"trigger type 3", TimeTrigger("\\a.exe", "")},
        {"no application", TimeTrigger(nullptr, "")},
        {"empty application", TimeTrigger("", "")},
        {"30 February", TimeTrigger("\\a.exe", "", SYSTEMTIME{2024, 2, 0, 30, 9, 0, 0, 0})},
        {"hour 24", TimeTrigger("\\a.exe", "", SYSTEMTIME{2024, 2, 0, 3, 24, 0, 0, 0})},
        {"zero start on a timed one", TimeTrigger("\\a.exe", "", SYSTEMTIME{})},
    };
    // These go by position: a case added at the front of the list would shift the faults onto the
    // wrong records.
    cases[0].trigger.size = 51;
    cases[1].trigger.type = 3;
    for (const Case& c : cases) {
        EXPECT_EQ(SetNotification(0, &c.trigger, nullptr), 0u) << c.what;
    }
    EXPECT_EQ(SetNotification(0, nullptr, nullptr), 0u);
    EXPECT_TRUE(Handles().empty()) << "a refused record leaves nothing behind";
}

TEST_F(NotifyStoreTest, HandlesAreNonZeroUniqueAndNeverReused) {
    NotificationTrigger trigger = TimeTrigger("\\a.exe", "1");
    const uint32_t first = SetNotification(0, &trigger, nullptr);
    const uint32_t second = SetNotification(0, &trigger, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Clearing the newest handle is the telling case: a store that took the highest live handle
    // plus one would, after 1 and 2 with 2 cleared, hand out 2 again.
    ASSERT_TRUE(ClearNotification(second));
    const uint32_t third = SetNotification(0, &trigger, nullptr);
    EXPECT_NE(third, second) << "a cleared handle is not handed out again";
    EXPECT_NE(third, first);
    EXPECT_EQ(Handles(), (std::vector<uint32_t>{first, third}));

    uint32_t one = 0, count = 0;
    // With room for one and two held, the call fails but still reports the total, 2.
    EXPECT_FALSE(GetNotificationHandles(&one, 1, &count)) << "list too small";
    EXPECT_EQ(count, 2u);

    EXPECT_FALSE(ClearNotification(second));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    uint32_t needed = 0;
    EXPECT_FALSE(GetNotification(second, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST_F(NotifyStoreTest, ReplacesAnExistingNotificationInPlace) {
    NotificationTrigger trigger = TimeTrigger("\\a.exe", "old");
    const uint32_t handle = SetNotification(0, &trigger, nullptr);
    NotificationTrigger replacement = EventTrigger("\\b.exe");
    EXPECT_EQ(SetNotification(handle, &replacement, nullptr), handle);
    std::vector<NotificationEntry> entries;
    ASSERT_TRUE(ListNotifications(&entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].application, "\\b.exe");
    EXPECT_EQ(entries[0].type, kTriggerEvent);
    // Only one handle was ever set here, so this one names nothing; the store must refuse it
    // rather than create a record under it.
    EXPECT_EQ(SetNotification(handle + 100, &replacement, nullptr), 0u) << "unknown handle";
}

TEST_F(NotifyStoreTest, FetchCountIncludesOtherProcesses) {
    NotificationTrigger trigger = TimeTrigger("\\a.exe", "");
    const uint32_t handle = SetNotification(0, &trigger, nullptr);
    const uint64_t before = NotificationFetchCount();
    Fetch(handle);
    pid_t child = ForkChild([handle] {
        std::vector<uint8_t> buffer(4096);
        uint32_t needed = 0;
        return GetNotification(handle, 4096, &needed, buffer.data()) &&
               GetNotification(handle, 4096, &needed, buffer.data());
    });
    EXPECT_EQ(WaitChild(child), 0);
    // One full fetch in Fetch, whose size query is left out, and two in the child make 3.
    EXPECT_EQ(NotificationFetchCount(), before + 3) << "size queries do not count";
}

// Two processes set 1,000 notifications each while clearing every other one they set; all
// handles are distinct and exactly the survivors remain, intact.
TEST_F(NotifyStoreTest, TwoProcessesSettingAndClearingAtOnceLoseNothing) {
    constexpr int kEach = 1000;
    const std::string root = handset_.root();
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        children.push_back(ForkChild([p, root] {
            // The child's memory is not shared with the parent, so its handles go through a file.
            // The stream is local to the lambda and is flushed and closed on return.
            std::ofstream out(root + "/handles" + std::to_string(p));
            uint32_t previous = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string arguments = "p" + std::to_string(p) + " i" + std::to_string(i);
                NotificationTrigger trigger = TimeTrigger("\\a.exe", arguments.c_str());
                const uint32_t handle = SetNotification(0, &trigger, nullptr);
                if (handle == 0) return false;
                out << handle << ' ' << arguments << '\n';
                // Each odd step clears the handle set just before it: step 1 clears that of step
                // 0, step 3 that of step 2. The odd ones survive, 500 per process.
                if (i % 2 == 1 && !ClearNotification(previous)) return false;
                previous = handle;
            }
            return true;
        }));
    }
    // Both children must have ended before their files are read, or the lists could be incomplete.
    for (pid_t child : children) ASSERT_EQ(WaitChild(child), 0);

    std::set<uint32_t> allHandles;
    std::map<uint32_t, std::string> survivors;
    for (int p = 0; p < 2; ++p) {
        std::ifstream in(root + "/handles" + std::to_string(p));
        uint32_t handle = 0;
        std::string pName, iName;
        // A line such as "12 p0 i7" reads as three words, and the last two are joined again below.
        // The line number equals the child's step, so odd lines are the survivors.
        for (int i = 0; in >> handle >> pName >> iName; ++i) {
            allHandles.insert(handle);
            if (i % 2 == 1) survivors[handle] = pName + " " + iName;
        }
    }
    // A set drops duplicates, so 2,000 entries mean that no handle was given out twice, across
    // processes or after a clear.
    EXPECT_EQ(allHandles.size(), 2u * kEach);
    std::vector<NotificationEntry> entries;
    ASSERT_TRUE(ListNotifications(&entries));
    ASSERT_EQ(entries.size(), survivors.size());
    for (const NotificationEntry& entry : entries) {
        // Checked before the lookup below, because operator[] on a map would add an empty entry
        // for an unknown handle.
        ASSERT_EQ(survivors.count(entry.handle), 1u) << entry.handle;
        EXPECT_EQ(entry.arguments, survivors[entry.handle]);
        EXPECT_EQ(entry.start, kFriday0900);
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(handset_.state("notifications.db").c_str(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // SQLite answers with the single row "ok" when it finds no damage. The text belongs to the
    // statement, so it is compared before the finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace
}  // namespace handset
