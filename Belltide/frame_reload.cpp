// A schedule another writer saved (the handset's schedule command) is read again, so that the
// list shows it and the next save of this program keeps it: the folder watch posts the main
// window a message when "storage.dat" is replaced, and every command that changes the list
// first takes the change lock and reads a version it has not seen before changing anything.
#include <memory>
#include <string>

#include "Belltide/frame.h"
#include "Belltide/list_view_ex.h"
#include "platform/ui/window.h"

namespace belltide {
namespace {

using namespace handset;

// Another writer holds the lock for an instant; one that holds it longer is stuck or gone
// (a holder that dies frees it), and the user's change goes ahead.
constexpr uint32_t kChangeLockWaitMs = 10000;

void ShowReloaded(uint32_t selectedId) {
    ListViewEx& list = ScheduleList();
    list.DeleteAllRows();
    FillList();
    for (int row = 0; selectedId != 0 && row < list.RowCount(); ++row) {
        const StorageItem* entry = list.EntryAt(row);
        if (entry && entry->id == selectedId) {
            list.SelectRow(row, true);
            break;
        }
    }
    RefreshMenuState();
    InvalidateRect(list.list(), nullptr, true);
}

}  // namespace

bool ReloadChangedSchedule() {
    AppFrame& frame = Frame();
    if (!frame.schedule) return true;
    const std::string path = frame.schedule->path();
    // Taken before the read: a save that lands meanwhile makes the next look read again.
    const ScheduleStamp stamp = StampOfSchedule(path);
    if (stamp == frame.scheduleStamp) return true;
    ListViewEx& list = ScheduleList();
    const StorageItem* selected = list.EntryAt(list.SelectedRow());
    const uint32_t selectedId = selected ? selected->id : 0;
    if (frame.scheduleUnreadable) {
        // The entries made meanwhile join what the file holds now.
        if (!AdoptReadableSchedule()) return false;
    } else {
        auto onDisk = std::make_unique<PPList>(path);
        LoadOutcome outcome = LoadOutcome::Missing;
        onDisk->Load(&outcome);
        if (outcome == LoadOutcome::Unreadable) return false;
        list.DeleteAllRows();
        frame.schedule = std::move(onDisk);
        frame.backupPending = outcome == LoadOutcome::BadHeader || outcome == LoadOutcome::Partial;
    }
    frame.scheduleStamp = stamp;
    ShowReloaded(selectedId);
    return true;
}

ScheduleChange::ScheduleChange() {
    AppFrame& frame = Frame();
    if (!frame.changeLock) {
        frame.changeLock = std::make_unique<ScheduleChangeLock>(frame.schedule->path());
    }
    frame.changeLock->Take(kChangeLockWaitMs);
    ReloadChangedSchedule();
    frame.changing = true;
}

ScheduleChange::~ScheduleChange() {
    AppFrame& frame = Frame();
    frame.changing = false;
    if (frame.changeLock) frame.changeLock->Release();
}

}  // namespace belltide
