/*
 * Checks a named mutex between handles, threads and forked processes that share one temporary
 * handset. A Child runs its body, sends one line up a pipe and then stays alive, keeping its
 * static mutex open, until the parent closes the other pipe or kills it. Tests therefore read the
 * report before relying on what the child holds. For the handover between threads, the state of
 * the waiting thread is read from /proc, so the release happens once the waiter is known to sleep
 * and not after a guessed delay.
 */
#include "platform/kernel/mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "testing/eventually.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

// Bounds waits that are expected to succeed, so that a hang becomes a failure after 30 seconds.
constexpr uint32_t kLongMs = 30'000;

// A forked process that runs `body`, reports its result text to the parent, then lives until
// the parent lets it go (Finish) or kills it.
class Child {
  public:
    // One pipe carries the report up, the other only signals the end by being closed. If a pipe or
    // the fork fails, no child exists and Report returns an empty text, which matches none of the
    // expected answers.
    explicit Child(const std::function<std::string()>& body) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            // The newline ends the report for the reader, so the body's own text must not contain
            // one.
            std::string report = body() + "\n";
            if (write(up[1], report.data(), report.size()) < 0) _exit(3);
            char byte;
            // No byte is ever sent; the read returns 0 once every copy of the write end is closed.
            // Until then the process, and with it any static mutex, stays alive.
            while (read(down[0], &byte, 1) > 0) {
            }
            // Leaves without unwinding or running exit handlers, so the fixture copied from the
            // parent is not destroyed a second time here.
            _exit(0);
        }
        // The parent has to drop its copy of the write end, or Report would block forever on a
        // child that died without reporting.
        close(up[1]);
        close(down[0]);
        fromChild_ = up[0];
        toChild_ = down[1];
    }
    ~Child() {
        // Killing first matters when several children exist: a later child inherits the write ends
        // of earlier ones, so closing the parent's copy alone might not end them and the wait
        // would hang.
        Kill();
        if (fromChild_ >= 0) close(fromChild_);
    }
    // The child's report (blocks until it comes).
    std::string Report() {
        std::string text;
        char c;
        while (read(fromChild_, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }
    void Finish() {
        if (toChild_ >= 0) close(toChild_);
        // Reset so that a second call, as from the destructor after an explicit Kill, does not
        // close a descriptor number that may since belong to something else.
        toChild_ = -1;
        Reap();
    }
    void Kill() {
        // The guard is essential: kill with -1 would signal every process this user may signal.
        // Reap sets pid_ back to -1, which makes a repeated Kill harmless.
        if (pid_ > 0) kill(pid_, SIGKILL);
        Finish();
    }

  private:
    void Reap() {
        // Once this returns the child's descriptors are closed, so a test may check right after
        // Kill that its mutex is gone.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
};

std::string HoldMutex(const std::string& name, bool owned) {
    // A plain local would close on return, before the report is even written. Each forked process
    // has its own copy, so one process can hold one name this way.
    static NamedMutex mutex;  // stays open until the child ends
    bool existed = false;
    if (!mutex.Create(name, owned, &existed)) return "failed";
    return existed ? "existed" : "new";
}

class NamedMutexTest : public ::testing::Test {
  protected:
    // Set up before any test body forks, so the children work in the same handset as the parent.
    testing::TempHandset handset_;
};

TEST_F(NamedMutexTest, ExistenceFollowsTheHandlesOfOtherProcessesAndDiesWithThem) {
    NamedMutex mine;
    // Starts as the opposite of the expected value, so the check also proves that Create wrote it.
    bool existed = true;
    ASSERT_TRUE(mine.Create("_BELLTIDE_UTIL_MUTEX_", false, &existed));
    EXPECT_FALSE(existed);

    Child other([] { return HoldMutex("_BELLTIDE_UTIL_MUTEX_", false); });
    EXPECT_EQ(other.Report(), "existed");
    mine.Close();

    NamedMutex second;
    ASSERT_TRUE(second.Create("_BELLTIDE_UTIL_MUTEX_", false, &existed));
    EXPECT_TRUE(existed);  // the child's handle alone keeps it in existence
    second.Close();

    other.Kill();  // SIGKILL: no chance to close anything
    ASSERT_TRUE(second.Create("_BELLTIDE_UTIL_MUTEX_", false, &existed));
    EXPECT_FALSE(existed);
}

TEST_F(NamedMutexTest, OwnershipOfAKilledHolderIsFreeAtOnce) {
    Child holder([] { return HoldMutex("arming", true); });
    ASSERT_EQ(holder.Report(), "new");
    NamedMutex mine;
    bool existed = false;
    ASSERT_TRUE(mine.Create("arming", true, &existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(mine.Wait(50));  // initial ownership is not granted to an existing mutex
    holder.Kill();
    EXPECT_TRUE(mine.Wait(kLongMs));
    EXPECT_TRUE(mine.Release());
}

TEST_F(NamedMutexTest, HandlesInOneProcessExcludeEachOther) {
    NamedMutex first, second;
    bool existed = false;
    ASSERT_TRUE(first.Create("lock", false, &existed));
    ASSERT_TRUE(second.Create("lock", true, &existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(second.Release());  // not granted, so nothing to release

    ASSERT_TRUE(first.Wait(0));
    // Ownership is not counted: two successful waits are undone by a single Release, which is why
    // the second Release below fails and the other handle can take the mutex.
    EXPECT_TRUE(first.Wait(0));  // the owner's own wait succeeds
    EXPECT_FALSE(second.Wait(20));
    ASSERT_TRUE(first.Release());
    EXPECT_FALSE(first.Release());
    EXPECT_TRUE(second.Wait(0));
    EXPECT_FALSE(first.Wait(0));
    second.Close();  // closing an owned handle frees the ownership
    EXPECT_TRUE(first.Wait(0));
}

TEST_F(NamedMutexTest, AnyNameIsItsOwnMutexAndStaysInsideTheLocksFolder) {
    const std::string longName(1000, 'x');
    // Several neighbours would collide under a careless mapping to file names: case folding joins
    // "plain" and "Plain", escaping the slash but not the percent sign joins "a/b" and "a%2Fb",
    // stopping at a zero byte joins the two "nul" names, and cutting to a fixed length joins the
    // two long ones.
    const std::vector<std::string> names = {"",
                                            "plain",
                                            "Plain",
                                            "a/b",
                                            "a%2Fb",
                                            "../../escape",
                                            "\\Program Files\\Belltide\\storage.dat",
                                            ".",
                                            "..",
                                            std::string("nul\0inside", 10),
                                            "nul",
                                            longName,
                                            longName + "y",
                                            "\xC3\xA4\xE2\x82\xAC"};
    // Keeps every mutex open to the end. A closed one would stop existing, and a later name mapped
    // to the same file would then wrongly look new.
    std::vector<std::unique_ptr<NamedMutex>> handles;
    for (const std::string& name : names) {
        auto mutex = std::make_unique<NamedMutex>();
        bool existed = true;
        ASSERT_TRUE(mutex->Create(name, true, &existed)) << name;
        EXPECT_FALSE(existed) << "collides with an earlier name: " << name;
        handles.push_back(std::move(mutex));
    }
    namespace fs = std::filesystem;
    // Walks the whole root, not just the locks folder: "../../escape" taken literally from
    // .handset/locks would land directly in the root and be found here.
    for (const auto& entry : fs::recursive_directory_iterator(handset_.root())) {
        if (entry.is_directory()) continue;
        EXPECT_EQ(entry.path().parent_path(), fs::path(handset_.Host(".handset/locks")))
            << entry.path();
        // 255 bytes is the usual Linux limit for one file name, so the names of 1000 characters
        // must be shortened and still differ.
        EXPECT_LE(entry.path().filename().string().size(), 255u);
    }
}

TEST_F(NamedMutexTest, ProcessesCreatingAtOnceSeeExactlyOneCreator) {
    constexpr int kProcesses = 8;
    // A starting gate: the children block reading it until the last write end closes, so their
    // Create calls fall close together.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<Child>([&] {
            // Every child inherits a write end and must close it, or its own copy would keep the
            // read below from ever ending.
            close(start[1]);
            char byte;
            while (read(start[0], &byte, 1) > 0) {
            }
            // The mutex stays open after the report, so a child that arrives late still finds it.
            // Were it closed at once, a second child could truthfully report "new".
            return HoldMutex("race", false);
        }));
    }
    close(start[0]);
    close(start[1]);  // all children go
    int creators = 0;
    for (auto& child : children) {
        std::string report = child->Report();
        EXPECT_NE(report, "failed");
        if (report == "new") ++creators;
    }
    EXPECT_EQ(creators, 1);
}

TEST_F(NamedMutexTest, OwnershipSerialisesProcesses) {
    constexpr int kProcesses = 4, kRounds = 100;
    // A shared number that each process reads, raises and writes back. Without exclusion two could
    // both read 7 and both write 8, and the total would fall short of 4 * 100 = 400.
    const std::string counter = handset_.Host("counter");
    std::FILE* file = std::fopen(counter.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "0");
    std::fclose(file);
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<Child>([&] {
            NamedMutex mutex;
            if (!mutex.Create("counter", false, nullptr)) return std::string("failed");
            for (int round = 0; round < kRounds; ++round) {
                if (!mutex.Wait(kLongMs)) return std::string("timeout");
                int value = 0;
                std::FILE* f = std::fopen(counter.c_str(), "r+");
                if (f == nullptr || std::fscanf(f, "%d", &value) != 1) return std::string("io");
                // Goes back to the start, which C also requires when an update stream turns from
                // reading to writing. The number only grows, so the new text covers the old one
                // completely.
                std::rewind(f);
                std::fprintf(f, "%d", value + 1);
                // Closing flushes the new value and has to come before Release, or the next owner
                // could read the old one.
                std::fclose(f);
                mutex.Release();
            }
            return std::string("done");
        }));
    }
    for (auto& child : children) EXPECT_EQ(child->Report(), "done");
    file = std::fopen(counter.c_str(), "r");
    ASSERT_NE(file, nullptr);
    int total = 0;
    EXPECT_EQ(std::fscanf(file, "%d", &total), 1);
    std::fclose(file);
    EXPECT_EQ(total, kProcesses * kRounds);
}

