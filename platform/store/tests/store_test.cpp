#include "platform/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_handset.h"

namespace handset::store {
namespace {

constexpr const char* kFile = "test.db";
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, name TEXT NOT NULL);";

// Runs `body` in a process of its own (a connection never crosses a fork, so the child opens
// the store afresh, as another program would) that ends as a program does, closing its
// connections on the way out; 0 when body returned true.
int InChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) std::exit(body() ? 0 : 1);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool AddItem(const std::string& name, Durability durability = Durability::Lazy) {
    Session session(kFile, kSchema);
    if (session.db() == nullptr) return false;
    WriteTransaction transaction(*session.db(), durability);
    return transaction.ok() &&
           Statement(*session.db(), "INSERT INTO items(name) VALUES (?)").BindText(1, name).Run() &&
           transaction.Commit();
}

int64_t CountOf(const char* sql) {
    Session session(kFile, kSchema);
    if (session.db() == nullptr) return -1;
    Statement count(*session.db(), sql);
    return count.Next() == Statement::Step::Row ? count.ColumnInt(0) : -1;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// When the file's data last changed, in nanoseconds.
int64_t ChangedAt(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InChild([] { return AddItem("first"); }), 0);
    }
    testing::TempHandset handset_;
};

TEST_F(StoreTest, AProcessFindingTheStoreSetUpSyncsNothingUnasked) {
    const ino_t log = InodeOf(handset_.state("test.db-wal"));
    ASSERT_NE(log, 0u) << "the log outlives the process that made it";
    ASSERT_NE(InodeOf(handset_.state("test.db-shm")), 0u);
    const int64_t fileChanged = ChangedAt(handset_.state("test.db"));
    EXPECT_EQ(InChild([] {
                  const bool read = CountOf("SELECT COUNT(*) FROM items") == 1;
                  const bool wrote = AddItem("second");
                  return read && wrote && SyncCount() == 0;
              }),
              0);
    // Neither file was deleted and made again by the second process.
    EXPECT_EQ(InodeOf(handset_.state("test.db-wal")), log);
    // Nor did its exit checkpoint the log into the file (which syncs both).
    EXPECT_EQ(ChangedAt(handset_.state("test.db")), fileChanged);
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM items"), 2);
}

// Another process holds the write lock throughout: an open that took a write transaction would
// wait for it (and fail after the busy time-out) instead of reading at once.
TEST_F(StoreTest, OpeningASetUpStoreTakesNoWriteLock) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(handset_.state(kFile).c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(InChild([] { return CountOf("SELECT COUNT(*) FROM items") == 1; }), 0);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST_F(StoreTest, EachDurableCommitSyncsTheLogOnce) {
    EXPECT_EQ(InChild([] {
                  if (!AddItem("lazy") || SyncCount() != 0) return false;
                  if (!AddItem("durable", Durability::PowerCut) || SyncCount() != 1) return false;
                  // Later commits are lazy again.
                  if (!AddItem("lazy again") || SyncCount() != 1) return false;
                  Session session(kFile, kSchema);
                  return session.db() && session.db()->SyncCommitted() && SyncCount() == 2;
              }),
              0);
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM items"), 4);
}

// The log is checkpointed as it grows, so a cold open never reads more than a bounded log.
TEST_F(StoreTest, TheLogStaysBoundedAcrossManyProcesses) {
    for (int process = 0; process < 10; ++process) {
        ASSERT_EQ(InChild([] {
                      for (int i = 0; i < 100; ++i) {
                          if (!AddItem(std::string(3000, 'x'))) return false;
                      }
                      return true;
                  }),
                  0);
    }
    struct stat log {};
    ASSERT_EQ(stat(handset_.state("test.db-wal").c_str(), &log), 0);
    EXPECT_LT(log.st_size, 2 * 1024 * 1024) << "1,000 pages were written";
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM items"), 1001);
}

TEST_F(StoreTest, AChangedSchemaIsSetUpOnTheNextOpen) {
    static const std::string kGrown =
        std::string(kSchema) + "CREATE TABLE IF NOT EXISTS extras(id INTEGER PRIMARY KEY);";
    EXPECT_EQ(InChild([] {
                  Session session(kFile, kGrown.c_str());
                  return session.db() &&
                         Statement(*session.db(), "INSERT INTO extras(id) VALUES (1)").Run();
              }),
              0);
}

TEST(StoreSetUpTest, ProcessesOpeningANewFileAtOnceAllGetIt) {
    testing::TempHandset handset;
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(AddItem("item " + std::to_string(i)) ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM items"), kProcesses);
    Session session(kFile, kSchema);
    ASSERT_NE(session.db(), nullptr);
    Statement mode(*session.db(), "PRAGMA journal_mode");
    ASSERT_EQ(mode.Next(), Statement::Step::Row);
    EXPECT_EQ(mode.ColumnText(0), "wal");
}

}  // namespace
}  // namespace handset::store
