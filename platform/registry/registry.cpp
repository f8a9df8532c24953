// The handset's registry over ".handset/registry.db".
//
// Keys form a tree of rows (the four predefined roots are rows 1..4, created with the file);
// values hang off their key's row. Key ids are never reused, so a handle to a key that
// another process deleted fails cleanly instead of reaching a newer key of the same name.
// Names compare without regard to ASCII letter case (the phone's names are ASCII).
#include "platform/registry/registry.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"
#include "platform/store/store.h"

namespace handset {
namespace {

constexpr const char* kFileName = "registry.db";
// AUTOINCREMENT is what keeps a deleted key's id from being given out again; a plain INTEGER
// PRIMARY KEY may reuse the highest one. NOCASE sits on the columns, so lookups, uniqueness and
// ORDER BY all ignore case without each query asking for it. Nothing ties reg_values to keys, so
// whoever deletes a key must delete its values too. IF NOT EXISTS and OR IGNORE let the script run
// again over a filled file.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES"
    "  (1, 0, 'HKEY_CLASSES_ROOT'), (2, 0, 'HKEY_CURRENT_USER'),"
    "  (3, 0, 'HKEY_LOCAL_MACHINE'), (4, 0, 'HKEY_USERS');";

constexpr size_t kMaxKeyNameLength = 255;      // UTF-16 units of one path component
constexpr size_t kMaxValueNameLength = 16383;  // UTF-16 units
// Accepted by RegReadString beside REG_SZ; the text comes back as stored, with nothing in it
// expanded.
constexpr uint32_t kRegExpandSz = 2;

// A handle stands for a row, not for a path. The row id means something only inside its own file,
// so the file's path is kept with it and compared at each use.
struct OpenKey {
    std::string database;  // host path of the registry file the handle belongs to
    int64_t id = 0;
};

// Guards gHandles and gNextHandle. It is taken while a session is already open, so do not open a
// session while holding it.
std::mutex gHandlesMutex;
std::map<HKEY, OpenKey> gHandles;
HKEY gNextHandle = 1;
// How many of the coming value writes are still to fail; RegSetValue and RegSetValues take one per
// call.
std::atomic<uint32_t> gWriteFaults{0};

// Relies on the four roots being consecutive numbers, 0x80000000 to 0x80000003.
bool IsPredefined(HKEY key) {
    return key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS;
}

// Each call gives a handle of its own, even for a key that is already open, so closing one leaves
// the others working.
HKEY NewHandle(const std::string& database, int64_t id) {
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    HKEY handle = gNextHandle;
    gNextHandle = (gNextHandle + 1) & 0x7FFFFFFF;  // stays clear of the predefined keys
    // After 0x7FFFFFFF the sum 0x80000000 is masked to 0. That is skipped, so 0 is never a handle
    // and a caller's zeroed variable names no key.
    if (gNextHandle == 0) gNextHandle = 1;
    gHandles[handle] = OpenKey{database, id};
    return handle;
}

// The row id behind a handle of this process, for the database now in use.
RegResult ResolveHandle(store::Database& db, HKEY key, int64_t* id) {
    // Roots need no table entry, since the schema puts them in the same rows of every registry
    // file: HKEY_LOCAL_MACHINE is 0x80000002, which gives 2 + 1 = row 3.
    if (IsPredefined(key)) {
        *id = static_cast<int64_t>(key - HKEY_CLASSES_ROOT) + 1;
        return kErrorSuccess;
    }
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    auto found = gHandles.find(key);
    // The same id in another file would be some other key, so a handle from there is refused. Its
    // entry stays in the table, and the handle works again once its own database is back in use.
    if (found == gHandles.end() || found->second.database != db.path()) {
        return kErrorInvalidHandle;
    }
    *id = found->second.id;
    return kErrorSuccess;
}

// A handle can outlive its row, because any process may delete the key. Without this check an
// empty path would resolve to the dead id, and a write would store values that belong to no key.
bool KeyExists(store::Database& db, int64_t id) {
    store::Statement select(db, "SELECT 1 FROM keys WHERE id = ?");
    return select.Bind(1, id).Next() == store::Statement::Step::Row;
}

// Splits a key path at backslashes; empty components (a leading, trailing or doubled
// backslash) are skipped. False for a component that is too long or holds a NUL.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>* parts) {
    // The parts are views into `path`, so the caller's text must outlive them.
    parts->clear();
    size_t begin = 0;
    // The bound is <= so that the pass after a final backslash still runs; its part is empty and
    // is skipped. For "a\" (size 2) the first pass has end 1 and keeps "a", the second starts at 2
    // and finds nothing, and begin becomes 3. An empty path ends with no parts and true.
    while (begin <= path.size()) {
        size_t end = path.find('\\', begin);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(begin, end - begin);
        if (!part.empty()) {
            if (part.find('\0') != std::string_view::npos) return false;
            // The limit counts UTF-16 units, not the bytes of `part`, so a name outside ASCII may
            // take more than 255 bytes here.
            if (Utf16Length(part) > kMaxKeyNameLength) return false;
            parts->push_back(part);
        }
        begin = end + 1;
    }
    return true;
}

// An empty name passes, so a key can hold one value without a name.
bool ValidValueName(std::string_view name) {
    return name.find('\0') == std::string_view::npos && Utf16Length(name) <= kMaxValueNameLength;
}

// `*id` is written only when the child is found. `parent` is a copy, so callers may pass the same
// variable as parent and result: on a hit it moves down one level, on a miss it still holds the
// parent.
bool FindChild(store::Database& db, int64_t parent, std::string_view name, int64_t* id) {
    store::Statement select(db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
    select.Bind(1, parent).BindText(2, name);
    if (select.Next() != store::Statement::Step::Row) return false;
    *id = select.ColumnInt(0);
    return true;
}

// Walks `parts` below `id`; kErrorFileNotFound at the first missing key.
RegResult WalkPath(store::Database& db, int64_t id, const std::vector<std::string_view>& parts,
                   int64_t* found) {
    // `id` is this function's own copy and serves as the cursor. With no parts the loop does
    // nothing and the starting key itself is the answer; `*found` stays untouched when a key is
    // missing.
    for (std::string_view part : parts) {
        if (!FindChild(db, id, part, &id)) return kErrorFileNotFound;
    }
    *found = id;
    return kErrorSuccess;
}

// Call it inside a write transaction and after FindChild has missed, because UNIQUE(parent, name)
// refuses a second child whose name differs only in case. The new id is read from the same
// connection right after the insert, before another insert can replace it.
bool InsertChild(store::Database& db, int64_t parent, std::string_view name, int64_t* id) {
    store::Statement insert(db, "INSERT INTO keys(parent, name) VALUES (?, ?)");
    if (!insert.Bind(1, parent).BindText(2, name).Run()) return false;
    *id = db.LastInsertId();
    return true;
}

// Opens the key of `parent` + `subKey` with the store locked; the common first steps of
// every call that takes a handle.
RegResult OpenExisting(store::Database& db, HKEY parent, std::string_view subKey, int64_t* id) {
    std::vector<std::string_view> parts;
    // The path is checked before the handle, so a malformed path answers kErrorInvalidParameter
    // even when the handle is bad as well.
    if (!SplitKeyPath(subKey, &parts)) return kErrorInvalidParameter;
    int64_t parentId = 0;
    RegResult result = ResolveHandle(db, parent, &parentId);
    if (result != kErrorSuccess) return result;
    // The walk alone would not notice that the starting key is gone, least of all with an empty
    // path, where it looks up nothing.
    if (!KeyExists(db, parentId)) return kErrorFileNotFound;
    return WalkPath(db, parentId, parts, id);
}

// The steps every call on an open key shares: the process's connection, one snapshot, the
// key's row. `body(db, id)` answers the call's result.
template <typename Body>
RegResult ReadKey(HKEY key, Body body) {
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return store::LastFailure();
    store::Database& db = *session.db();
    // The existence check and the reads in `body` share this snapshot, so a key deleted in between
    // cannot pass the check and then look empty. It is declared after the session and therefore
    // ends before the connection is given back.
    store::ReadTransaction snapshot(db);
    int64_t id = 0;
    RegResult result = OpenExisting(db, key, "", &id);
    if (result != kErrorSuccess) return result;
    return body(db, id);
}

// As ReadKey, for `parent` + `subKey`, inside a write transaction that is committed only
// when `body` succeeds.
template <typename Body>
RegResult WriteKey(HKEY parent, std::string_view subKey, Body body) {
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return store::LastFailure();
    store::Database& db = *session.db();
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return store::LastFailure();
    int64_t id = 0;
    // The key is looked up after the transaction has begun, so the check and the change that rests
    // on it belong together. Looking it up earlier would let another process delete the key before
    // the write.
    RegResult result = OpenExisting(db, parent, subKey, &id);
    if (result == kErrorSuccess) result = body(db, id);
    // Leaving without Commit drops whatever `body` had already changed, so a body may simply
    // return an error halfway through.
    if (result != kErrorSuccess) return result;
    return transaction.Commit() ? kErrorSuccess : store::LastFailure();
}

}  // namespace

// WriteKey does not fit here, because it fails on a missing key where this call must create it.
// The whole path is made in one transaction: if the third component fails, the first two are not
// left behind.
RegResult RegCreateKey(HKEY parent, std::string_view subKey, HKEY* key, bool* created) {
    if (key == nullptr) return kErrorInvalidParameter;
    std::vector<std::string_view> parts;
    if (!SplitKeyPath(subKey, &parts)) return kErrorInvalidParameter;
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return store::LastFailure();
    store::Database& db = *session.db();
    store::WriteTransaction transaction(db);
    if (!transaction.ok()) return store::LastFailure();
    int64_t id = 0;
    RegResult result = ResolveHandle(db, parent, &id);
    if (result != kErrorSuccess) return result;
    if (!KeyExists(db, id)) return kErrorFileNotFound;
    // Tells whether the last component is new, whatever happened above it. It is reset for each
    // part and stays false for an empty path, which only opens the parent.
    bool madeLast = false;
    for (std::string_view part : parts) {
        madeLast = false;
        // On a miss `id` still names the parent, which is what InsertChild needs; both calls then
        // leave `id` on the child for the next part.
        if (FindChild(db, id, part, &id)) continue;
        if (!InsertChild(db, id, part, &id)) return store::LastFailure();
        madeLast = true;
    }
    // The handle is made only after the commit, so none is ever given for a row that was rolled
    // back. Until then `*key` and `*created` are untouched.
    if (!transaction.Commit()) return store::LastFailure();
    *key = NewHandle(db.path(), id);
    if (created) *created = madeLast;
    return kErrorSuccess;
}

// An open handle does not hold its key in place. If the row is deleted later, the calls that read
// or write through the handle find that out themselves and answer kErrorFileNotFound.
RegResult RegOpenKey(HKEY parent, std::string_view subKey, HKEY* key) {
    if (key == nullptr) return kErrorInvalidParameter;
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return store::LastFailure();
    int64_t id = 0;
    RegResult result = OpenExisting(*session.db(), parent, subKey, &id);
    if (result != kErrorSuccess) return result;
    *key = NewHandle(session.db()->path(), id);
    return kErrorSuccess;
}

// The key serves only to check the handle: the sync covers every commit to the database, not just
// this key's. Whether the row still exists is not asked, so a deletion can be flushed through the
// handle of the deleted key.
RegResult RegFlushKey(HKEY key) {
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return store::LastFailure();
    int64_t id = 0;
    RegResult result = ResolveHandle(*session.db(), key, &id);
    if (result != kErrorSuccess) return result;
    return session.db()->SyncCommitted() ? kErrorSuccess : store::LastFailure();
}

bool RegChangeStamp(uint64_t* stamp) {
    store::Session session(kFileName, kSchema);
    if (session.db() == nullptr) return false;
    // data_version moves with every commit of another connection, the total with this one's.
    store::Statement version(*session.db(), "PRAGMA data_version");
    if (version.Next() != store::Statement::Step::Row) return false;
    // The two counters sit in separate halves: with data_version 2 and 5 own changes the stamp is
    // 0x200000005. Both are relative to this connection, so compare stamps only within one
    // process, and only for being different, not for which is newer.
    const uint64_t others = uint64_t(version.ColumnInt(0));
    const uint64_t own = uint64_t(session.db()->TotalChanges());
    *stamp = (others << 32) ^ own;
    return true;
}

// Works on the table alone and opens no session, so a handle can be closed whichever database is
// in use. Closing a root does nothing, and closing a handle twice answers kErrorInvalidHandle.
RegResult RegCloseKey(HKEY key) {
    if (IsPredefined(key)) return kErrorSuccess;
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    return gHandles.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

RegResult RegQueryValue(HKEY key, std::string_view name, uint32_t* type, void* data,
                        uint32_t* size) {
    // Both may be null: the call then only tells whether the value exists, and its type if asked.
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    if (!ValidValueName(name)) return kErrorInvalidParameter;
    return ReadKey(key, [&](store::Database& db, int64_t id) -> RegResult {
        store::Statement select(db, "SELECT type, data FROM reg_values WHERE key = ? AND name = ?");
        select.Bind(1, id).BindText(2, name);
        if (select.Next() != store::Statement::Step::Row) return kErrorFileNotFound;
        const std::vector<uint8_t> bytes = select.ColumnBlob(1);
        const auto needed = static_cast<uint32_t>(bytes.size());
        // Filled before the size is looked at, so the caller learns the type even when the answer
        // is kErrorMoreData.
        if (type) *type = static_cast<uint32_t>(select.ColumnInt(0));
        if (data == nullptr) {
            if (size) *size = needed;
            return kErrorSuccess;
        }
        // Nothing is copied when the buffer is too small: 3 bytes offered for a 5-byte value leave
        // the buffer as it was and set `*size` to 5.
        if (*size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (needed) std::memcpy(data, bytes.data(), needed);
        *size = needed;
        return kErrorSuccess;
    });
}

RegResult RegSetValue(HKEY key, std::string_view name, uint32_t type, const void* data,
                      uint32_t size) {
    if (data == nullptr && size != 0) return kErrorInvalidParameter;
    if (!ValidValueName(name)) return kErrorInvalidParameter;
    // A failed exchange reloads `faults`, and the loop ends at 0, so threads writing at once take
    // one fault each and the count cannot wrap below zero. Bad arguments are refused earlier and
    // use up no fault.
    for (uint32_t faults = gWriteFaults.load(); faults > 0;) {
        if (gWriteFaults.compare_exchange_weak(faults, faults - 1)) return kErrorAccessDenied;
    }
    return WriteKey(key, "", [&](store::Database& db, int64_t id) -> RegResult {
        // On a conflict only type and data are replaced. The name keeps the spelling of its first
        // write: "Order" written again as "order" is still listed as "Order".
        store::Statement upsert(db,
                                "INSERT INTO reg_values(key, name, type, data) VALUES (?, ?, ?, ?)"
                                " ON CONFLICT(key, name) DO UPDATE SET"
                                " type = excluded.type, data = excluded.data");
        upsert.Bind(1, id).BindText(2, name).Bind(3, type).BindBlob(4, data, size);
        return upsert.Run() ? kErrorSuccess : store::LastFailure();
    });
}

RegResult RegSetValues(HKEY key, const std::vector<RegValueData>& values) {
    // All names are checked before the store is opened, so one bad name stops the whole call
    // early.
    for (const RegValueData& value : values) {
        if (!ValidValueName(value.name)) return kErrorInvalidParameter;
    }
    // One fault covers the whole call, however many values it carries.
    for (uint32_t faults = gWriteFaults.load(); faults > 0;) {
        if (gWriteFaults.compare_exchange_weak(faults, faults - 1)) return kErrorAccessDenied;
    }
    return WriteKey(key, "", [&](store::Database& db, int64_t id) -> RegResult {
        // Values are written in list order, so of two names that differ only in case the later one
        // wins. An empty list writes nothing but still answers an error for a bad handle or a
        // missing key.
        for (const RegValueData& value : values) {
            store::Statement upsert(
                db,
                "INSERT INTO reg_values(key, name, type, data) VALUES (?, ?, ?, ?)"
                " ON CONFLICT(key, name) DO UPDATE SET"
                " type = excluded.type, data = excluded.data");
            upsert.Bind(1, id).BindText(2, value.name).Bind(3, value.type);
            upsert.BindBlob(4, value.data.data(), value.data.size());
            // Returning here keeps WriteKey from committing, which takes back the values written
            // in earlier rounds.
            if (!upsert.Run()) return store::LastFailure();
        }
        return kErrorSuccess;
    });
}

RegResult RegDeleteValue(HKEY key, std::string_view name) {
    if (!ValidValueName(name)) return kErrorInvalidParameter;
    return WriteKey(key, "", [&](store::Database& db, int64_t id) -> RegResult {
        store::Statement remove(db, "DELETE FROM reg_values WHERE key = ? AND name = ?");
        if (!remove.Bind(1, id).BindText(2, name).Run()) return store::LastFailure();
        // No row removed means there was no such value. The error also skips the commit, which
        // loses nothing.
        return db.Changes() == 0 ? kErrorFileNotFound : kErrorSuccess;
    });
}

RegResult RegQuerySubKeyCount(HKEY key, uint32_t* count) {
    if (count == nullptr) return kErrorInvalidParameter;
    return ReadKey(key, [&](store::Database& db, int64_t id) -> RegResult {
        store::Statement select(db, "SELECT count(*) FROM keys WHERE parent = ?");
        if (select.Bind(1, id).Next() != store::Statement::Step::Row) return store::LastFailure();
        *count = static_cast<uint32_t>(select.ColumnInt(0));
        return kErrorSuccess;
    });
}

// Each call takes its own snapshot, so an index is not a lasting position: if a key is added or
// deleted between two calls, a loop may see a name twice or miss one. RegReadTree gives a list
// that holds together.
RegResult RegEnumKey(HKEY key, uint32_t index, std::string* name) {
    if (name == nullptr) return kErrorInvalidParameter;
    return ReadKey(key, [&](store::Database& db, int64_t id) -> RegResult {
        store::Statement select(db,
                                "SELECT name FROM keys WHERE parent = ? ORDER BY name, id"
                                " LIMIT 1 OFFSET ?");
        if (select.Bind(1, id).Bind(2, index).Next() != store::Statement::Step::Row) {
            return kErrorNoMoreItems;
        }
        *name = select.ColumnText(0);
        return kErrorSuccess;
    });
}

namespace {

// Fills `tree` with the values of `id` and then, by calling itself, with each subkey. It opens no
// snapshot of its own and relies on the one RegReadTree holds across all levels.
RegResult ReadTreeAt(store::Database& db, int64_t id, RegTree* tree) {
    store::Statement values(db,
                            "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY name");
    values.Bind(1, id);
    store::Statement::Step step;
    while ((step = values.Next()) == store::Statement::Step::Row) {
        tree->values.push_back({values.ColumnText(0), static_cast<uint32_t>(values.ColumnInt(1)),
                                values.ColumnBlob(2)});
    }
    // The loop ends at the last row and also on an error; without this test a half-read key would
    // pass for a complete one.
    if (step != store::Statement::Step::Done) return store::LastFailure();
    // The children are collected first and the inner block closes their statement, so that no
    // half-read list of keys stays open at every level while the recursion goes down.
    std::vector<std::pair<int64_t, std::string>> children;
    {
        store::Statement keys(db, "SELECT id, name FROM keys WHERE parent = ? ORDER BY name, id");
        keys.Bind(1, id);
        while ((step = keys.Next()) == store::Statement::Step::Row) {
            children.emplace_back(keys.ColumnInt(0), keys.ColumnText(1));
        }
        if (step != store::Statement::Step::Done) return store::LastFailure();
    }
    for (auto& [childId, name] : children) {
        RegTree child;
        child.name = std::move(name);
        const RegResult result = ReadTreeAt(db, childId, &child);
        if (result != kErrorSuccess) return result;
        tree->subkeys.push_back(std::move(child));
    }
    return kErrorSuccess;
}

}  // namespace

// Use the tree only after kErrorSuccess. It is emptied before the read, so old content is gone
// even on failure, and an error partway leaves in it what was read up to then.
RegResult RegReadTree(HKEY key, RegTree* tree) {
    if (tree == nullptr) return kErrorInvalidParameter;
    *tree = RegTree{};
    return ReadKey(key, [&](store::Database& db, int64_t id) { return ReadTreeAt(db, id, tree); });
}

// Each output may be null when the caller does not need it. As with RegEnumKey, an index holds
// only until the key's values change.
RegResult RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                       std::vector<uint8_t>* data) {
    return ReadKey(key, [&](store::Database& db, int64_t id) -> RegResult {
        store::Statement select(db,
                                "SELECT name, type, data FROM reg_values WHERE key = ?"
                                " ORDER BY name LIMIT 1 OFFSET ?");
        if (select.Bind(1, id).Bind(2, index).Next() != store::Statement::Step::Row) {
            return kErrorNoMoreItems;
        }
        if (name) *name = select.ColumnText(0);
        if (type) *type = static_cast<uint32_t>(select.ColumnInt(1));
        if (data) *data = select.ColumnBlob(2);
        return kErrorSuccess;
    });
}

RegResult RegDeleteKey(HKEY parent, std::string_view subKey) {
    std::vector<std::string_view> parts;
    // OpenExisting splits the path again later, but it would accept "" or "\" as the parent
    // itself, so those must be caught here.
    if (!SplitKeyPath(subKey, &parts)) return kErrorInvalidParameter;
    if (parts.empty()) return kErrorInvalidParameter;  // a key never deletes itself or a root
    return WriteKey(parent, subKey, [](store::Database& db, int64_t id) -> RegResult {
        // Collects the key's id and then, round by round, the ids of all keys below it.
        constexpr const char* kTree =
            "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL"
            " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
        // Values must go before keys, because the tree is found through the keys' rows. For keys
        // 10 > 11 > 12, deleting the keys first would leave the second statement with 10 alone,
        // and the values of 11 and 12 would stay behind.
        store::Statement values(
            db, (std::string(kTree) + "DELETE FROM reg_values WHERE key IN (SELECT id FROM tree)")
                    .c_str());
        store::Statement keys(
            db,
            (std::string(kTree) + "DELETE FROM keys WHERE id IN (SELECT id FROM tree)").c_str());
        return values.Bind(1, id).Run() && keys.Bind(1, id).Run() ? kErrorSuccess
                                                                  : store::LastFailure();
    });
}

RegResult RegReadString(HKEY key, std::string_view name, std::string* value) {
    if (value == nullptr) return kErrorInvalidParameter;
    uint32_t type = 0;
    // Room for 256 UTF-16 units, so a string of up to 255 with its terminator is read in one call.
    std::vector<uint8_t> bytes(512);
    auto size = static_cast<uint32_t>(bytes.size());
    RegResult result = RegQueryValue(key, name, &type, bytes.data(), &size);
    while (result == kErrorMoreData) {  // grew between the calls: ask again
        bytes.resize(size);
        result = RegQueryValue(key, name, &type, bytes.data(), &size);
    }
    if (result != kErrorSuccess) return result;
    if (type != REG_SZ && type != kRegExpandSz) return kErrorInvalidParameter;
    // `size` is now the value's own length, so the unused rest of the buffer is not decoded. Only
    // one terminator is dropped below; a second one would remain in the text.
    std::u16string text = DecodeUtf16Le(bytes.data(), size);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    *value = Utf16ToUtf8(text);
    return kErrorSuccess;
}

RegResult RegWriteString(HKEY key, std::string_view name, std::string_view value,
                         bool withTerminator) {
    std::vector<uint8_t> bytes;
    AppendUtf16Le(Utf8ToUtf16(value), &bytes);
    // The length is given because a view built from the bare literal would stop at the NUL and be
    // empty. "ab" becomes 61 00 62 00 00 00, or the first four bytes without a terminator.
    if (withTerminator) AppendUtf16Le(std::u16string_view(u"\0", 1), &bytes);
    return RegSetValue(key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

RegValueData RegStringValue(std::string_view name, std::string_view value, bool withTerminator) {
    RegValueData data{std::string(name), REG_SZ, {}};
    AppendUtf16Le(Utf8ToUtf16(value), &data.data);
    if (withTerminator) AppendUtf16Le(std::u16string_view(u"\0", 1), &data.data);
    return data;
}

RegResult RegReadDword(HKEY key, std::string_view name, uint32_t* value) {
    if (value == nullptr) return kErrorInvalidParameter;
    uint32_t type = 0;
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    RegResult result = RegQueryValue(key, name, &type, bytes, &size);
    // A value longer than four bytes is no DWORD, so a larger buffer would not help and the caller
    // gets the answer for a wrong type instead.
    if (result == kErrorMoreData) return kErrorInvalidParameter;
    if (result != kErrorSuccess) return result;
    // The type alone is not enough, since RegSetValue stores any size under REG_DWORD; a shorter
    // value would leave some of `bytes` at zero and read as a wrong number.
    if (type != REG_DWORD || size != 4) return kErrorInvalidParameter;
    *value =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return kErrorSuccess;
}

RegResult RegWriteDword(HKEY key, std::string_view name, uint32_t value) {
    // Written byte by byte, lowest first, so the stored form does not depend on the host:
    // 0xA1B2C3D4 becomes D4 C3 B2 A1, and RegReadDword puts it together the same way.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return RegSetValue(key, name, REG_DWORD, bytes, sizeof bytes);
}

// Replaces the count rather than adding to it, so 0 cancels faults not yet used. Creating or
// deleting keys and deleting values do not use any up.
void SetRegistryWriteFaults(uint32_t count) {
    gWriteFaults.store(count);
}

}  // namespace handset
