// The commands of the main window. New, Edit, Delete and Toggle each end with the re-arm
// step: save the whole schedule, and only when that worked ask the engine to re-arm.
#include <memory>
#include <string>
#include <vector>

#include "Belltide/frame.h"
#include "Belltide/list_view_ex.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "common/helpers.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"
#include "platform/shell/message_box.h"
#include "platform/ui/shell/busy_cursor.h"

namespace belltide {
namespace {

using namespace handset;

void ShowBusy(bool busy) {
    SetCursor(busy ? LoadCursor(nullptr, IDC_WAIT) : nullptr);
}

// The selected row's entry, when the list has rows, one is selected and it has an entry.
StorageItem* SelectedEntry(int* row) {
    ListViewEx& list = ScheduleList();
    *row = list.SelectedRow();
    if (list.RowCount() <= 0 || *row < 0) return nullptr;
    return list.EntryAt(*row);
}

// The id of the selected entry (0 for none). A command that finds another entry selected
// once the schedule was read again leaves it: the entry it was meant for is gone.
uint32_t SelectedId() {
    int row = -1;
    StorageItem* entry = SelectedEntry(&row);
    return entry ? entry->id : 0;
}

// A warning box over the main window; the busy cursor, if shown, is back once it is read.
void Warn(std::string_view key) {
    bool busy = BusyCursorShown();
    ShowBusy(false);
    MessageBox(Frame().mainWindow, Texts().Lookup(key), Texts().AppName(), kMbOk | kMbIconWarning);
    ShowBusy(busy);
}

void TellSaveFailed() {
    Warn(keys::kMsgSaveFailed);
}

}  // namespace

void TellScheduleUnreadable() {
    Warn(keys::kMsgScheduleUnreadable);
}

bool AdoptReadableSchedule() {
    AppFrame& frame = Frame();
    if (!frame.scheduleUnreadable) return true;
    auto onDisk = std::make_unique<PPList>(frame.schedule->path());
    LoadOutcome outcome = LoadOutcome::Missing;
    onDisk->Load(&outcome);
    if (outcome == LoadOutcome::Unreadable) return false;
    std::vector<StorageItem*> fromFile;
    for (StorageItem& entry : *onDisk) fromFile.push_back(&entry);
    // The entries made meanwhile were never saved: they take ids after the file's.
    while (StorageItem* made = frame.schedule->first()) {
        std::unique_ptr<StorageItem> entry = frame.schedule->Detach(made);
        entry->id = 0;
        onDisk->Add(std::move(entry));
    }
    frame.schedule = std::move(onDisk);
    ListViewEx& list = ScheduleList();
    // Sorted once, after the last row, as at start-up.
    for (StorageItem* entry : fromFile) list.InsertRow(list.RowCount(), entry, false, false);
    if (!fromFile.empty()) list.SortRows();
    frame.backupPending = outcome == LoadOutcome::BadHeader || outcome == LoadOutcome::Partial;
    frame.scheduleUnreadable = false;
    return true;
}

bool KeepUnreadSchedule() {
    AppFrame& frame = Frame();
    if (!frame.backupPending) return true;
    const std::string& path = frame.schedule->path();
    if (FileExists(path) && !CopyFile(path, path + kBackupSuffix, false)) return false;
    frame.backupPending = false;
    return true;
}

bool SaveAndReArm() {
    AppFrame& frame = Frame();
    // Saving now would replace entries that are only unreadable, not gone.
    if (!AdoptReadableSchedule()) {
        TellScheduleUnreadable();
        return false;
    }
    // Without its copy an unreadable file is not replaced: the user's entries in it would be
    // gone without a trace.
    if (!KeepUnreadSchedule() || !frame.schedule->Save()) {
        TellSaveFailed();
        return false;
    }
    frame.scheduleStamp = StampOfSchedule(frame.schedule->path());
    RequestArming();
    return true;
}

namespace {

constexpr uintptr_t kArmingAnswerTimer = 0xBE12;
constexpr uint32_t kArmingAnswerPollMs = 100;
// A run waits up to 10 s for the arming lock; the answer is looked for a while longer.
constexpr int kArmingAnswerTicks = 300;

}  // namespace

void RequestArming() {
    AppFrame& frame = Frame();
    if (!frame.calculateEvents || frame.calculateEvents() != 1) return;
    if (!frame.armingOutcome || !frame.mainWindow) return;
    frame.armingAnswerTicks = kArmingAnswerTicks;
    SetTimer(frame.mainWindow, kArmingAnswerTimer, kArmingAnswerPollMs, nullptr);
}

bool HandleArmingTimer(HWND mainWindow, WPARAM timerId) {
    if (timerId != kArmingAnswerTimer) return false;
    AppFrame& frame = Frame();
    // Never waits: the user interface goes on while the engine works.
    const int32_t outcome = frame.armingOutcome ? frame.armingOutcome(0) : 1;
    if (outcome == -1 && --frame.armingAnswerTicks > 0) return true;
    KillTimer(mainWindow, kArmingAnswerTimer);
    if (outcome == 0) Warn(keys::kMsgNotArmed);
    return true;
}

void CommandNew() {
    ScheduleChange change;
    std::unique_ptr<StorageItem> entry = Frame().schedule->CreateItem();
    if (!entry) return;
    ListViewEx& list = ScheduleList();
    if (Edit(*entry, list.list(), HandsetWallClock()) != 1) return;
    ShowBusy(true);
    StorageItem* added = entry.get();
    Frame().schedule->Add(std::move(entry));
    list.InsertRow(list.RowCount(), added, true, true);
    RefreshMenuState();
    (void)SaveAndReArm();  // a failed save is told; the change stays in the list
    ShowBusy(false);
}

void CommandEdit() {
    int row = -1;
    const uint32_t chosen = SelectedId();
    ScheduleChange change;
    StorageItem* entry = SelectedEntry(&row);
    if (!entry || entry->id != chosen) return;
    ListViewEx& list = ScheduleList();
    if (Edit(*entry, list.list(), HandsetWallClock()) != 1) return;
    ShowBusy(true);
    (void)SaveAndReArm();  // a failed save is told; the change stays in the list
    list.SortRows();
    RefreshMenuState();
    InvalidateRect(list.list(), nullptr, true);
    ShowBusy(false);
}

void CommandDelete() {
    const uint32_t chosen = SelectedId();
    ScheduleChange change;
    ListViewEx& list = ScheduleList();
    int row = list.SelectedRow();
    if (list.RowCount() <= 0 || row < 0) return;
    if (StorageItem* selected = list.EntryAt(row); !selected || selected->id != chosen) return;
    int answer = MessageBox(list.list(), Texts().Lookup(keys::kMsgConfirmDelete), Texts().AppName(),
                            kMbYesNo | kMbIconQuestion);
    if (answer != kIdYes) {
        SetFocus(list.list());
        return;
    }
    ShowBusy(true);
    StorageItem* entry = list.EntryAt(row);
    list.DeleteRow(row);
    if (entry) {
        Frame().schedule->Remove(entry);
        (void)SaveAndReArm();  // a failed save is told; the change stays in the list
    }
    RefreshMenuState();
    ShowBusy(false);
}

void CommandToggle() {
    int row = -1;
    const uint32_t chosen = SelectedId();
    ScheduleChange change;
    StorageItem* entry = SelectedEntry(&row);
    if (!entry || entry->id != chosen) return;
    entry->enabled = entry->enabled == 0 ? 1 : 0;
    (void)SaveAndReArm();  // a failed save is told; the change stays in the list
    RefreshMenuState();
    InvalidateRect(ScheduleList().list(), nullptr, true);
}

void CommandAbout() {
    MessageBox(Frame().mainWindow, Texts().Lookup(keys::kMsgAbout), Texts().AppName(),
               kMbOk | kMbIconInformation);
}

void CommandExit() {
    AppFrame& frame = Frame();
    ScheduleList().Destroy();
    frame.schedule->RemoveAll();
    Profiles().Release();
    DestroyWindow(frame.mainWindow);
}

}  // namespace belltide