// The system call a thread of this process is in, as "number arg0 arg1" (empty when running).
std::string SystemCallOf(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number, first, second;
    file >> number >> first >> second;
    return number + " " + first + " " + second;
}

// True once the thread is asleep in a blocking exclusive flock (not a try, not a nap).
bool WaitUntilAsleepInLock(pid_t thread) {
    char expected[32];
    // The trailing space ends the number, so that 73 would not also match 730.
    std::snprintf(expected, sizeof expected, "%d ", int(SYS_flock));
    return testing::Eventually(
        [&] {
            std::string call = SystemCallOf(thread);
            // The second argument of flock is the operation: 0x2 is a blocking exclusive lock,
            // while a non-blocking try would show 0x6.
            return call.rfind(expected, 0) == 0 && call.substr(call.rfind(' ') + 1) == "0x2";
        },
        std::chrono::seconds(10), std::chrono::milliseconds(1));
}

// A contended wait, bounded or not, sleeps in the lock itself and is woken by the release.
TEST_F(NamedMutexTest, AWaiterSleepsInTheLockAndTakesItWhenReleased) {
    if (!std::ifstream("/proc/self/task/" + std::to_string(gettid()) + "/syscall"))
        GTEST_SKIP() << "this kernel does not show a thread's system call";
    for (uint32_t bound : {Event::kInfinite, kLongMs}) {
        NamedMutex holder, waiter;
        ASSERT_TRUE(holder.Create("handover", true, nullptr));
        ASSERT_TRUE(waiter.Create("handover", false, nullptr));
        std::atomic<pid_t> waiterThread{0};
        // Stays -1 while the wait is pending, which tells "still waiting" apart from a failed
        // wait, 0.
        std::atomic<int> taken{-1};
        std::thread thread([&] {
            // The kernel's thread number is needed for the /proc path and can only be asked for
            // inside the thread, so it is published here and the test spins until it is nonzero.
            waiterThread = static_cast<pid_t>(syscall(SYS_gettid));
            taken = waiter.Wait(bound) ? 1 : 0;
        });
        while (waiterThread == 0) std::this_thread::yield();
        EXPECT_TRUE(WaitUntilAsleepInLock(waiterThread)) << bound;
        EXPECT_EQ(taken, -1);
        ASSERT_TRUE(holder.Release());
        thread.join();
        EXPECT_EQ(taken, 1) << bound;
        EXPECT_FALSE(holder.Wait(0));  // the waiter owns it now
        EXPECT_TRUE(waiter.Release());
    }
}

