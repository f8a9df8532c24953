// The file layer under the handset's databases: SQLite's own for this system, changed in two
// ways.
//
// SQLite syncs a log file's folder on the first sync of every process that opened the log
// with the create flag, whether or not the open created it. Here a log file that exists is
// opened without that flag, so a process that finds the store set up syncs only what it
// commits; a log this layer creates has its folder synced at once, as its creator may never
// sync anything itself. Every sync made through the layer is counted.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/store/store.h"
#include "platform/store/store_internal.h"

namespace handset::store {
namespace {

constexpr const char* kLayerName = "handset-store";

std::atomic<uint64_t> gSyncs{0};

// The system layer's file methods, each beside a copy whose sync is counted. SQLite gives
// databases and logs different methods, so there are a few.
struct CountedMethods {
    const sqlite3_io_methods* system = nullptr;
    sqlite3_io_methods counted{};
};

std::mutex gMethodsMutex;
std::array<CountedMethods, 4> gMethods;

sqlite3_vfs* gSystem = nullptr;

// No lock here: an entry is filled before any file is given its copy, and a sync never waits
// for another thread's open.
int CountedSync(sqlite3_file* file, int flags) {
    const sqlite3_io_methods* system = nullptr;
    for (const CountedMethods& methods : gMethods) {
        if (&methods.counted == file->pMethods) system = methods.system;
    }
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return system ? system->xSync(file, flags) : SQLITE_IOERR_FSYNC;
}

// Swaps the file's methods for their counted copy (the file stays uncounted when the table
// is full, which a new kind of file in a later SQLite would need).
void CountSyncsOf(sqlite3_file* file) {
    std::lock_guard<std::mutex> guard(gMethodsMutex);
    for (CountedMethods& methods : gMethods) {
        if (methods.system == nullptr) {
            methods.system = file->pMethods;
            methods.counted = *file->pMethods;
            methods.counted.xSync = CountedSync;
        }
        if (methods.system == file->pMethods) {
            file->pMethods = &methods.counted;
            return;
        }
    }
}

void SyncFolderOf(const char* path) {
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    (void)fsync(fd);
    close(fd);
}

thread_local uint32_t tRefusal = kErrorSuccess;

// A name the store gave SQLite: "/proc/self/fd/N/<file>", the state folder's held descriptor
// N and a name in that folder (the database's, or its log's and journal's derived from it).
bool ThroughStateFolder(const char* name, int* folder, std::string* leaf) {
    static constexpr std::string_view kPrefix = "/proc/self/fd/";
    const std::string_view text = name == nullptr ? std::string_view() : std::string_view(name);
    if (!text.starts_with(kPrefix)) return false;
    const size_t slash = text.find('/', kPrefix.size());
    if (slash == std::string_view::npos || slash == kPrefix.size()) return false;
    int number = 0;
    for (size_t i = kPrefix.size(); i < slash; ++i) {
        if (text[i] < '0' || text[i] > '9' || number > 100'000'000) return false;
        number = number * 10 + (text[i] - '0');
    }
    *folder = number;
    *leaf = std::string(text.substr(slash + 1));
    return leaf->find('/') == std::string::npos && !leaf->empty();
}

// A database file, log or journal that is there must be a plain file: a link, a FIFO (whose
// read would never end) or a folder at its name is refused before SQLite opens it (which opens
// it without following a link, too).
bool RefusedInStateFolder(const char* name) {
    int folder = -1;
    std::string leaf;
    if (!ThroughStateFolder(name, &folder, &leaf)) return false;
    const int fd = OpenStateFileAt(folder, "", leaf, O_PATH, 0);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    const uint32_t error = GetLastError();
    if (error == kErrorFileNotFound) return false;  // SQLite makes it, or reports it missing
    tRefusal = error;
    return true;
}

int OpenFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (RefusedInStateFolder(name)) {
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    const bool log = name != nullptr && (flags & SQLITE_OPEN_WAL) && (flags & SQLITE_OPEN_CREATE);
    int result = SQLITE_CANTOPEN;
    if (log) result = gSystem->xOpen(gSystem, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
    if (result != SQLITE_OK) {
        result = gSystem->xOpen(gSystem, name, file, flags, outFlags);
        if (result == SQLITE_OK && log) SyncFolderOf(name);
    }
    if (result == SQLITE_OK && file->pMethods != nullptr) CountSyncsOf(file);
    return result;
}

// The name through the held descriptor stays as it is: the system layer would resolve the
// descriptor's link back to the folder's name, which could name another folder by the time
// the log is opened.
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    int folder = -1;
    std::string leaf;
    if (!ThroughStateFolder(name, &folder, &leaf)) {
        return gSystem->xFullPathname(gSystem, name, size, out);
    }
    const size_t length = std::strlen(name);
    if (length + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// The layer's registration with SQLite, which every copy of this code in a process (the
// program's own and a loaded library's) makes under a name of its own, and which a library
// takes back when it is unloaded, before it closes its connections.
class Registration {
  public:
    Registration() {
        gSystem = sqlite3_vfs_find(nullptr);
        char name[48];
        std::snprintf(name, sizeof name, "%s-%p", kLayerName, static_cast<void*>(this));
        name_ = name;
        layer_ = *gSystem;
        layer_.zName = name_.c_str();
        layer_.xOpen = OpenFile;
        layer_.xFullPathname = FullPathname;
        sqlite3_vfs_register(&layer_, 0);
    }
    ~Registration() { sqlite3_vfs_unregister(&layer_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
    sqlite3_vfs layer_{};
};

}  // namespace

const char* FileLayerName() {
    static Registration registration;
    return registration.name();
}

void ClearRefusal() {
    tRefusal = kErrorSuccess;
}

uint32_t LastRefusal() {
    return tRefusal;
}

uint64_t SyncCount() {
    return gSyncs.load(std::memory_order_relaxed);
}

}  // namespace handset::store
