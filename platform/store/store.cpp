// The handset's store service: connections, statements and transactions.
#include "platform/store/store.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "platform/kernel/device.h"
#include "platform/kernel/types.h"
#include "platform/store/store_internal.h"

namespace handset::store {

namespace {

thread_local uint32_t tLastFailure = kErrorAccessDenied;

void NoteFailure(sqlite3* db, int result) {
    int err = db ? sqlite3_system_errno(db) : 0;
    // A missing file is what SQLite meets while it probes for journals; it tells nothing.
    if (err != 0 && err != ENOENT) {
        uint32_t saved = GetLastError();
        SetLastErrorFromErrno(err);
        tLastFailure = GetLastError();
        SetLastError(saved);
        return;
    }
    switch (result & 0xFF) {
        case SQLITE_FULL:
            tLastFailure = kErrorDiskFull;
            break;
        case SQLITE_READONLY:
            tLastFailure = kErrorWriteProtect;
            break;
        case SQLITE_IOERR:
            tLastFailure = kErrorWriteFault;
            break;
        case SQLITE_NOMEM:
            tLastFailure = kErrorNotEnoughMemory;
            break;
        default:
            tLastFailure = kErrorAccessDenied;
            break;
    }
}

}  // namespace

uint32_t LastFailure() {
    return tLastFailure;
}

namespace {

// Long enough that a burst of writers from several processes queues instead of failing.
constexpr int kBusyTimeoutMs = 30'000;
constexpr int kOpenAttempts = 50;
// About 800 kB of log: rebuilding its index costs a cold open well under a millisecond.
constexpr int kCheckpointPages = 200;

struct Slot {
    std::recursive_mutex mutex;
    std::unique_ptr<Database> db;
    pid_t pid = 0;
};

Slot& SlotFor(std::string_view fileName) {
    static std::mutex tableMutex;
    static std::map<std::string, std::unique_ptr<Slot>, std::less<>> table;
    std::lock_guard<std::mutex> guard(tableMutex);
    auto found = table.find(fileName);
    if (found == table.end()) {
        found = table.emplace(std::string(fileName), std::make_unique<Slot>()).first;
    }
    return *found->second;
}

// A connection opened by the parent must not be used, nor closed, by a forked child: closing
// it would drop the parent's file locks. The child abandons it and opens its own.
// A handset made anew where the old one was is another state folder, too.
void DropStaleConnection(Slot& slot, const std::string& hostPath) {
    if (!slot.db) return;
    if (slot.pid != getpid()) {
        (void)slot.db.release();
    } else if (slot.db->path() != hostPath || slot.db->folder() != HoldStateFolder()) {
        slot.db.reset();
    }
}

// The schema's stamp in the file's user version: a hash of its text, never 0 (a new file's).
int64_t SchemaVersion(const char* schema) {
    uint32_t hash = 2166136261u;
    for (const char* c = schema; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    }
    hash &= 0x7FFFFFFF;
    return hash == 0 ? 1 : hash;
}

// The log and its index outlive every connection: no process checkpoints them when it
// closes (the checkpoint's two syncs would come with every short-lived program) nor deletes
// them (the next open would re-create and sync them). The commit that takes the log past
// kCheckpointPages checkpoints it. The bound is small because the first process to open the
// store after all others closed it reads the whole log to rebuild its index.
void KeepLogBetweenProcesses(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_wal_autocheckpoint(db, kCheckpointPages);
}

}  // namespace

// --- Statement ---

Statement::Statement(Database& db, const char* sql) {
    if (db.raw() == nullptr ||
        sqlite3_prepare_v2(db.raw(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
    if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK) {
        bindFailed_ = true;
    }
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    // A zero-length blob still binds as a blob, not as NULL.
    static const uint8_t kEmpty = 0;
    if (stmt_ && sqlite3_bind_blob(stmt_, index, size ? data : &kEmpty, static_cast<int>(size),
                                   SQLITE_TRANSIENT) != SQLITE_OK) {
        bindFailed_ = true;
    }
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bindFailed_ = true;
    return *this;
}

Statement::Step Statement::Next() {
    if (!stmt_ || bindFailed_) return Step::Error;
    int result = sqlite3_step(stmt_);
    switch (result) {
        case SQLITE_ROW:
            return Step::Row;
        case SQLITE_DONE:
            return Step::Done;
        default:
            NoteFailure(sqlite3_db_handle(stmt_), result);
            return Step::Error;
    }
}

bool Statement::Run() {
    Step step;
    while ((step = Next()) == Step::Row) {
    }
    return step == Step::Done;
}

int64_t Statement::ColumnInt(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::ColumnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::vector<uint8_t> Statement::ColumnBlob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return std::vector<uint8_t>(data, data + size);
}

bool Statement::ColumnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// --- Database ---

Database::~Database() {
    sqlite3_close_v2(db_);
}

bool Database::Open(std::string_view stateFileName, const char* schema) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    folder_ = HoldStateFolder();
    if (!folder_) {
        // No handset is access denied, as the phone says; a state folder refused says why.
        const uint32_t error = GetLastError();
        tLastFailure =
            error == kErrorLinkRefused || error == kErrorNotPlainFile ? error : kErrorAccessDenied;
        return false;
    }
    // SQLite derives its log's and index's names from this one: through the descriptor, each
    // is looked up in the held folder by its own name only (and never through a link).
    const std::string byDescriptor = folder_->ByDescriptor() + "/" + std::string(stateFileName);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    ClearRefusal();
    int opened = sqlite3_open_v2(byDescriptor.c_str(), &db_, flags, FileLayerName());
    if (opened != SQLITE_OK) {
        NoteFailure(db_, opened);
        if (LastRefusal() != kErrorSuccess) tLastFailure = LastRefusal();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        folder_.reset();
        return false;
    }
    path_ = StateFileHostPath(stateFileName);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    KeepLogBetweenProcesses(db_);
    const int64_t version = SchemaVersion(schema);
    // Without a sync at each commit; a commit that must survive a power cut asks for one.
    bool ready =
        Execute("PRAGMA synchronous=NORMAL") && (IsSetUp(version) || SetUp(schema, version));
    if (!ready) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    return ready;
}

bool Database::IsSetUp(int64_t version) {
    Statement stamp(*this, "PRAGMA user_version");
    if (stamp.Next() != Statement::Step::Row || stamp.ColumnInt(0) != version) return false;
    // Write-ahead logging, once on, is a property of the file.
    Statement mode(*this, "PRAGMA journal_mode");
    return mode.Next() == Statement::Step::Row && mode.ColumnText(0) == "wal";
}

bool Database::SetUp(const char* schema, int64_t version) {
    // Switching to WAL needs a moment of exclusive access; another process opening the same
    // new file can hold it off briefly even past the busy handler.
    bool walOn = false;
    for (int attempt = 0; attempt < kOpenAttempts && !walOn; ++attempt) {
        walOn = Execute("PRAGMA journal_mode=WAL");
        if (!walOn) usleep(20'000);
    }
    if (!walOn) return false;
    WriteTransaction transaction(*this);
    if (!transaction.ok()) return false;
    bool stamped = false;
    {
        // Another process may have set the file up while this one waited for the lock.
        Statement stamp(*this, "PRAGMA user_version");
        stamped = stamp.Next() == Statement::Step::Row && stamp.ColumnInt(0) == version;
    }
    if (!stamped) {
        const std::string stamp = "PRAGMA user_version=" + std::to_string(version);
        if (!Execute(schema) || !Execute(stamp.c_str())) return false;
    }
    return transaction.Commit();
}

bool Database::Execute(const char* sql) {
    if (db_ == nullptr) return false;
    int result = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return true;
    NoteFailure(db_, result);
    return false;
}

int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

int64_t Database::TotalChanges() const {
    return sqlite3_total_changes64(db_);
}

bool Database::SyncCommitted() {
    if (db_ == nullptr) return false;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
        return false;
    }
    // No log open: this connection has neither read nor written anything to put on the disk.
    if (log == nullptr || log->pMethods == nullptr) return true;
    const int result = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (result != SQLITE_OK) NoteFailure(db_, result);
    return result == SQLITE_OK;
}

// --- Transactions ---

WriteTransaction::WriteTransaction(Database& db, Durability durability)
    : db_(db), durability_(durability) {
    // In WAL mode a FULL commit syncs the log, and with it every commit before it.
    if (durability_ == Durability::PowerCut && !db_.Execute("PRAGMA synchronous=FULL")) return;
    begun_ = db_.Execute("BEGIN IMMEDIATE");
    if (!begun_) EndDurableCommit();
}

WriteTransaction::~WriteTransaction() {
    if (begun_ && !done_) {
        // A rollback SQLite refuses leaves nothing written: the transaction ends with the
        // connection at the latest.
        (void)db_.Execute("ROLLBACK");
        EndDurableCommit();
    }
}

bool WriteTransaction::Commit() {
    if (!begun_ || done_) return false;
    done_ = true;
    const bool committed = db_.Execute("COMMIT");
    // The clean-up after a failed commit fails too (a full disk, no transaction left): the
    // commit's own cause is the one to report.
    const uint32_t cause = tLastFailure;
    if (!committed) (void)db_.Execute("ROLLBACK");
    EndDurableCommit();
    if (!committed) tLastFailure = cause;
    return committed;
}

void WriteTransaction::EndDurableCommit() {
    // Left at FULL, later commits only wait for the disk more than they need to.
    if (durability_ == Durability::PowerCut) (void)db_.Execute("PRAGMA synchronous=NORMAL");
}

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
    begun_ = db_.Execute("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    // Ending a read loses nothing, whatever SQLite answers.
    if (begun_) (void)db_.Execute("COMMIT");
}

// --- Session ---

Session::Session(std::string_view fileName, const char* schema) {
    Slot& slot = SlotFor(fileName);
    lock_ = std::unique_lock<std::recursive_mutex>(slot.mutex);
    std::string folder;
    if (!StateFolder(&folder)) return;
    const std::string hostPath = folder + "/" + std::string(fileName);
    DropStaleConnection(slot, hostPath);
    if (!slot.db) {
        auto db = std::make_unique<Database>();
        if (!db->Open(fileName, schema)) {
            // WAL needs its shared-memory file even to read: on a read-only handset the open
            // fails with whatever SQLite met first, so name the cause itself.
            struct statvfs fs {};
            if (statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
                tLastFailure = kErrorWriteProtect;
            }
            return;
        }
        slot.db = std::move(db);
        slot.pid = getpid();
    }
    db_ = slot.db.get();
}

}  // namespace handset::store
