// The frame's commands in process: the menu state, the re-arm step after every change, the
// delete question, Cancel in the editor, a save that fails and an unread file kept aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Belltide/tests/app_frame_fixture.h"
#include "Belltide/text_keys.h"
#include "platform/ui/display.h"
#include "testing/file_override.h"

namespace belltide::apptest {
namespace {

using namespace handset;

TEST_F(FrameFixture, EmptyScheduleGraysDeleteAndToggleAndNewEnablesThem) {
    EXPECT_TRUE(Grayed(kCmdDelete));
    EXPECT_TRUE(Grayed(kCmdToggle));
    PostKey(VK_F1);  // Done in the editor
    CommandNew();
    ASSERT_EQ(ScheduleList().RowCount(), 1);
    EXPECT_FALSE(Grayed(kCmdDelete));
    EXPECT_FALSE(Grayed(kCmdToggle));
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));
    EXPECT_EQ(gEngineCalls, 1);
    EXPECT_EQ(StorageBytes().size(), 8u + kCommonRecordSize + 2 + 14);  // one Normal record
}

TEST_F(FrameFixture, CancelAfterNewOrEditChangesAndSavesNothing) {
    PostKey(VK_F2);
    CommandNew();
    EXPECT_EQ(ScheduleList().RowCount(), 0);
    EXPECT_EQ(Frame().schedule->count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(StoragePath()));
    AddEntry(OCCURS_WEEKLY, 1, 9);
    ASSERT_TRUE(Frame().schedule->Save());
    std::string before = StorageBytes();
    PostKey(VK_DOWN);  // a change in the form, then Cancel
    PostKey(VK_RIGHT);
    PostKey(VK_F2);
    CommandEdit();
    EXPECT_EQ(StorageBytes(), before);
    EXPECT_EQ(gEngineCalls, 0);
}

TEST_F(FrameFixture, ToggleFlipsTheEntrySavesRearmsAndChangesTheCaption) {
    StorageItem* entry = AddEntry(OCCURS_WEEKLY, 1, 9);
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));
    UpdateAllWindows();
    CommandToggle();
    EXPECT_EQ(entry->enabled, 0u);
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuActivate));
    EXPECT_EQ(gEngineCalls, 1);
    ASSERT_GE(StorageBytes().size(), 8u + 14);
    EXPECT_EQ(StorageBytes()[8 + 13], 0);  // the stored enabled byte
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(ScheduleList().list(), &dirty, false));  // the row is redrawn
    CommandToggle();
    EXPECT_EQ(entry->enabled, 1u);
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));
}

// Start-up inserts every row, each one selected, and sorts once after the last: the rows end
// where sorting after every insertion puts them, entries that compare equal in schedule order,
// with row 0 selected; the menu follows row 0 once the queued refresh is handled.
TEST_F(FrameFixture, TheFilledListIsInTheOrderOfSortingAfterEachInsertion) {
    struct Row {
        uint32_t kind, enabled;
        int hour;
    };
    // Kinds and hours repeat, so many rows compare equal; schedule order is their ids.
    const Row rows[] = {{OCCURS_ONCE, 1, 9},   {OCCURS_WEEKLY, 0, 7},  {OCCURS_ONCE, 1, 9},
                        {OCCURS_WEEKLY, 0, 7}, {OCCURS_NEXT24H, 1, 6}, {OCCURS_WEEKLY, 1, 22},
                        {OCCURS_ONCE, 0, 9},   {OCCURS_WEEKLY, 0, 7},  {OCCURS_WEEKLY, 0, 6}};
    std::vector<StorageItem*> expected;
    for (const Row& row : rows) {
        std::unique_ptr<StorageItem> entry = Frame().schedule->CreateItem();
        entry->kind = row.kind;
        entry->enabled = row.enabled;
        SYSTEMTIME when{2030, 6, 0, 12, uint16_t(row.hour), 0, 0, 0};
        SystemTimeToFileTime(when, &entry->dateTime);
        expected.push_back(entry.get());
        // What sorting after this insertion gives: the new row after every row it equals.
        auto goesAfter = [&](StorageItem* a, StorageItem* b) {
            return Frame().schedule->Compare(*a, *b) < 0;
        };
        std::stable_sort(expected.begin(), expected.end(), goesAfter);
        Frame().schedule->Add(std::move(entry));
    }
    ASSERT_TRUE(FillList());
    ASSERT_EQ(ScheduleList().RowCount(), int(expected.size()));
    for (int i = 0; i < ScheduleList().RowCount(); ++i)
        EXPECT_EQ(ScheduleList().EntryAt(i), expected[i]) << i;
    EXPECT_EQ(ScheduleList().SelectedRow(), 0);
    DispatchPendingMessages();
    ASSERT_EQ(expected[0]->enabled, 0u);
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuActivate));
}

