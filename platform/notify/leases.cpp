// Leases on due timed notifications: how a start happens exactly once although the service
// may die at any instant.
//
// The service leases what is due instead of removing it; the start helper ends each lease (and
// removes its record) only while the lease is still its service's, and only then starts the
// program. A restarted
// service takes every lease over in one transaction before it starts them again. Whichever of
// the two transactions commits first wins: the helper's (started, never again) or the
// takeover's (the old helper finds the lease gone and starts nothing).
#include <string>
#include <vector>

#include "platform/notify/notify_internal.h"
#include "platform/store/store.h"

namespace handset::notify {
namespace {

// The columns every lease query reads, in StartFromRow's order.
constexpr const char* kLeaseColumns =
    "SELECT id, handle, application, arguments, due, event FROM start_leases";
// Timed starts in start order, then event starts in the order raised.
constexpr const char* kStartOrder = " ORDER BY event <> 0, due, handle, id";

ClaimedStart StartFromRow(const store::Statement& row) {
    ClaimedStart start;
    start.lease = row.ColumnInt(0);
    start.handle = static_cast<uint32_t>(row.ColumnInt(1));
    start.application = row.ColumnText(2);
    start.arguments = row.ColumnText(3);
    start.timed = row.ColumnInt(5) == 0;
    if (start.timed) start.due = FILETIME{static_cast<uint64_t>(row.ColumnInt(4))};
    return start;
}

bool LeaseWhatIsDue(store::Database& db, FILETIME now, const std::string& instance) {
    store::Statement lease(
        db,
        "INSERT INTO start_leases(handle, record, instance, event, application, arguments, due)"
        " SELECT handle, handle, ?, 0, application, arguments, due FROM notifications"
        " WHERE due IS NOT NULL AND due <= ?"
        " AND handle NOT IN (SELECT record FROM start_leases WHERE record IS NOT NULL)"
        " ORDER BY due, handle");
    return lease.BindText(1, instance).Bind(2, static_cast<int64_t>(now.ticks)).Run();
}

// Each queued event becomes one lease per application registered for it; the registrations
// stay.
bool LeaseQueuedEvents(store::Database& db, const std::string& instance) {
    store::Statement lease(
        db,
        "INSERT INTO start_leases(handle, instance, event, application, arguments)"
        " SELECT n.handle, ?, q.event, n.application, n.arguments"
        " FROM queued_events q"
        " JOIN notifications n ON n.type = 1 AND n.event = q.event"
        " ORDER BY q.id, n.handle");
    return lease.BindText(1, instance).Run() &&
           store::Statement(db, "DELETE FROM queued_events").Run();
}

bool ReadLeasesOf(store::Database& db, const std::string& instance,
                  std::vector<ClaimedStart>* starts) {
    store::Statement select(
        db, (std::string(kLeaseColumns) + " WHERE instance = ?" + kStartOrder).c_str());
    select.BindText(1, instance);
    store::Statement::Step step;
    while ((step = select.Next()) == store::Statement::Step::Row) {
        starts->push_back(StartFromRow(select));
    }
    return step == store::Statement::Step::Done;
}

// Ends the lease of a start about to be made, and removes the timed record it still stands
// for.
bool RemoveForStart(store::Database& db, const ClaimedStart& start) {
    store::Statement record(
        db,
        "DELETE FROM notifications WHERE handle = (SELECT record FROM start_leases WHERE id = ?)");
    store::Statement lease(db, "DELETE FROM start_leases WHERE id = ?");
    return record.Bind(1, start.lease).Run() && lease.Bind(1, start.lease).Run() &&
           db.Changes() == 1;
}

}  // namespace

bool TakeOverLeases(const std::string& instance) {
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return false;
    store::Statement takeOver(db, "UPDATE start_leases SET instance = ? WHERE instance <> ?");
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
    if (!LeaseWhatIsDue(db, now, instance) || !LeaseQueuedEvents(db, instance) ||
        !ReadLeasesOf(db, instance, starts) || !transaction.Commit()) {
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
    store::WriteTransaction transaction(db, store::Durability::PowerCut);
    if (!transaction.ok()) return LeaseEnd::Failed;
    {
        store::Statement select(
            db, (std::string(kLeaseColumns) + " WHERE id BETWEEN ? AND ? AND instance = ?" +
                 kStartOrder + " LIMIT 1")
                    .c_str());
        select.Bind(1, range.first).Bind(2, range.last).BindText(3, range.instance);
        const store::Statement::Step step = select.Next();
        if (step == store::Statement::Step::Error) return LeaseEnd::Failed;
        if (step == store::Statement::Step::Done) return LeaseEnd::None;
        *start = StartFromRow(select);
    }
    if (!RemoveForStart(db, *start) || !transaction.Commit()) return LeaseEnd::Failed;
    return LeaseEnd::Removed;
}

}  // namespace handset::notify
