#include "platform/kernel/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_handset.h"

namespace handset {
namespace {

// A child that takes the lock on a file of its own opening and keeps it until told to go.
class LockingChild {
  public:
    explicit LockingChild(const std::string& path) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
            const char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            char any;
            (void)!read(go[0], &any, 1);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char byte = 'n';
        locked_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~LockingChild() {
        if (go_ >= 0) close(go_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool locked_ = false;
};

// A script's lock: flock(1) locks the script's descriptor and ends, and the script holds the
// lock from then on.
TEST(LockHolder, ALockTakenByAnEndedHelperIsHeldByTheDescriptorsOwner) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/run.lock";
    // Started first, so it has no descriptor of the file: it holds nothing of it.
    LockingChild other(folder.path() + "/other.lock");
    ASSERT_TRUE(other.locked());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(HoldsExclusiveLock(getpid(), path));
    EXPECT_EQ(ExclusiveLockHolder(path), 0);

    const pid_t helper = fork();
    if (helper == 0) _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(HoldsExclusiveLock(getpid(), path));
    EXPECT_EQ(ExclusiveLockHolder(path), getpid());
    EXPECT_FALSE(HoldsExclusiveLock(getpid(), folder.path() + "/other.lock"));
    EXPECT_FALSE(HoldsExclusiveLock(other.pid(), path));
    EXPECT_TRUE(HoldsExclusiveLock(other.pid(), folder.path() + "/other.lock"));

    close(fd);
    EXPECT_FALSE(HoldsExclusiveLock(getpid(), path));
    EXPECT_EQ(ExclusiveLockHolder(path), 0);
}

TEST(LockHolder, ASharedLockIsNoExclusiveOne) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/shared.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    EXPECT_FALSE(HoldsExclusiveLock(getpid(), path));
    EXPECT_EQ(ExclusiveLockHolder(path), 0);
    close(fd);
}

// On a busy machine the system's list of locks is long and ever changing (every database
// connection keeps some): the holder is found every time all the same.
TEST(LockHolder, TheHolderIsFoundWhileManyOtherLocksComeAndGo) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/service.lock";
    LockingChild holder(path);
    ASSERT_TRUE(holder.locked());

    constexpr int kThreads = 4, kFilesEach = 60;
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < kThreads; ++t) {
        churn.emplace_back([&, t] {
            std::vector<int> fds;
            for (int i = 0; i < kFilesEach; ++i) {
                const std::string name =
                    folder.path() + "/churn" + std::to_string(t) + "_" + std::to_string(i);
                fds.push_back(open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
            }
            struct flock range {};
            range.l_whence = SEEK_SET;
            while (!stop.load()) {
                for (int fd : fds) {
                    range.l_type = F_WRLCK;
                    fcntl(fd, F_SETLK, &range);
                }
                for (int fd : fds) {
                    range.l_type = F_UNLCK;
                    fcntl(fd, F_SETLK, &range);
                }
            }
            for (int fd : fds) close(fd);
        });
    }
    int missed = 0;
    constexpr int kLooks = 300;
    for (int look = 0; look < kLooks; ++look) {
        missed += ExclusiveLockHolder(path) != holder.pid();
    }
    stop.store(true);
    for (std::thread& thread : churn) thread.join();
    EXPECT_EQ(missed, 0) << "of " << kLooks << " looks";
}

}  // namespace
}  // namespace handset
