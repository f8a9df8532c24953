// The power-cut test's recorder, preloaded into every program of a recorded workload
// (LD_PRELOAD): each change a process makes below BELLTIDE_RECORD_ROOT (names made, moved and
// removed, bytes written, sizes set, syncs) is appended to BELLTIDE_RECORD_LOG together with
// the identities of the objects it touched. The change and its record are made under one
// lock on the log, so the log's order is the order in which the changes happened across all
// processes. What the builder could not replay (a link made, a file mapped for writing) is
// recorded as unsupported, so a recording that misses something never passes unnoticed.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faults/powercut/record_format.h"

namespace {

using powercut::ObjectId;
using powercut::Op;

// Stands in for the C library's file calls inside the process that loads it. An exported wrapper
// checks whether its path or descriptor lies under gRoot, and if not hands the call to the next
// definition of that name, which RTLD_NEXT finds without finding the wrapper itself. For a
// recorded call a helper takes a LogLock, makes the real call, reads identities, sizes or modes
// back from the kernel and emits a Record before the lock goes. Refused and RefusedPath instead
// write their Unsupported record before the real call runs. The wrappers share gReal, gRoot, gLog
// and gOn, filled once by Init, so On() must run before gReal is read.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real functions behind the wrappers. Calls without a slot here are made through a more
// general one: rename through renameat2 with no flags, unlink, rmdir and remove through unlinkat,
// mkdir through mkdirat, and links and in-kernel copies through syscall.
struct Real {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    ssize_t (*write)(int, const void*, size_t);
    ssize_t (*pwrite)(int, const void*, size_t, off_t);
    ssize_t (*writev)(int, const struct iovec*, int);
    ssize_t (*pwritev)(int, const struct iovec*, int, off_t);
    int (*ftruncate)(int, off_t);
    int (*truncate)(const char*, off_t);
    int (*fallocate)(int, int, off_t, off_t);
    int (*posix_fallocate)(int, off_t, off_t);
    int (*fsync)(int);
    int (*fdatasync)(int);
    int (*renameat2)(int, const char*, int, const char*, unsigned);
    int (*unlinkat)(int, const char*, int);
    int (*mkdirat)(int, const char*, mode_t);
    int (*fchmod)(int, mode_t);
    int (*fchmodat)(int, const char*, mode_t, int);
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    long (*syscall)(long, ...);
};

Real gReal;
std::string gRoot, gLog;
// Stays false unless Init finds both variables usable; the wrappers then pass their calls through
// and write nothing.
bool gOn = false;
pthread_once_t gOnce = PTHREAD_ONCE_INIT;

void Init() {
    gReal.open = Next<decltype(gReal.open)>("open");
    gReal.openat = Next<decltype(gReal.openat)>("openat");
    gReal.write = Next<decltype(gReal.write)>("write");
    gReal.pwrite = Next<decltype(gReal.pwrite)>("pwrite");
    gReal.writev = Next<decltype(gReal.writev)>("writev");
    gReal.pwritev = Next<decltype(gReal.pwritev)>("pwritev");
    gReal.ftruncate = Next<decltype(gReal.ftruncate)>("ftruncate");
    gReal.truncate = Next<decltype(gReal.truncate)>("truncate");
    gReal.fallocate = Next<decltype(gReal.fallocate)>("fallocate");
    gReal.posix_fallocate = Next<decltype(gReal.posix_fallocate)>("posix_fallocate");
    gReal.fsync = Next<decltype(gReal.fsync)>("fsync");
    gReal.fdatasync = Next<decltype(gReal.fdatasync)>("fdatasync");
    gReal.renameat2 = Next<decltype(gReal.renameat2)>("renameat2");
    gReal.unlinkat = Next<decltype(gReal.unlinkat)>("unlinkat");
    gReal.mkdirat = Next<decltype(gReal.mkdirat)>("mkdirat");
    gReal.fchmod = Next<decltype(gReal.fchmod)>("fchmod");
    gReal.fchmodat = Next<decltype(gReal.fchmodat)>("fchmodat");
    gReal.mmap = Next<decltype(gReal.mmap)>("mmap");
    gReal.syscall = Next<decltype(gReal.syscall)>("syscall");
    const char* root = std::getenv("BELLTIDE_RECORD_ROOT");
    const char* log = std::getenv("BELLTIDE_RECORD_LOG");
    // Both paths must be absolute, since processes of one workload may run in different folders.
    // The root is later compared as plain text with normalised paths and with the kernel's own
    // descriptor paths, so it has to be given resolved and without a trailing slash. The slots of
    // gReal are filled above in either case, because the wrappers need them even when recording is
    // off.
    if (root && log && *root == '/' && *log == '/') {
        gRoot = root;
        gLog = log;
        gOn = true;
    }
}

// pthread_once holds back threads that arrive during the first call until Init has finished, so
// after On() returns gReal and gRoot are complete and can be read without a lock.
bool On() {
    pthread_once(&gOnce, Init);
    return gOn;
}

// "a/./b//c/../d" as "a/b/d" (an absolute path stays absolute).
std::string Normal(const std::string& path) {
    std::string out;
    size_t start = 0;
    // The <= lets an empty last part, as after a trailing slash, take one more harmless turn;
    // start then passes the size and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

// Asks the kernel for the current path behind a descriptor, so a file moved since it was opened is
// judged by where it is now. AT_FDCWD is no real descriptor and is answered with the working
// folder.
bool FdPath(int fd, std::string* path) {
    char buffer[PATH_MAX];
    if (fd == AT_FDCWD) {
        if (getcwd(buffer, sizeof buffer) == nullptr) return false;
        *path = buffer;
        return true;
    }
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    *path = std::string(buffer, static_cast<size_t>(n));
    return true;
}

// Turns a name, as a call received it, into the normalised absolute path that Recorded compares.
// The result serves for that check and for messages; the records themselves carry folder
// identities and names from FolderOf. A null path gives false, and the callers then pass the call
// on unrecorded.
bool Absolute(int dirfd, const char* path, std::string* out) {
    if (path == nullptr) return false;
    // A name reached through a descriptor's folder ("/proc/self/fd/N/registry.db", as the
    // store names its databases) is a name in that folder.
    static constexpr char kThroughFd[] = "/proc/self/fd/";
    if (std::strncmp(path, kThroughFd, sizeof kThroughFd - 1) == 0) {
        char* rest = nullptr;
        const long fd = std::strtol(path + sizeof kThroughFd - 1, &rest, 10);
        // Needs a number that is followed by a slash or the end. With descriptor 7 open on
        // "/r/db", "/proc/self/fd/7/registry.db" becomes "/r/db/registry.db"; anything else under
        // that prefix is treated below as an ordinary absolute path.
        if (rest != path + sizeof kThroughFd - 1 && (*rest == '/' || *rest == '\0')) {
            std::string base;
            if (!FdPath(static_cast<int>(fd), &base)) return false;
            *out = Normal(base + rest);
            return true;
        }
    }
    if (path[0] == '/') {
        *out = Normal(path);
        return true;
    }
    std::string base;
    if (!FdPath(dirfd, &base)) return false;
    *out = Normal(base + "/" + path);
    return true;
}

// The database's shared-memory index is rebuilt from its log after a crash and never synced:
// it is left out of the recording and of every crash state.
bool Recorded(const std::string& path) {
    // Tested before the root, so such a file is ignored wherever it lies, and by descriptor as
    // well as by name.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, "-shm") == 0) return false;
    // The character after the root must be a slash: with the root "/r/h", "/r/h/x" is inside while
    // "/r/h2/x" shares the prefix and is not.
    return path == gRoot ||
           (path.size() > gRoot.size() && path.compare(0, gRoot.size(), gRoot) == 0 &&
            path[gRoot.size()] == '/');
}

// Device and inode together name an object whatever its path, so records about a file still refer
// to the same one after it is renamed.
ObjectId IdOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An open file or folder below the root: its identity.
bool TrackedFd(int fd, ObjectId* id, struct stat* st = nullptr) {
    if (!On()) return false;
    struct stat own;
    if (st == nullptr) st = &own;
    if (fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode))) return false;
    std::string path;
    if (!FdPath(fd, &path) || !Recorded(path)) return false;
    *id = IdOf(*st);
    return true;
}