// One menu refresh waits in the queue for any number of selection changes; it reads the state
// when it runs, and once it has run the next change queues a refresh of its own.
TEST_F(FrameFixture, TheMenuFollowsEverySelectionChangeThoughOneRefreshWaitsForMany) {
    AddEntry(OCCURS_WEEKLY, 1, 9);   // row 0, on
    AddEntry(OCCURS_WEEKLY, 0, 10);  // row 1, off
    ScheduleList().SelectRow(0, true);
    DispatchPendingMessages();
    ASSERT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));
    ScheduleList().SelectRow(1, true);
    ScheduleList().SelectRow(0, true);  // while the refresh of the first change still waits
    ScheduleList().SelectRow(1, true);
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));  // not yet refreshed
    DispatchPendingMessages();
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuActivate));
    ScheduleList().SelectRow(0, true);
    DispatchPendingMessages();
    EXPECT_EQ(Caption(kCmdToggle), Texts().Lookup(keys::kMenuDisable));
}

TEST_F(FrameFixture, NoToTheDeleteQuestionChangesNothingAndKeepsTheFocus) {
    AddEntry(OCCURS_WEEKLY, 1, 9);
    gBoxAnswer = kIdNo;
    CommandDelete();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Texts().Lookup(keys::kMsgConfirmDelete));
    EXPECT_EQ(gBoxes[0].caption, "Belltide");
    EXPECT_EQ(gBoxes[0].flags, kMbYesNo | kMbIconQuestion);
    EXPECT_EQ(ScheduleList().RowCount(), 1);
    EXPECT_EQ(Frame().schedule->count(), 1u);
    EXPECT_EQ(gEngineCalls, 0);
    EXPECT_EQ(GetFocus(), ScheduleList().list());
}

TEST_F(FrameFixture, DeletingTheLastRowSelectsTheOneAboveAndTheOnlyRowGraysTheMenu) {
    AddEntry(OCCURS_WEEKLY, 1, 9);
    StorageItem* later = AddEntry(OCCURS_WEEKLY, 1, 18);
    ASSERT_EQ(ScheduleList().EntryAt(1), later);
    ScheduleList().SelectRow(1, true);
    CommandDelete();
    EXPECT_EQ(ScheduleList().RowCount(), 1);
    EXPECT_EQ(ScheduleList().SelectedRow(), 0);
    EXPECT_EQ(Frame().schedule->count(), 1u);
    EXPECT_EQ(gEngineCalls, 1);
    CommandDelete();
    EXPECT_EQ(ScheduleList().RowCount(), 0);
    EXPECT_EQ(ScheduleList().SelectedRow(), -1);
    EXPECT_TRUE(Grayed(kCmdDelete));
    EXPECT_TRUE(Grayed(kCmdToggle));
    EXPECT_EQ(StorageBytes().size(), 8u);  // the empty list's header only
    EXPECT_EQ(gEngineCalls, 2);
}

TEST_F(FrameFixture, AFailedSaveKeepsTheRowCallsNoEngineAndTellsTheUser) {
    std::filesystem::create_directory(StoragePath());  // nothing can replace a folder
    PostKey(VK_F1);
    CommandNew();
    EXPECT_EQ(ScheduleList().RowCount(), 1);
    EXPECT_EQ(gEngineCalls, 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Texts().Lookup(keys::kMsgSaveFailed));
    EXPECT_EQ(gBoxes[0].caption, "Belltide");
}

