// Leases on due timed notifications: how a start happens exactly once although the service
// may die at any instant.
//
// The service leases what is due instead of removing it; the start helper removes each record
// only while the lease is still its service's, and only then starts the program. A restarted
// service takes every lease over in one transaction before it starts them again. Whichever of
// the two transactions commits first wins: the helper's (started, never again) or the
// takeover's (the old helper finds the lease gone and starts nothing).
#include <string>
#include <vector>

#include "platform/notify/notify_internal.h"
#include "platform/registry/sqlite_store.h"

namespace handset::notify {
namespace {

ClaimedStart StartFromRow(const store::Statement& row) {
    ClaimedStart start;
    start.lease = row.ColumnInt(0);
    start.handle = static_cast<uint32_t>(row.ColumnInt(1));
    start.application = row.ColumnText(2);
    start.arguments = row.ColumnText(3);
    start.due = FILETIME{static_cast<uint64_t>(row.ColumnInt(4))};
    start.timed = true;
    return start;
}

bool LeaseWhatIsDue(store::Database& db, FILETIME now, const std::string& instance) {
    store::Statement lease(db,
                           "INSERT INTO leases(handle, instance)"
                           " SELECT handle, ? FROM notifications"
                           " WHERE due IS NOT NULL AND due <= ?"
                           " AND handle NOT IN (SELECT handle FROM leases)"
                           " ORDER BY due, handle");
    return lease.BindText(1, instance).Bind(2, static_cast<int64_t>(now.ticks)).Run();
}

bool ReadLeasesOf(store::Database& db, const std::string& instance,
                  std::vector<ClaimedStart>* starts) {
    store::Statement select(db,
                            "SELECT l.id, n.handle, n.application, n.arguments, n.due"
                            " FROM leases l JOIN notifications n ON n.handle = l.handle"
                            " WHERE l.instance = ? ORDER BY n.due, n.handle");
    select.BindText(1, instance);
    store::Statement::Step step;
    while ((step = select.Next()) == store::Statement::Step::Row) {
        starts->push_back(StartFromRow(select));
    }
    return step == store::Statement::Step::Done;
}

}  // namespace

bool TakeOverLeases(const std::string& instance) {
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return false;
    store::Statement takeOver(db, "UPDATE leases SET instance = ? WHERE instance <> ?");
    return takeOver.BindText(1, instance).BindText(2, instance).Run() && transaction.Commit();
}

bool LeaseDueNotifications(FILETIME now, const std::string& instance,
                           std::vector<ClaimedStart>* starts) {
    starts->clear();
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return false;
    if (!LeaseWhatIsDue(db, now, instance) || !ReadLeasesOf(db, instance, starts) ||
        !transaction.Commit()) {
        starts->clear();
        return false;
    }
    return true;
}

LeaseEnd RemoveNextLeasedRecord(const LeaseRange& range, ClaimedStart* start) {
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return LeaseEnd::Failed;
    store::Database& db = *session.db();
    // A removal that committed must survive a power cut, or the start it stands for would
    // happen again after the next boot: this commit waits for the disk.
    if (!db.Execute("PRAGMA synchronous=FULL")) return LeaseEnd::Failed;
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return LeaseEnd::Failed;
    {
        store::Statement select(db,
                                "SELECT l.id, n.handle, n.application, n.arguments, n.due"
                                " FROM leases l JOIN notifications n ON n.handle = l.handle"
                                " WHERE l.id BETWEEN ? AND ? AND l.instance = ?"
                                " ORDER BY n.due, n.handle LIMIT 1");
        select.Bind(1, range.first).Bind(2, range.last).BindText(3, range.instance);
        const store::Statement::Step step = select.Next();
        if (step == store::Statement::Step::Error) return LeaseEnd::Failed;
        if (step == store::Statement::Step::Done) return LeaseEnd::None;
        *start = StartFromRow(select);
    }
    // The record's removal ends its lease too (a trigger of the schema).
    store::Statement remove(db, "DELETE FROM notifications WHERE handle = ?");
    if (!remove.Bind(1, start->handle).Run() || db.Changes() != 1 || !transaction.Commit()) {
        return LeaseEnd::Failed;
    }
    return LeaseEnd::Removed;
}

}  // namespace handset::notify
