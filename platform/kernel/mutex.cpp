// Named mutexes shared by every process of the handset, built on flock(2).
//
// Each name has three lock files in ".handset/locks/":
//   <base>.presence  every open handle holds a shared lock on its own descriptor, so an
//                    exclusive try succeeds only when no other handle exists anywhere;
//   <base>.owner     the owner holds an exclusive lock;
//   <base>.guard     held exclusively for the short create-or-open step, so the "no other
//                    handle" test and taking the shared presence lock happen as one.
// flock locks belong to the open file description, so two handles in one process exclude
// each other like two processes do, and the kernel drops every lock of a process that dies,
// SIGKILL included. The files themselves stay; removing a lock file races with its users.
// A waiter sleeps in the kernel's lock queue, so a release hands over without a poll.
#include "platform/kernel/mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/kernel/state_files.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"

namespace handset {
namespace {

// Longer names are shortened to a readable prefix plus two hashes of the whole name.
constexpr size_t kMaxEncodedName = 160;
// A holder that was just killed may still be releasing its ownership when its presence is
// already gone; the creator that finds no other handle waits this long for that to settle.
constexpr uint32_t kSettleMs = 2000;

bool IsPlainNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '$' || c == '+' || c == '=';
}

uint64_t Fnv1a(std::string_view text, uint64_t seed) {
    uint64_t hash = seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Any name becomes one safe file name: plain characters kept, every other byte as %XX, so
// "/", "." and NUL can never form a path.
std::string EncodeName(std::string_view name) {
    std::string encoded = "m-";
    for (unsigned char c : name) {
        if (IsPlainNameChar(c)) {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    if (encoded.size() <= kMaxEncodedName) return encoded;
    char hashes[40];
    std::snprintf(hashes, sizeof hashes, "~%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(name, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(Fnv1a(name, 0x84222325cbf29ce4ULL)));
    size_t keep = kMaxEncodedName - 33;
    // Never cut an escape in half, so the prefix stays readable.
    if (encoded[keep - 1] == '%')
        keep -= 1;
    else if (encoded[keep - 2] == '%')
        keep -= 2;
    encoded.resize(keep);
    return encoded + hashes;
}

// The locks' folder (made when missing, never through a link) and the name's base in it.
int OpenLockFolder(std::string_view name, std::string* base) {
    const int folder = OpenStateFolder("locks", /*create=*/true, 0777);
    if (folder >= 0) *base = EncodeName(name);
    return folder;
}

int OpenLockFile(int folder, const std::string& name) {
    return OpenStateFileAt(folder, "locks", name, O_RDWR | O_CREAT, 0666);
}

// flock, retried when a signal interrupts it. True when the lock was taken.
bool Flock(int fd, int operation) {
    for (;;) {
        if (flock(fd, operation) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// A wait with a bound sleeps in a blocking flock, and a per-thread timer signal ends the
// sleep at the bound. The signal's handler does nothing: it is there so that the signal
// interrupts flock (EINTR, no SA_RESTART) instead of ending the process.
int WakeSignal() {
    return SIGRTMIN + 3;
}

void IgnoreWake(int) {}

bool InstallWakeHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = &IgnoreWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return sigaction(WakeSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// Fires at the bound and then every millisecond after it: a signal that arrives just before
// flock starts to sleep is lost on it, and the next one ends the wait.
constexpr long kRewakeNs = 1'000'000;

class WakeTimer {
  public:
    explicit WakeTimer(uint32_t timeoutMs) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WakeSignal();
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (!InstallWakeHandler() || timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
        armed_ = true;
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, WakeSignal());
        pthread_sigmask(SIG_UNBLOCK, &wake, &previousMask_);
        itimerspec when{};
        when.it_value.tv_sec = timeoutMs / 1000;
        when.it_value.tv_nsec = long(timeoutMs % 1000) * 1'000'000 + 1;  // zero would disarm
        when.it_interval.tv_nsec = kRewakeNs;
        if (timer_settime(timer_, 0, &when, nullptr) != 0) Disarm();
    }
    ~WakeTimer() { Disarm(); }
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;
    bool armed() const { return armed_; }

  private:
    void Disarm() {
        if (!armed_) return;
        armed_ = false;
        timer_delete(timer_);
        // A signal still on its way is taken here, while it is unblocked and harmless.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    timer_t timer_{};
    sigset_t previousMask_{};
    bool armed_ = false;
};

// Takes an exclusive lock, waiting at most timeoutMs; flock itself cannot time out.
bool LockWithin(int fd, uint32_t timeoutMs) {
    if (Flock(fd, LOCK_EX | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (timeoutMs == Event::kInfinite) {
        if (Flock(fd, LOCK_EX)) return true;
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (timeoutMs == 0) {
        SetLastError(kErrorTimeout);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    WakeTimer timer(timeoutMs);
    if (!timer.armed()) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return false;
        }
        // Some other signal, or the timer before the bound: sleep on.
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    // The holder may have let go just as the bound came.
    if (Flock(fd, LOCK_EX | LOCK_NB)) return true;
    SetLastError(kErrorTimeout);
    return false;
}

// Under the guard: learns whether any other handle exists, then joins the shared presence.
// The guard stays taken; the caller closes it once ownership is settled.
bool TakePresence(int guard, int presence, bool* existed) {
    bool ok = Flock(guard, LOCK_EX);
    if (ok && Flock(presence, LOCK_EX | LOCK_NB)) {
        *existed = false;
        ok = Flock(presence, LOCK_SH);  // nobody can slip in while converting: we hold the guard
    } else if (ok && errno == EWOULDBLOCK) {
        *existed = true;
        ok = Flock(presence, LOCK_SH | LOCK_NB);
    } else {
        ok = false;
    }
    if (!ok) SetLastErrorFromErrno(errno);
    return ok;
}

}  // namespace

NamedMutex::~NamedMutex() {
    Close();
}

bool NamedMutex::Create(std::string_view name, bool initiallyOwned, bool* alreadyExisted) {
    Close();
    if (alreadyExisted) *alreadyExisted = false;
    std::string base;
    int folder = OpenLockFolder(name, &base);
    if (folder < 0) return false;
    int guard = OpenLockFile(folder, base + ".guard");
    int presence = guard < 0 ? -1 : OpenLockFile(folder, base + ".presence");
    int owner = presence < 0 ? -1 : OpenLockFile(folder, base + ".owner");
    CloseFd(&folder);
    bool existed = false;
    bool owned = false;
    bool ok = owner >= 0 && TakePresence(guard, presence, &existed);
    if (ok && initiallyOwned && !existed) ok = owned = LockWithin(owner, kSettleMs);
    CloseFd(&guard);
    if (!ok) {
        CloseFd(&owner);
        CloseFd(&presence);
        return false;
    }
    name_ = std::string(name);
    presenceFd_ = presence;
    ownerFd_ = owner;
    owned_ = owned;
    if (alreadyExisted) *alreadyExisted = existed;
    SetLastError(existed ? kErrorAlreadyExists : kErrorSuccess);
    return true;
}

bool NamedMutex::Wait(uint32_t timeoutMs) {
    if (!IsOpen()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (owned_) return true;  // ownership does not nest: one Release frees it
    owned_ = LockWithin(ownerFd_, timeoutMs);
    return owned_;
}

bool NamedMutex::Release() {
    if (!IsOpen() || !owned_) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    owned_ = false;
    return Flock(ownerFd_, LOCK_UN);
}

void NamedMutex::Close() {
    if (owned_) Release();
    // Ownership goes before presence, so a handle that is gone never still owns.
    CloseFd(&ownerFd_);
    CloseFd(&presenceFd_);
    name_.clear();
}

}  // namespace handset