TEST_F(FrameFixture, AnIncompletelyReadFileIsCopiedAsideBeforeTheFirstSave) {
    std::string partial(
        "\x04\xCE\x03\x01\x02\x00\x00\x00"
        "cut short",
        17);
    std::ofstream(StoragePath(), std::ios::binary) << partial;
    LoadOutcome outcome;
    Frame().schedule->Load(&outcome);
    ASSERT_EQ(outcome, LoadOutcome::Partial);
    Frame().backupPending = true;
    AddEntry(OCCURS_WEEKLY, 1, 9);
    EXPECT_TRUE(SaveAndReArm());
    EXPECT_EQ(handset::testing::ReadFile(StoragePath() + ".bak"), partial);
    EXPECT_GT(StorageBytes().size(), 8u);
    // Only once: the next save leaves the copy alone.
    std::filesystem::remove(StoragePath() + ".bak");
    EXPECT_TRUE(SaveAndReArm());
    EXPECT_FALSE(std::filesystem::exists(StoragePath() + ".bak"));
}

// A schedule that is there but cannot be read is not an empty one: the user is told, nothing
// is saved over it (nor copied aside) while it stays unreadable, and once it can be read its
// entries come back ahead of the one made meanwhile, and only then is the file written.
TEST_F(FrameFixture, AnUnreadableScheduleIsNeverSavedOverAndComesBackOnceReadable) {
    PPList five("\\storage.dat");
    for (int hour = 6; hour < 11; ++hour) {
        std::unique_ptr<StorageItem> entry = five.CreateItem();
        entry->kind = OCCURS_WEEKLY;
        handset::SYSTEMTIME when{2030, 6, 0, 12, uint16_t(hour), 0, 0, 0};
        handset::SystemTimeToFileTime(when, &entry->dateTime);
        five.Add(std::move(entry));
    }
    ASSERT_TRUE(five.Save());
    const std::string saved = StorageBytes();
    std::filesystem::permissions(StoragePath(), std::filesystem::perms::none);
    {
        handset::testing::WithoutFileOverride noOverride;
        if (handset::testing::CanRead(StoragePath())) {
            GTEST_SKIP() << "this process keeps root's file override (no capability control)";
        }
        LoadOutcome outcome = LoadOutcome::Complete;
        Frame().schedule->Load(&outcome);
        ASSERT_EQ(outcome, LoadOutcome::Unreadable);
        Frame().scheduleUnreadable = true;
        AddEntry(OCCURS_WEEKLY, 1, 12);
        EXPECT_FALSE(SaveAndReArm());
        AddEntry(OCCURS_ONCE, 1, 13);
        EXPECT_FALSE(SaveAndReArm());
    }
    std::filesystem::permissions(StoragePath(), std::filesystem::perms::owner_read);
    EXPECT_EQ(StorageBytes(), saved) << "kept byte for byte";
    EXPECT_FALSE(std::filesystem::exists(StoragePath() + ".bak"));
    EXPECT_EQ(gEngineCalls, 0);
    ASSERT_EQ(gBoxes.size(), 2u);
    for (const ShownBox& box : gBoxes) {
        EXPECT_EQ(box.text, Texts().Lookup(keys::kMsgScheduleUnreadable));
        EXPECT_EQ(box.caption, "Belltide");
    }
    EXPECT_EQ(ScheduleList().RowCount(), 2);

    // Readable again: the next change keeps all five and adds the two.
    std::filesystem::permissions(
        StoragePath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(SaveAndReArm());
    EXPECT_EQ(gEngineCalls, 1);
    EXPECT_EQ(ScheduleList().RowCount(), 7);
    EXPECT_EQ(Frame().schedule->count(), 7u);
    EXPECT_EQ(StorageBytes().substr(0, saved.size()), saved);
    PPList reread("\\storage.dat");
    ASSERT_TRUE(reread.Load());
    std::vector<uint32_t> ids;
    for (StorageItem& entry : reread) ids.push_back(entry.id);
    // The file's ids stay; the two made meanwhile take new ones from the loaded list's counter.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 8}));
    EXPECT_FALSE(std::filesystem::exists(StoragePath() + ".bak"));
}

TEST_F(FrameFixture, AboutShowsTheAboutText) {
    CommandAbout();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Texts().Lookup(keys::kMsgAbout));
    EXPECT_EQ(gBoxes[0].caption, "Belltide");
    EXPECT_EQ(gBoxes[0].flags, kMbOk | kMbIconInformation);
}

}  // namespace
}  // namespace belltide::apptest