// The folder that holds the last name of `path` (relative to dirfd) and that name.
bool FolderOf(int dirfd, const char* path, ObjectId* folder, std::string* name) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const size_t slash = text.rfind('/');
    struct stat st;
    if (slash == std::string::npos) {
        *name = text;
        if (dirfd == AT_FDCWD ? stat(".", &st) != 0 : fstat(dirfd, &st) != 0) return false;
    } else {
        *name = text.substr(slash + 1);
        const std::string parent = slash == 0 ? "/" : text.substr(0, slash);
        // O_PATH asks for no read permission on the folder and is enough for fstat. The real
        // openat is called directly, since this runs while the caller holds the log's lock.
        const int fd = gReal.openat(dirfd, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = fstat(fd, &st) == 0;
        close(fd);
        if (!ok) return false;
    }
    *folder = IdOf(st);
    return true;
}

// Collects one record in memory so that it can go to the log in one piece. The fields must be
// added in the order of record_format.h: the header from the constructor, the operation's fields,
// then names or bytes.
class Record {
  public:
    explicit Record(Op op) {
        // The braces zero the padding and the size; Finish sets the size once it is known.
        powercut::RecordHeader header{};
        header.op = op;
        header.pid = getpid();
        Add(&header, sizeof header);
    }
    void Add(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    void Add(const std::string& text) { bytes_ += text; }
    const std::string& Finish() {
        const uint32_t size = static_cast<uint32_t>(bytes_.size());
        // Works because size is the header's first field. A Sync record, for example, is a 12-byte
        // header and a 16-byte object identity, so 28 is stored here.
        std::memcpy(bytes_.data(), &size, sizeof size);
        return bytes_;
    }

  private:
    std::string bytes_;
};

// The lock on the log, held across a change and its record.
class LogLock {
  public:
    LogLock() {
        saved_ = errno;
        // A descriptor of its own is opened for each lock, because flock belongs to the open file:
        // this is what makes threads of one process wait for each other, and not just processes.
        // For the same reason a thread that already holds a LogLock must not make a second one, or
        // it waits for itself. O_CLOEXEC keeps a program started meanwhile from inheriting the
        // lock.
        fd_ = gReal.open(gLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // A signal can interrupt the wait for the lock; the empty body just tries again.
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        errno = saved_;
    }
    ~LogLock() {
        const int saved = errno;
        // Closing the descriptor gives up the lock. errno is put back so that the program sees the
        // value its own call left.
        if (fd_ >= 0) close(fd_);
        errno = saved;
    }
    void Emit(Record& record) {
        const int saved = errno;
        const std::string& bytes = record.Finish();
        size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            // The real write is used, so the log's own bytes do not go through the wrapper. A
            // short write carries on from done, and the lock held by this object keeps other
            // records from landing in between.
            const ssize_t n = gReal.write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        errno = saved;
    }

  private:
    int fd_ = -1;
    int saved_ = 0;
};

void EmitUnsupported(LogLock& lock, const std::string& what) {
    Record record(Op::Unsupported);
    powercut::UnsupportedFields fields{static_cast<uint32_t>(what.size())};
    record.Add(&fields, sizeof fields);
    record.Add(what);
    lock.Emit(record);
}

// Identity and mode are read from the new object through fd and not taken from the call's
// arguments. The mode therefore has the umask applied and holds the type bits that tell a folder
// from a file.
void EmitEntry(LogLock& lock, const ObjectId& folder, const std::string& name, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return EmitUnsupported(lock, "an object made without identity");
    Record record(Op::Entry);
    powercut::EntryFields fields{folder, IdOf(st), static_cast<uint32_t>(st.st_mode),
                                 static_cast<uint32_t>(name.size())};
    record.Add(&fields, sizeof fields);
    record.Add(name);
    lock.Emit(record);
}

void EmitWrite(LogLock& lock, const ObjectId& id, uint64_t offset, const void* data, size_t n) {
    Record record(Op::Write);
    powercut::WriteFields fields{id, offset, n};
    record.Add(&fields, sizeof fields);
    record.Add(data, n);
    lock.Emit(record);
}

// Carries the resulting size, not a difference, whether the file was cut, extended or left as it
// was.
void EmitTruncate(LogLock& lock, const ObjectId& id, uint64_t size) {
    Record record(Op::Truncate);
    powercut::TruncateFields fields{id, size};
    record.Add(&fields, sizeof fields);
    lock.Emit(record);
}

void EmitSync(LogLock& lock, const ObjectId& id) {
    Record record(Op::Sync);
    powercut::SyncFields fields{id};
    record.Add(&fields, sizeof fields);
    lock.Emit(record);
}

void EmitChmod(LogLock& lock, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    Record record(Op::Chmod);
    // The mode is read back after the change, so the record holds what the kernel set, type bits
    // included.
    powercut::ChmodFields fields{IdOf(st), static_cast<uint32_t>(st.st_mode)};
    record.Add(&fields, sizeof fields);
    lock.Emit(record);
}

// Shared by the open family and by openat2 arriving through syscall, hence the 64-bit flags and
// the long result. An open that can neither make nor empty a file changes nothing to be replayed
// and skips the lock.
template <typename Call>
long Opened(int dirfd, const char* path, uint64_t flags, Call call) {
    std::string absolute;
    // O_TMPFILE holds O_DIRECTORY's bit: only the whole of it makes a file.
    const bool tmpfile = (flags & __O_TMPFILE) == __O_TMPFILE;
    if (!On() || !((flags & (O_CREAT | O_TRUNC)) || tmpfile) || !Absolute(dirfd, path, &absolute) ||
        !Recorded(absolute)) {
        return call();
    }
    LogLock lock;
    const long fd = call();
    if (fd < 0) return fd;
    const int saved = errno;
    if (tmpfile) {
        EmitUnsupported(lock, "an unnamed file made in " + absolute);
    } else {
        ObjectId folder;
        std::string name;
        if (!FolderOf(dirfd, path, &folder, &name)) {
            EmitUnsupported(lock, "no folder found for " + absolute);
        } else {
            // O_CREAT also succeeds on a file that exists, and O_TRUNC alone comes here too, so an
            // Entry may repeat a name that already named this object. It goes before the Truncate,
            // so the object is named in the log before its size is set.
            EmitEntry(lock, folder, name, static_cast<int>(fd));
            struct stat st;
            if ((flags & O_TRUNC) && fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode))
                EmitTruncate(lock, IdOf(st), 0);
        }
    }
    errno = saved;
    return fd;
}

// The mode is an optional argument, and reading one that was not passed is undefined, so it is
// fetched just for the flags that require it. Otherwise 0 is handed on, which open ignores.
mode_t ModeArgument(int flags, va_list ap) {
    const bool tmpfile = (flags & __O_TMPFILE) == __O_TMPFILE;
    return (flags & O_CREAT) || tmpfile ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// An offset of -1 means the write goes to the descriptor's own position. A record is made when
// bytes were written, and holds the n bytes the kernel took, which may be fewer than were asked
// for.
template <typename Call>
ssize_t Written(int fd, Call call, const void* data, int64_t offset) {
    ObjectId id;
    if (!TrackedFd(fd, &id)) return call();
    LogLock lock;
    const ssize_t n = call();
    if (n > 0) {
        const int saved = errno;
        // After a plain write the position stands at the end of the new bytes, so the start is
        // found by going back: position 120 after writing 20 bytes gives 100. This also holds for
        // O_APPEND, where the position before the call would say nothing about where the bytes
        // went. The lock keeps other recorded writes from moving the position in between.
        const uint64_t at =
            offset >= 0 ? static_cast<uint64_t>(offset)
                        : static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)) - static_cast<uint64_t>(n);
        EmitWrite(lock, id, at, data, static_cast<size_t>(n));
        errno = saved;
    }
    return n;
}

