// The notification store over ".handset/notifications.db".
//
// Handles are the rows' AUTOINCREMENT keys, so a handle is never handed out twice for the
// life of the file, even after its notification is gone. Start times are kept twice: as the
// caller's 16-byte record (returned exactly as set) and as a moment the service can order by.
#include "platform/notify/notify.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify_internal.h"
#include "platform/store/store.h"

namespace handset {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS notifications("
    "  handle INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  type INTEGER NOT NULL, event INTEGER NOT NULL,"
    "  application TEXT NOT NULL, arguments TEXT NOT NULL,"
    "  start BLOB NOT NULL, end_time BLOB NOT NULL,"
    "  due INTEGER,"  // start moment of a timed notification; NULL for event triggers
    "  has_user INTEGER NOT NULL, action_flags INTEGER NOT NULL,"
    "  dialog_title TEXT, dialog_text TEXT, sound TEXT, max_sound INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS notifications_due ON notifications(due);"
    "CREATE INDEX IF NOT EXISTS notifications_event ON notifications(type, event);"
    "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO counters(name, value) VALUES ('fetches', 0);"
    "CREATE TABLE IF NOT EXISTS queued_events("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, event INTEGER NOT NULL);"
    // A lease is a service instance's claim on a start it owes until the program has ended,
    // with its own copy of the program, arguments and start time: a due timed record's (event
    // 0, the record itself gone with the claim), or one registration's for a raised event.
    // Lease ids are never reused. `record` only ever named a record kept beside its lease;
    // such a record is a start already claimed and goes (the statement after the triggers).
    "CREATE TABLE IF NOT EXISTS start_leases("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  handle INTEGER NOT NULL, record INTEGER, instance TEXT NOT NULL,"
    "  event INTEGER NOT NULL, application TEXT NOT NULL, arguments TEXT NOT NULL,"
    "  due INTEGER);"
    "CREATE UNIQUE INDEX IF NOT EXISTS start_leases_record ON start_leases(record)"
    "  WHERE record IS NOT NULL;"
    "CREATE TRIGGER IF NOT EXISTS start_leases_let_go_on_clear AFTER DELETE ON notifications"
    "  BEGIN UPDATE start_leases SET record = NULL WHERE record = old.handle; END;"
    "CREATE TRIGGER IF NOT EXISTS start_leases_let_go_on_replace AFTER UPDATE ON notifications"
    "  BEGIN UPDATE start_leases SET record = NULL WHERE record = old.handle; END;"
    "DELETE FROM notifications WHERE handle IN"
    "  (SELECT record FROM start_leases WHERE record IS NOT NULL);";

constexpr const char* kColumns =
    "handle, type, event, application, arguments, start, end_time,"
    " has_user, action_flags, dialog_title, dialog_text, sound, max_sound";

struct Record {
    NotificationEntry entry;
    bool hasUser = false;
    uint32_t actionFlags = 0;
    std::string dialogTitle, dialogText, sound;
    uint32_t maxSound = 0;
};

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

SYSTEMTIME SystemTimeFromBlob(const std::vector<uint8_t>& blob) {
    SYSTEMTIME time{};
    if (blob.size() == sizeof time) std::memcpy(&time, blob.data(), sizeof time);
    return time;
}

Record ReadRecord(const store::Statement& row) {
    Record record;
    record.entry.handle = static_cast<uint32_t>(row.ColumnInt(0));
    record.entry.type = static_cast<uint32_t>(row.ColumnInt(1));
    record.entry.event = static_cast<uint32_t>(row.ColumnInt(2));
    record.entry.application = row.ColumnText(3);
    record.entry.arguments = row.ColumnText(4);
    record.entry.start = SystemTimeFromBlob(row.ColumnBlob(5));
    record.entry.end = SystemTimeFromBlob(row.ColumnBlob(6));
    record.hasUser = row.ColumnInt(7) != 0;
    record.actionFlags = static_cast<uint32_t>(row.ColumnInt(8));
    record.dialogTitle = row.ColumnText(9);
    record.dialogText = row.ColumnText(10);
    record.sound = row.ColumnText(11);
    record.maxSound = static_cast<uint32_t>(row.ColumnInt(12));
    return record;
}

// A trigger the store accepts; *due is the start moment of a timed one.
bool ValidTrigger(const NotificationTrigger* trigger, FILETIME* due) {
    if (trigger == nullptr || trigger->size != kTriggerRecordSize) return false;
    if (trigger->type != kTriggerEvent && trigger->type != kTriggerTime) return false;
    if (trigger->application == nullptr || trigger->application[0] == '\0') return false;
    if (trigger->type == kTriggerTime) return SystemTimeToFileTime(trigger->start, due);
    return true;
}

// Binds the columns after the handle, in kColumns order, starting at `first`.
void BindRecord(store::Statement& statement, int first, const NotificationTrigger& trigger,
                const UserNotification* user, FILETIME due) {
    statement.Bind(first, trigger.type)
        .Bind(first + 1, trigger.type == kTriggerTime ? 0 : trigger.event)
        .BindText(first + 2, trigger.application)
        .BindText(first + 3, OrEmpty(trigger.arguments))
        .BindBlob(first + 4, &trigger.start, sizeof trigger.start)
        .BindBlob(first + 5, &trigger.end, sizeof trigger.end)
        .Bind(first + 6, user != nullptr)
        .Bind(first + 7, user ? user->actionFlags : 0)
        .BindText(first + 8, user ? OrEmpty(user->dialogTitle) : "")
        .BindText(first + 9, user ? OrEmpty(user->dialogText) : "")
        .BindText(first + 10, user ? OrEmpty(user->sound) : "")
        .Bind(first + 11, user ? user->maxSound : 0);
    if (trigger.type == kTriggerTime) {
        statement.Bind(first + 12, static_cast<int64_t>(due.ticks));
    } else {
        statement.BindNull(first + 12);
    }
}

uint32_t InsertNotification(store::Database& db, const NotificationTrigger& trigger,
                            const UserNotification* user, FILETIME due) {
    store::Statement insert(db,
                            "INSERT INTO notifications(type, event, application, arguments,"
                            " start, end_time, has_user, action_flags, dialog_title,"
                            " dialog_text, sound, max_sound, due)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    BindRecord(insert, 1, trigger, user, due);
    if (!insert.Run()) return 0;
    const int64_t handle = db.LastInsertId();
    return handle > 0 && handle <= 0xFFFFFFFF ? static_cast<uint32_t>(handle) : 0;
}

uint32_t ReplaceNotification(store::Database& db, uint32_t handle,
                             const NotificationTrigger& trigger, const UserNotification* user,
                             FILETIME due) {
    store::Statement update(db,
                            "UPDATE notifications SET type = ?, event = ?, application = ?,"
                            " arguments = ?, start = ?, end_time = ?, has_user = ?,"
                            " action_flags = ?, dialog_title = ?, dialog_text = ?, sound = ?,"
                            " max_sound = ?, due = ? WHERE handle = ?");
    BindRecord(update, 1, trigger, user, due);
    update.Bind(14, handle);
    if (!update.Run() || db.Changes() != 1) return 0;
    return handle;
}

bool FindRecord(store::Database& db, uint32_t handle, Record* record) {
    store::Statement select(
        db, (std::string("SELECT ") + kColumns + " FROM notifications WHERE handle = ?").c_str());
    if (select.Bind(1, handle).Next() != store::Statement::Step::Row) return false;
    *record = ReadRecord(select);
    return true;
}

// --- The fetched record's layout in the caller's buffer ---

size_t AlignUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

struct Layout {
    size_t trigger = 0, user = 0, strings = 0, total = 0;
};

Layout LayoutOf(const Record& record) {
    Layout layout;
    layout.trigger = AlignUp(sizeof(NotificationInfo), alignof(NotificationTrigger));
    size_t end = layout.trigger + sizeof(NotificationTrigger);
    if (record.hasUser) {
        layout.user = AlignUp(end, alignof(UserNotification));
        end = layout.user + sizeof(UserNotification);
    }
    layout.strings = end;
    end += record.entry.application.size() + 1 + record.entry.arguments.size() + 1;
    if (record.hasUser) {
        end +=
            record.dialogTitle.size() + 1 + record.dialogText.size() + 1 + record.sound.size() + 1;
    }
    layout.total = end;
    return layout;
}

const char* PlaceString(uint8_t* buffer, size_t* offset, const std::string& text) {
    char* place = reinterpret_cast<char*>(buffer + *offset);
    std::memcpy(place, text.c_str(), text.size() + 1);
    *offset += text.size() + 1;
    return place;
}

void WriteRecord(const Record& record, const Layout& layout, uint8_t* buffer) {
    size_t strings = layout.strings;
    auto* trigger = new (buffer + layout.trigger) NotificationTrigger;
    trigger->type = record.entry.type;
    trigger->event = record.entry.event;
    trigger->application = PlaceString(buffer, &strings, record.entry.application);
    trigger->arguments = PlaceString(buffer, &strings, record.entry.arguments);
    trigger->start = record.entry.start;
    trigger->end = record.entry.end;
    UserNotification* user = nullptr;
    if (record.hasUser) {
        user = new (buffer + layout.user) UserNotification;
        user->actionFlags = record.actionFlags;
        user->dialogTitle = PlaceString(buffer, &strings, record.dialogTitle);
        user->dialogText = PlaceString(buffer, &strings, record.dialogText);
        user->sound = PlaceString(buffer, &strings, record.sound);
        user->maxSound = record.maxSound;
    }
    auto* info = new (buffer) NotificationInfo;
    info->handle = record.entry.handle;
    info->status = 0;
    info->trigger = trigger;
    info->user = user;
}

bool CountFetch(store::Database& db) {
    return store::Statement(db, "UPDATE counters SET value = value + 1 WHERE name = 'fetches'")
        .Run();
}

}  // namespace

uint32_t SetNotification(uint32_t existingHandle, const NotificationTrigger* trigger,
                         const UserNotification* user) {
    FILETIME due{};
    if (!ValidTrigger(trigger, &due)) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) {
        SetLastError(kErrorAccessDenied);
        return 0;
    }
    uint32_t handle = 0;
    {
        store::WriteTransaction transaction(*session.db());
        if (!transaction.ok()) {
            SetLastError(kErrorAccessDenied);
            return 0;
        }
        handle = existingHandle == 0
                     ? InsertNotification(*session.db(), *trigger, user, due)
                     : ReplaceNotification(*session.db(), existingHandle, *trigger, user, due);
        if (handle == 0 || !transaction.Commit()) {
            SetLastError(existingHandle ? kErrorFileNotFound : kErrorAccessDenied);
            return 0;
        }
    }
    notify::WakeService();
    return handle;
}

