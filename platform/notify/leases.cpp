// Claims on due notifications: how a start is never lost although the service, the program
// it started or the whole phone may stop at any instant.
//
// What is due is claimed in one commit that waits for the disk: the timed record goes and a
// lease with its own copy of the program and arguments takes its place. The lease stays until
// the program has ended, so a start whose program was killed, or whose service died, or that a
// power cut interrupted, is made again: at least once. Making it again is safe because the
// programs the phone's notifications start apply what they were started for once (the switcher
// knows which moment it applied). A restarted service takes every lease over first.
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

// Read first, so that a wake with nothing to claim never opens a write transaction: an idle
// service writes nothing.
bool AnythingToClaim(store::Database& db, FILETIME now, bool* any) {
    store::Statement select(db,
                            "SELECT EXISTS(SELECT 1 FROM notifications WHERE due <= ?)"
                            " OR EXISTS(SELECT 1 FROM queued_events)");
    if (select.Bind(1, static_cast<int64_t>(now.ticks)).Next() != store::Statement::Step::Row) {
        return false;
    }
    *any = select.ColumnInt(0) != 0;
    return true;
}

bool ClaimWhatIsDue(store::Database& db, FILETIME now, const std::string& instance) {
    store::Statement lease(
        db,
        "INSERT INTO start_leases(handle, instance, event, application, arguments, due)"
        " SELECT handle, ?, 0, application, arguments, due FROM notifications"
        " WHERE due <= ? ORDER BY due, handle");
    store::Statement remove(db, "DELETE FROM notifications WHERE due <= ?");
    return lease.BindText(1, instance).Bind(2, static_cast<int64_t>(now.ticks)).Run() &&
           remove.Bind(1, static_cast<int64_t>(now.ticks)).Run();
}

// Each queued event becomes one lease per application registered for it; the registrations
// stay.
bool ClaimQueuedEventStarts(store::Database& db, const std::string& instance) {
    // The queued events lead (CROSS JOIN keeps them the outer loop) and each finds its
    // registrations by index: the pending timed notifications are never walked.
    store::Statement lease(
        db,
        "INSERT INTO start_leases(handle, instance, event, application, arguments)"
        " SELECT n.handle, ?, q.event, n.application, n.arguments"
        " FROM queued_events q"
        " CROSS JOIN notifications n ON n.type = 1 AND n.event = q.event"
        " ORDER BY q.id, n.handle");
    // A WHERE keeps SQLite from clearing the table's page even when it holds nothing.
    return lease.BindText(1, instance).Run() &&
           store::Statement(db, "DELETE FROM queued_events WHERE id > 0").Run();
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

bool ClaimDueStarts(FILETIME now, const std::string& instance, bool* claimed) {
    *claimed = false;
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Database& db = *session.db();
    bool any = false;
    if (!AnythingToClaim(db, now, &any)) return false;
    if (!any) return true;
    // The claim is the start's only record once the notification is gone: it must survive a
    // power cut, or the start would be lost with it.
    store::WriteTransaction transaction(db, store::Durability::PowerCut);
    if (!transaction.ok()) return false;
    if (!ClaimWhatIsDue(db, now, instance) || !ClaimQueuedEventStarts(db, instance) ||
        !transaction.Commit()) {
        return false;
    }
    *claimed = true;
    return true;
}

bool ReadLeases(const std::string& instance, std::vector<ClaimedStart>* starts) {
    starts->clear();
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Statement select(
        *session.db(), (std::string(kLeaseColumns) + " WHERE instance = ?" + kStartOrder).c_str());
    select.BindText(1, instance);
    store::Statement::Step step;
    while ((step = select.Next()) == store::Statement::Step::Row) {
        starts->push_back(StartFromRow(select));
    }
    if (step != store::Statement::Step::Done) starts->clear();
    return step == store::Statement::Step::Done;
}

bool CountLeases(uint64_t* count) {
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    store::Statement select(*session.db(), "SELECT COUNT(*) FROM start_leases");
    if (select.Next() != store::Statement::Step::Row) return false;
    *count = static_cast<uint64_t>(select.ColumnInt(0));
    return true;
}

bool EndLease(int64_t lease) {
    store::Session session(kDatabaseFile, StoreSchema());
    if (session.db() == nullptr) return false;
    return store::Statement(*session.db(), "DELETE FROM start_leases WHERE id = ?")
        .Bind(1, lease)
        .Run();
}

}  // namespace handset::notify