// Joins the buffers up to the n bytes really written: with buffers of 4 and 8 bytes and n of 6, it
// takes 4 from the first and 2 from the second.
std::string Gathered(const struct iovec* iov, int count, size_t n) {
    std::string bytes;
    for (int i = 0; i < count && bytes.size() < n; ++i) {
        bytes.append(static_cast<const char*>(iov[i].iov_base),
                     std::min(iov[i].iov_len, n - bytes.size()));
    }
    return bytes;
}

template <typename Call>
int SizeSet(int fd, Call call) {
    ObjectId id;
    if (!TrackedFd(fd, &id)) return call();
    LogLock lock;
    const int result = call();
    struct stat st;
    // The size is asked of the file and not computed from arguments, since allocating may or may
    // not extend it: a 5000-byte file given space for its first 4096 bytes is recorded as still
    // 5000. Zero means success for all the calls passed in, also for posix_fallocate, which
    // returns an error number and not -1.
    if (result == 0 && fstat(fd, &st) == 0)
        EmitTruncate(lock, id, static_cast<uint64_t>(st.st_size));
    return result;
}

int Synced(int fd, int (*call)(int)) {
    ObjectId id;
    if (!TrackedFd(fd, &id)) return call(fd);
    LogLock lock;
    const int result = call(fd);
    // A failed sync leaves no record, because it promises nothing about what is on the disk. The
    // lock is held while the sync runs, so recorded writes fall clearly before or after it in the
    // log.
    if (result == 0) EmitSync(lock, id);
    return result;
}