bool GetNotificationHandles(uint32_t* handles, uint32_t capacity, uint32_t* count) {
    if (count == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    std::vector<uint32_t> all;
    store::Statement select(*session.db(), "SELECT handle FROM notifications ORDER BY handle");
    store::Statement::Step step;
    while ((step = select.Next()) == store::Statement::Step::Row) {
        all.push_back(static_cast<uint32_t>(select.ColumnInt(0)));
    }
    if (step != store::Statement::Step::Done) {
        SetLastError(kErrorReadFault);
        return false;
    }
    *count = static_cast<uint32_t>(all.size());
    if (handles == nullptr || capacity == 0) return true;
    if (capacity < all.size()) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::copy(all.begin(), all.end(), handles);
    return true;
}

bool GetNotification(uint32_t handle, uint32_t bufferSize, uint32_t* needed, uint8_t* buffer) {
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    store::Database& db = *session.db();
    // The record and its fetch count change together, so another process's fetches count.
    store::WriteTransaction transaction(db);
    Record record;
    if (!transaction.ok() || !FindRecord(db, handle, &record)) {
        SetLastError(transaction.ok() ? kErrorFileNotFound : kErrorAccessDenied);
        return false;
    }
    const Layout layout = LayoutOf(record);
    if (needed) *needed = static_cast<uint32_t>(layout.total);
    if (buffer == nullptr || bufferSize < layout.total) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    if (reinterpret_cast<uintptr_t>(buffer) % alignof(NotificationInfo) != 0) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (!CountFetch(db) || !transaction.Commit()) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    WriteRecord(record, layout, buffer);
    return true;
}

bool ClearNotification(uint32_t handle) {
    bool starting = false;
    return ClearNotification(handle, &starting);
}

bool ClearNotification(uint32_t handle, bool* starting) {
    *starting = false;
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    // The look at the leases and the removal are one transaction, so no lease comes between.
    store::WriteTransaction transaction(*session.db());
    store::Statement leased(*session.db(), "SELECT COUNT(*) FROM start_leases WHERE record = ?");
    store::Statement remove(*session.db(), "DELETE FROM notifications WHERE handle = ?");
    if (!transaction.ok() || leased.Bind(1, handle).Next() != store::Statement::Step::Row) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    const bool taken = leased.ColumnInt(0) != 0;
    if (!remove.Bind(1, handle).Run()) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    const bool removed = session.db()->Changes() != 0;
    if (!transaction.Commit()) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!removed) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    *starting = taken;
    notify::WakeService();
    return true;
}