// Against a holder that never lets go, each bound ends the wait with a time-out, not before
// the bound, and the handle stays usable.
TEST_F(NamedMutexTest, ABoundedWaitEndsWithATimeOutAtItsBound) {
    Child holder([] { return HoldMutex("held", true); });
    ASSERT_EQ(holder.Report(), "new");
    NamedMutex mine;
    ASSERT_TRUE(mine.Create("held", false, nullptr));
    // 0 is a pure try, and 1200 covers a bound longer than a second. The clock starts before the
    // call, so the measured time cannot come out shorter than the wait itself.
    for (uint32_t bound : {0u, 1u, 7u, 40u, 1200u}) {
        auto start = std::chrono::steady_clock::now();
        SetLastError(kErrorSuccess);
        EXPECT_FALSE(mine.Wait(bound)) << bound;
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(GetLastError(), kErrorTimeout) << bound;
        EXPECT_GE(waited, std::chrono::milliseconds(bound)) << bound;
        EXPECT_FALSE(mine.Release()) << bound;  // nothing was granted
    }
    holder.Kill();
    EXPECT_TRUE(mine.Wait(kLongMs));
    EXPECT_TRUE(mine.Release());
}

// The wake signal is the wait's own: it reaches no other thread, and a thread that keeps it
// blocked still has its wait end at the bound.
TEST_F(NamedMutexTest, ATimedWaitWorksWhereTheThreadBlocksSignals) {
    NamedMutex holder, waiter;
    ASSERT_TRUE(holder.Create("blocked", true, nullptr));
    ASSERT_TRUE(waiter.Create("blocked", false, nullptr));
    bool result = true;
    uint32_t error = 0;
    std::thread thread([&] {
        sigset_t all;
        sigfillset(&all);
        // Changes the mask of this thread only; the rest of the test program keeps receiving
        // signals.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        result = waiter.Wait(30);
        // Read in the waiting thread directly after the wait. The join then orders both writes
        // before the checks, so plain variables are enough.
        error = GetLastError();
    });
    thread.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, kErrorTimeout);
}

// Uses no fixture, so no handset is set up, and drops any root left in the environment. A failed
// Create leaves the handle closed, and waiting on it fails instead of blocking.
TEST(NamedMutexNoHandsetTest, CreateFailsWithoutAHandset) {
    unsetenv("HANDSET_ROOT");
    NamedMutex mutex;
    EXPECT_FALSE(mutex.Create("x", false, nullptr));
    EXPECT_FALSE(mutex.IsOpen());
    EXPECT_FALSE(mutex.Wait(0));
}

}  // namespace
}  // namespace handset