// With both names outside the root the move is passed on unrecorded; with one inside, it is made
// and then logged as unsupported, since one side has no place in the recorded tree. The folders
// are looked up after the move, which works because FolderOf needs the parents and not the names.
int Renamed(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    std::string a, b;
    const bool ra = On() && Absolute(fromDir, from, &a) && Recorded(a);
    const bool rb = On() && Absolute(toDir, to, &b) && Recorded(b);
    if (!ra && !rb) return gReal.renameat2(fromDir, from, toDir, to, flags);
    LogLock lock;
    const int result = gReal.renameat2(fromDir, from, toDir, to, flags);
    if (result != 0) return result;
    const int saved = errno;
    ObjectId fromFolder, toFolder;
    std::string fromName, toName;
    if (!ra || !rb) {
        EmitUnsupported(lock, "a move across the recorded root: " + a + " -> " + b);
    } else if (!FolderOf(fromDir, from, &fromFolder, &fromName) ||
               !FolderOf(toDir, to, &toFolder, &toName)) {
        EmitUnsupported(lock, "no folders found for " + a + " -> " + b);
    } else {
        Record record(Op::Rename);
        // The flags go into the record because they change the meaning: an exchange leaves both
        // names in place, where a plain move removes the first. The two lengths let a reader split
        // the names, which follow with nothing between them.
        powercut::RenameFields fields{fromFolder, toFolder, flags,
                                      static_cast<uint32_t>(fromName.size()),
                                      static_cast<uint32_t>(toName.size())};
        record.Add(&fields, sizeof fields);
        record.Add(fromName);
        record.Add(toName);
        lock.Emit(record);
    }
    errno = saved;
    return result;
}