bool ListNotifications(std::vector<NotificationEntry>* entries) {
    entries->clear();
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) return false;
    store::Statement select(
        *session.db(),
        (std::string("SELECT ") + kColumns + " FROM notifications ORDER BY handle").c_str());
    store::Statement::Step step;
    while ((step = select.Next()) == store::Statement::Step::Row) {
        entries->push_back(ReadRecord(select).entry);
    }
    return step == store::Statement::Step::Done;
}

uint64_t NotificationFetchCount() {
    store::Session session(notify::kDatabaseFile, kSchema);
    if (session.db() == nullptr) return 0;
    store::Statement select(*session.db(), "SELECT value FROM counters WHERE name = 'fetches'");
    if (select.Next() != store::Statement::Step::Row) return 0;
    return static_cast<uint64_t>(select.ColumnInt(0));
}

namespace notify {

const char* StoreSchema() {
    return kSchema;
}

namespace {

// Runs `claim(db)` (read the starts, remove what they came from) in one write transaction:
// the starts are handed out only when their removal commits.
template <typename Claim>
bool ClaimInTransaction(std::vector<ClaimedStart>* starts, Claim claim) {
    starts->clear();
    store::Session session(kDatabaseFile, kSchema);
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    // Nothing queued (as when a service stops): no write transaction, nothing written. The
    // look ends before the transaction begins, or its snapshot would hold the write back.
    {
        store::Statement queued(db, "SELECT EXISTS(SELECT 1 FROM queued_events)");
        if (queued.Next() != store::Statement::Step::Row) return false;
        if (queued.ColumnInt(0) == 0) return true;
    }
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return false;
    if (!claim(db) || !transaction.Commit()) {
        starts->clear();
        return false;
    }
    return true;
}

}  // namespace

bool NextDueMoment(FILETIME* next) {
    store::Session session(kDatabaseFile, kSchema);
    if (session.db() == nullptr) return false;
    // Claimed records are gone, so the index answers this alone, however many are pending.
    store::Statement select(*session.db(), "SELECT min(due) FROM notifications");
    if (select.Next() != store::Statement::Step::Row || select.ColumnIsNull(0)) return false;
    next->ticks = static_cast<uint64_t>(select.ColumnInt(0));
    return true;
}

bool QueueEvent(uint32_t event) {
    store::Session session(kDatabaseFile, kSchema);
    if (session.db() == nullptr) return false;
    // A raised event is a change the raiser made already (a zone transition passed, a clock
    // set): the re-arm it asks for must not be lost to a power cut after it.
    store::WriteTransaction transaction(*session.db(), store::Durability::PowerCut);
    return transaction.ok() &&
           store::Statement(*session.db(), "INSERT INTO queued_events(event) VALUES (?)")
               .Bind(1, event)
               .Run() &&
           transaction.Commit();
}

namespace {

constexpr const char* kClockAnnounced = "clock_announced";

// Whether the store records the time-change event of the clock setting `set` as raised.
bool ClockChangeRaised(store::Database& db, int64_t set, bool* raised) {
    store::Statement select(db, "SELECT value FROM counters WHERE name = ?");
    switch (select.BindText(1, kClockAnnounced).Next()) {
        case store::Statement::Step::Row:
            *raised = select.ColumnInt(0) == set;
            return true;
        case store::Statement::Step::Done:
            *raised = false;
            return true;
        case store::Statement::Step::Error:
            break;
    }
    return false;
}

}  // namespace

bool QueueClockChangeEvent(int64_t set, bool* queued) {
    *queued = false;
    store::Session session(kDatabaseFile, kSchema);
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    bool raised = false;
    // Read first, so a service that looks at a setting already raised writes nothing.
    if (!ClockChangeRaised(db, set, &raised)) return false;
    if (raised) return true;
    store::WriteTransaction transaction(db);
    if (!transaction.ok() || !ClockChangeRaised(db, set, &raised)) return false;
    if (raised) return true;
    store::Statement record(db, "INSERT OR REPLACE INTO counters(name, value) VALUES (?, ?)");
    if (!store::Statement(db, "INSERT INTO queued_events(event) VALUES (?)")
             .Bind(1, kEventTimeChange)
             .Run() ||
        !record.BindText(1, kClockAnnounced).Bind(2, set).Run() || !transaction.Commit()) {
        return false;
    }
    *queued = true;
    return true;
}

bool ClaimQueuedEvents(std::vector<ClaimedStart>* starts) {
    return ClaimInTransaction(starts, [&](store::Database& db) {
        // One start per registered application per queued event, events in the order raised.
        store::Statement select(db,
                                "SELECT n.handle, n.application, n.arguments FROM queued_events q"
                                " CROSS JOIN notifications n"
                                " ON n.type = 1 AND n.event = q.event"
                                " ORDER BY q.id, n.handle");
        while (select.Next() == store::Statement::Step::Row) {
            ClaimedStart start;
            start.handle = static_cast<uint32_t>(select.ColumnInt(0));
            start.application = select.ColumnText(1);
            start.arguments = select.ColumnText(2);
            starts->push_back(start);
        }
        return store::Statement(db, "DELETE FROM queued_events WHERE id > 0").Run();
    });
}

void WakeService() {
    // Closing a file opened for writing is what the service watches for.
    const int fd = OpenStateFile(kWakeFile, O_WRONLY | O_CREAT);
    if (fd >= 0) {
        close(fd);
        return;
    }
    // The change is stored; a service that is not woken finds it at its next wake-up.
    const uint32_t error = GetLastError();
    std::fprintf(stderr, "handset: cannot wake the notification service through %s: %s\n",
                 StateFileHostPath(kWakeFile).c_str(), ErrorText(error));
}

}  // namespace notify
}  // namespace handset
