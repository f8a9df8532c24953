// The handset's store service: one SQLite database of the handset's state folder, as the
// registry and the notification store keep theirs.
//
// Each process keeps one connection per database file, opened on first use and reopened when
// the handset root changes or after a fork (a connection must never cross a fork). Every
// statement binds its inputs; no caller text is ever spliced into SQL. Writers take the
// database's write lock at the start of their transaction (BEGIN IMMEDIATE), so concurrent
// processes queue on the busy time-out instead of failing on a lock upgrade.
//
// Opening a database that is already set up reads and writes nothing but the schema's version:
// the write-ahead log and its index stay in place between processes (no process checkpoints or
// deletes them on close), so no open re-creates and syncs them. Commits are atomic but reach
// the disk lazily; a commit that must survive a power cut says so (Durability::PowerCut or
// SyncCommitted).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/state_files.h"

struct sqlite3;
struct sqlite3_stmt;

namespace handset::store {

using handset::StateFolderHold;

class Database;

// The platform's code for this thread's last failed open or statement (the file system's own
// error when SQLite saw one: read-only, full, too large, too many open files), access denied
// when nothing more is known.
uint32_t LastFailure();

// How many times this process asked the file system to put a store file on the disk (each
// fsync/fdatasync of a database, its log or their folder counts once).
uint64_t SyncCount();

// A prepared statement; binds are 1-based as in SQLite.
class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, int64_t value);
    Statement& BindText(int index, std::string_view text);
    Statement& BindBlob(int index, const void* data, size_t size);
    Statement& BindNull(int index);

    // One step: Row (a row is ready), Done (finished), Error.
    enum class Step { Row, Done, Error };
    Step Next();
    // Runs to the end; true when it finished without error.
    [[nodiscard]] bool Run();

    int64_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;
    std::vector<uint8_t> ColumnBlob(int column) const;
    [[nodiscard]] bool ColumnIsNull(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool bindFailed_ = false;
};

// One open database file. All use of a Database happens under Lock() so one process's
// threads take turns on the connection.
class Database {
  public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file of the handset's state folder. A file not yet set
    // up for `schema` (idempotent statements) is switched to write-ahead logging and gets the
    // schema in one write transaction; a file set up for it is only read. The file, its log
    // and its index are reached through the held descriptor of the state folder, no link
    // followed: a link, FIFO or folder at the file's name is refused (LastFailure names it).
    [[nodiscard]] bool Open(std::string_view stateFileName, const char* schema);
    [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }  // host path, for what it names
    const std::shared_ptr<const StateFolderHold>& folder() const { return folder_; }

    [[nodiscard]] bool Execute(const char* sql);  // statements without parameters only
    int64_t LastInsertId() const;
    int Changes() const;
    int64_t TotalChanges() const;  // rows this connection changed since it was opened
    // Puts every commit this connection can see on the disk, so it survives a power cut.
    [[nodiscard]] bool SyncCommitted();
    sqlite3* raw() const { return db_; }

  private:
    [[nodiscard]] bool IsSetUp(int64_t version);
    [[nodiscard]] bool SetUp(const char* schema, int64_t version);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::shared_ptr<const StateFolderHold> folder_;  // the number in the name SQLite was given
};

enum class Durability {
    Lazy,      // on the disk by the next checkpoint; a power cut may lose it, never tear it
    PowerCut,  // on the disk before Commit returns
};

// A write transaction: BEGIN IMMEDIATE on construction, ROLLBACK unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(Database& db, Durability durability = Durability::Lazy);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    [[nodiscard]] bool ok() const { return begun_; }
    [[nodiscard]] bool Commit();

  private:
    void EndDurableCommit();

    Database& db_;
    Durability durability_;
    bool begun_ = false;
    bool done_ = false;
};

// A read transaction: one consistent snapshot for several statements.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    [[nodiscard]] bool ok() const { return begun_; }

  private:
    Database& db_;
    bool begun_ = false;
};

// The process's connection to one database file of the current handset's state folder
// (e.g. "registry.db"). Holds the process-wide lock for that database while alive; `db` is
// null when the handset cannot be found or the file cannot be opened.
class Session {
  public:
    Session(std::string_view fileName, const char* schema);
    ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Database* db() const { return db_; }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
    Database* db_ = nullptr;
};

}  // namespace handset::store