int Unlinked(int dir, const char* path, int flags) {
    std::string absolute;
    if (!On() || !Absolute(dir, path, &absolute) || !Recorded(absolute))
        return gReal.unlinkat(dir, path, flags);
    LogLock lock;
    ObjectId folder;
    std::string name;
    // Looked up before the removal, but a failed lookup is reported only once the removal has
    // succeeded; a removal that fails leaves no record at all.
    const bool found = FolderOf(dir, path, &folder, &name);
    const int result = gReal.unlinkat(dir, path, flags);
    if (result != 0) return result;
    const int saved = errno;
    if (!found) {
        EmitUnsupported(lock, "no folder found for " + absolute);
    } else {
        Record record(Op::Unlink);
        powercut::UnlinkFields fields{folder, static_cast<uint32_t>(name.size())};
        record.Add(&fields, sizeof fields);
        record.Add(name);
        lock.Emit(record);
    }
    errno = saved;
    return result;
}

int Made(int dir, const char* path, mode_t mode) {
    std::string absolute;
    if (!On() || !Absolute(dir, path, &absolute) || !Recorded(absolute))
        return gReal.mkdirat(dir, path, mode);
    LogLock lock;
    const int result = gReal.mkdirat(dir, path, mode);
    if (result != 0) return result;
    const int saved = errno;
    ObjectId folder;
    std::string name;
    // mkdirat returns no descriptor, so the new folder is opened to learn its identity and mode.
    // O_PATH works even if the folder was made without read permission, and the lock keeps
    // recorded processes from removing it first.
    const int made = gReal.openat(dir, path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0 || !FolderOf(dir, path, &folder, &name)) {
        EmitUnsupported(lock, "no folder found for " + absolute);
    } else {
        EmitEntry(lock, folder, name, made);
    }
    if (made >= 0) close(made);
    errno = saved;
    return result;
}

// Notes a change through a descriptor that has no record of its own. Its lock ends with this
// function, so a caller can go on to a helper that takes the lock again. The note is made before
// the real call and stands even if that call fails.
void Refused(const std::string& what, int fd) {
    ObjectId id;
    std::string path;
    if (!TrackedFd(fd, &id) || !FdPath(fd, &path)) return;
    LogLock lock;
    EmitUnsupported(lock, what + " " + path);
}

// The same for calls that are given a name: the path is judged as text, whether or not anything
// exists there.
void RefusedPath(const std::string& what, int dir, const char* path) {
    std::string absolute;
    if (!On() || !Absolute(dir, path, &absolute) || !Recorded(absolute)) return;
    LogLock lock;
    EmitUnsupported(lock, what + " " + absolute);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    On();
    return static_cast<int>(Opened(AT_FDCWD, path, static_cast<uint64_t>(flags),
                                   [&] { return gReal.open(path, flags, mode); }));
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    On();
    return static_cast<int>(Opened(AT_FDCWD, path, static_cast<uint64_t>(flags),
                                   [&] { return gReal.open(path, flags, mode); }));
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    On();
    return static_cast<int>(Opened(dir, path, static_cast<uint64_t>(flags),
                                   [&] { return gReal.openat(dir, path, flags, mode); }));
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArgument(flags, ap);
    va_end(ap);
    On();
    return static_cast<int>(Opened(dir, path, static_cast<uint64_t>(flags),
                                   [&] { return gReal.openat(dir, path, flags, mode); }));
}

__attribute__((visibility("default"))) int creat(const char* path, mode_t mode) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

__attribute__((visibility("default"))) long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    // A system call takes at most six arguments, so six are read and passed on whatever the number
    // needs.
    for (long& argument : a) argument = va_arg(ap, long);
    va_end(ap);
    On();
    // openat2 keeps its flags in the structure behind the third argument, so they are read from
    // there for Opened. A null structure is left for the kernel to reject.
    if (number == SYS_openat2 && a[2] != 0) {
        const auto* how = reinterpret_cast<const struct open_how*>(a[2]);
        return Opened(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]), how->flags,
                      [&] { return gReal.syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]); });
    }
    if (number == SYS_renameat2) {
        return Renamed(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]),
                       static_cast<int>(a[2]), reinterpret_cast<const char*>(a[3]),
                       static_cast<unsigned>(a[4]));
    }
    return gReal.syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t n) {
    On();
    return Written(
        fd, [&] { return gReal.write(fd, data, n); }, data, -1);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t n,
                                                      off_t at) {
    On();
    return Written(
        fd, [&] { return gReal.pwrite(fd, data, n, at); }, data, at);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* data, size_t n,
                                                        off_t at) {
    return pwrite(fd, data, n, at);
}

// Does not use Written, which wants one flat buffer: here the bytes can be joined only once n is
// known.
__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* iov, int count) {
    On();
    ObjectId id;
    if (!TrackedFd(fd, &id)) return gReal.writev(fd, iov, count);
    LogLock lock;
    const ssize_t n = gReal.writev(fd, iov, count);
    if (n > 0) {
        const std::string bytes = Gathered(iov, count, static_cast<size_t>(n));
        // The start is the position after the write less the bytes written, as in Written.
        EmitWrite(lock, id, static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)) - bytes.size(),
                  bytes.data(), bytes.size());
    }
    return n;
}

__attribute__((visibility("default"))) ssize_t pwritev(int fd, const struct iovec* iov, int count,
                                                       off_t at) {
    On();
    ObjectId id;
    if (!TrackedFd(fd, &id)) return gReal.pwritev(fd, iov, count, at);
    LogLock lock;
    const ssize_t n = gReal.pwritev(fd, iov, count, at);
    if (n > 0) {
        const std::string bytes = Gathered(iov, count, static_cast<size_t>(n));
        EmitWrite(lock, id, static_cast<uint64_t>(at), bytes.data(), bytes.size());
    }
    return n;
}

__attribute__((visibility("default"))) int ftruncate(int fd, off_t size) {
    On();
    return SizeSet(fd, [&] { return gReal.ftruncate(fd, size); });
}

__attribute__((visibility("default"))) int ftruncate64(int fd, off_t size) {
    return ftruncate(fd, size);
}

__attribute__((visibility("default"))) int truncate(const char* path, off_t size) {
    On();
    RefusedPath("a file's size set by name:", AT_FDCWD, path);
    return gReal.truncate(path, size);
}

__attribute__((visibility("default"))) int fallocate(int fd, int mode, off_t at, off_t length) {
    On();
    // Just a mode of 0 purely allocates or extends, which a size can describe. Other modes are
    // noted first and the size is still recorded afterwards; Refused has let go of its lock by the
    // time SizeSet takes one.
    if (mode != 0) Refused("a hole punched or range changed in", fd);
    return SizeSet(fd, [&] { return gReal.fallocate(fd, mode, at, length); });
}

__attribute__((visibility("default"))) int posix_fallocate(int fd, off_t at, off_t length) {
    On();
    return SizeSet(fd, [&] { return gReal.posix_fallocate(fd, at, length); });
}

__attribute__((visibility("default"))) int fsync(int fd) {
    // Must come before the next line, which reads gReal.fsync as an argument before Synced has a
    // chance to call On().
    On();
    return Synced(fd, gReal.fsync);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
    On();
    return Synced(fd, gReal.fdatasync);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    On();
    return Renamed(AT_FDCWD, from, AT_FDCWD, to, 0);
}

__attribute__((visibility("default"))) int renameat(int fromDir, const char* from, int toDir,
                                                    const char* to) {
    On();
    return Renamed(fromDir, from, toDir, to, 0);
}

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir,
                                                     const char* to, unsigned flags) {
    On();
    return Renamed(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
    On();
    return Unlinked(AT_FDCWD, path, 0);
}

__attribute__((visibility("default"))) int rmdir(const char* path) {
    On();
    return Unlinked(AT_FDCWD, path, AT_REMOVEDIR);
}

__attribute__((visibility("default"))) int unlinkat(int dir, const char* path, int flags) {
    On();
    return Unlinked(dir, path, flags);
}

__attribute__((visibility("default"))) int remove(const char* path) {
    On();
    struct stat st;
    // lstat does not follow links, so a link to a folder is removed as a link. If nothing is
    // there, the flag stays 0 and unlinkat reports the error.
    const bool folder = lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    return Unlinked(AT_FDCWD, path, folder ? AT_REMOVEDIR : 0);
}

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
    On();
    return Made(AT_FDCWD, path, mode);
}

__attribute__((visibility("default"))) int mkdirat(int dir, const char* path, mode_t mode) {
    On();
    return Made(dir, path, mode);
}

__attribute__((visibility("default"))) int fchmod(int fd, mode_t mode) {
    On();
    ObjectId id;
    if (!TrackedFd(fd, &id)) return gReal.fchmod(fd, mode);
    LogLock lock;
    const int result = gReal.fchmod(fd, mode);
    if (result == 0) EmitChmod(lock, fd);
    return result;
}

__attribute__((visibility("default"))) int fchmodat(int dir, const char* path, mode_t mode,
                                                    int flags) {
    On();
    RefusedPath("permissions set by name:", dir, path);
    return gReal.fchmodat(dir, path, mode, flags);
}

__attribute__((visibility("default"))) int chmod(const char* path, mode_t mode) {
    return fchmodat(AT_FDCWD, path, mode, 0);
}

__attribute__((visibility("default"))) int symlink(const char* target, const char* path) {
    On();
    RefusedPath("a link made:", AT_FDCWD, path);
    // There is no slot for this call in gReal, so it is made by number; the real syscall sets
    // errno and returns -1 on failure just as symlink does.
    return static_cast<int>(gReal.syscall(SYS_symlinkat, target, AT_FDCWD, path));
}

__attribute__((visibility("default"))) int symlinkat(const char* target, int dir,
                                                     const char* path) {
    On();
    RefusedPath("a link made:", dir, path);
    return static_cast<int>(gReal.syscall(SYS_symlinkat, target, dir, path));
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
    On();
    RefusedPath("a second name made:", AT_FDCWD, to);
    return static_cast<int>(gReal.syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

__attribute__((visibility("default"))) int linkat(int fromDir, const char* from, int toDir,
                                                  const char* to, int flags) {
    On();
    RefusedPath("a second name made:", toDir, to);
    return static_cast<int>(gReal.syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection,
                                                  int flags, int fd, off_t offset) {
    // Needed here even when Refused is not called, as for anonymous memory, because gReal.mmap is
    // read below.
    On();
    // Stores into a shared writable mapping reach the file without any call that could be
    // recorded. Private mappings keep their changes in memory and read-only ones make none, so
    // both pass.
    if (fd >= 0 && (protection & PROT_WRITE) && (flags & MAP_SHARED))
        Refused("a file mapped for writing:", fd);
    return gReal.mmap(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection,
                                                    int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) ssize_t copy_file_range(int in, off_t* inAt, int out,
                                                               off_t* outAt, size_t n,
                                                               unsigned flags) {
    On();
    // The bytes never pass through the process, so there is no buffer to put into a Write record.
    // The output alone is checked, as reading from a recorded file changes nothing there.
    Refused("bytes copied in the kernel into", out);
    return gReal.syscall(SYS_copy_file_range, in, inAt, out, outAt, n, flags);
}

__attribute__((visibility("default"))) ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    On();
    // When out is a socket or a pipe, TrackedFd turns it down and nothing is noted.
    Refused("bytes sent in the kernel into", out);
    return gReal.syscall(SYS_sendfile, out, in, at, n);
}

__attribute__((visibility("default"))) ssize_t sendfile64(int out, int in, off_t* at, size_t n) {
    return sendfile(out, in, at, n);
}

}  // extern "C"
