/*
 * Gives the handset's programs file and folder operations on device paths, built on POSIX calls.
 * Paths are resolved by OpenDeviceFile or Entry::Resolve, and the work is then done on
 * descriptors, so it stays with the folder that was resolved. File owns one descriptor and closes
 * it when reassigned, reopened or destroyed. Failures are reported as false with the reason in the
 * last error, set by the path walk, by Fail from errno, or directly. The whole-file readers share
 * one loop that copes with a file changing size meanwhile.
 */
#include "platform/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/kernel/device.h"
#include "platform/kernel/file_support.h"
#include "platform/kernel/types.h"

namespace handset {

using namespace file_support;

namespace {

// CreateAlways empties a file that is there, OpenAlways keeps its contents, CreateNew fails on an
// existing name, and Append makes each write land at the current end of the file.
int OpenFlags(FileAccess access, FileDisposition disposition) {
    int flags = O_CLOEXEC;
    switch (access) {
        case FileAccess::Read:
            flags |= O_RDONLY;
            break;
        case FileAccess::Write:
            flags |= O_WRONLY;
            break;
        case FileAccess::ReadWrite:
            flags |= O_RDWR;
            break;
    }
    switch (disposition) {
        case FileDisposition::OpenExisting:
            break;
        case FileDisposition::CreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case FileDisposition::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileDisposition::OpenAlways:
            flags |= O_CREAT;
            break;
        case FileDisposition::Append:
            flags |= O_CREAT | O_APPEND;
            break;
    }
    return flags;
}

// Matches without recursion by remembering only the last star. Case is folded for ASCII letters
// alone, and "?" stands for one byte.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // A mismatch after a star lets that star swallow one more character and tries again.
            // "*.db" on "a.db.db" first matches the inner ".db", finds name left over, returns
            // here and goes on until it matches the final ".db".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so the match holds only if nothing but stars was left in the pattern.
    return p == pattern.size();
}

}  // namespace

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    // The source gives up the descriptor; otherwise both destructors would close the same number,
    // which may by then belong to another file.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(std::string_view devicePath, FileAccess access, FileDisposition disposition) {
    // An earlier file is closed even if the new one cannot be opened, so a failed Open leaves the
    // object closed.
    Close();
    // O_NONBLOCK is for the open alone; KeepRegularOnly takes it off again once the descriptor
    // proves to be a plain file.
    int fd = OpenDeviceFile(devicePath, OpenFlags(access, disposition) | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    if (!KeepRegularOnly(fd)) {
        // The reason for the refusal is put back after the close, so the caller sees that one.
        uint32_t saved = GetLastError();
        ::close(fd);
        SetLastError(saved);
        return false;
    }
    fd_ = fd;
    return true;
}

// Makes one successful read, which may return fewer bytes than asked for. The end of the file is a
// success with *got at 0, so a caller has to tell it from a failure by the result.
bool File::Read(void* buffer, size_t size, size_t* got) {
    *got = 0;
    if (!IsOpenHandle(fd_)) return false;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        *got = static_cast<size_t>(n);
        return true;
    }
}

// Repeats Read until the buffer is full. A file that ends early fails with kErrorHandleEof, and
// the buffer then already holds the bytes that were there.
bool File::ReadExact(void* buffer, size_t size) {
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        size_t got = 0;
        if (!Read(p, size, &got)) return false;
        if (got == 0) {
            SetLastError(kErrorHandleEof);
            return false;
        }
        p += got;
        size -= got;
    }
    return true;
}

// Writes everything or fails; after a failure, part of the data may already be in the file.
bool File::Write(const void* data, size_t size) {
    if (!IsOpenHandle(fd_)) return false;
    return WriteAll(fd_, data, size);
}

bool File::Seek(int64_t offset, int whence) {
    if (fd_ < 0 || ::lseek(fd_, offset, whence) < 0) return Fail();
    return true;
}

// -1 stands for a closed handle or a failed fstat, and the last error is left as it was.
// ReadOpenedFile then reads on without a known size.
int64_t File::Size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::Flush() {
    if (fd_ < 0 || SyncDescriptor(fd_) != 0) return Fail();
    return true;
}

// May be called repeatedly: the descriptor is set to -1, so a second call does nothing.
void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool GetFileAttributes(std::string_view devicePath, FileAttributes* attributes) {
    // O_PATH needs no read permission on the file itself and works for folders too.
    int fd = OpenDeviceFile(devicePath, O_PATH);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 || Fail();
    ::close(fd);
    if (!ok) return false;
    attributes->isFolder = S_ISDIR(st.st_mode);
    attributes->size = static_cast<uint64_t>(st.st_size);
    attributes->fileId = static_cast<uint64_t>(st.st_ino);
    // Seconds and nanoseconds become one count: 2 s and 500 ns give 2'000'000'500. The cast comes
    // first so that the product is computed in 64 bits.
    attributes->modifiedNs =
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

bool DeleteFile(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    struct stat st;
    // The root (".") and folders are refused here with one fixed error. The look does not follow a
    // link, so a link to a folder is not taken for a folder, and unlinkat removes the link itself.
    if (entry.name == "." ||
        (fstatat(entry.folder, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlinkat(entry.folder, entry.name.c_str(), 0) != 0) return Fail();
    return true;
}

bool CreateFolder(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    if (::mkdirat(entry.folder, entry.name.c_str(), 0755) != 0) return Fail();
    // Files made durable in a folder a power cut takes back would be lost with it: a folder
    // whose name cannot be put on the disk is made, but its creation fails.
    return FlushFolder(entry.folder);
}

// Works from the root down: "\a\b" handles "\a" first, then "\a\b". Folders made before a failure
// stay, and a path without names succeeds at once.
bool CreateFolderTree(std::string_view devicePath) {
    std::vector<std::string> parts;
    if (!SplitDevicePath(devicePath, &parts)) {
        SetLastError(kErrorBadPathName);
        return false;
    }
    std::string path;
    for (const std::string& part : parts) {
        path += "\\" + part;
        FileAttributes attributes;
        if (GetFileAttributes(path, &attributes)) {
            if (attributes.isFolder) continue;
            SetLastError(kErrorAlreadyExists);
            return false;
        }
        // Another process may create the folder between the look above and this call; that it
        // already exists is then no failure.
        if (!CreateFolder(path) && GetLastError() != kErrorAlreadyExists) return false;
    }
    return true;
}

bool RemoveFolder(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    // AT_REMOVEDIR takes folders only, and the system refuses one that still has entries.
    if (::unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR) != 0) return Fail();
    return true;
}

bool FindFiles(std::string_view deviceFolder, std::string_view pattern,
               std::vector<std::string>* names) {
    names->clear();
    int fd = OpenDeviceFile(deviceFolder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // From here the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return Fail();
    }
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (WildcardMatch(pattern, name)) names->emplace_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting by bytes gives callers a repeatable list. Folders that
    // match are listed beside files.
    std::sort(names->begin(), names->end());
    return true;
}

bool FlushFolderNames(std::string_view deviceFolder) {
    const int fd = OpenDeviceFile(deviceFolder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // EINVAL counts as success, as in FlushFolder. For other errors Fail records the reason and
    // returns false, which becomes the result.
    const bool ok = SyncDescriptor(fd) == 0 || errno == EINVAL || Fail();
    ::close(fd);
    return ok;
}

bool CreateUniqueFile(std::string_view deviceFolder, std::string_view prefix,
                      std::string* devicePath) {
    std::string folder(deviceFolder);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    int folderFd = OpenDeviceFile(folder, O_PATH | O_DIRECTORY);
    if (folderFd < 0) return false;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Clock and process id only spread the starting points, so that callers seldom try the same
    // names; uniqueness comes from O_EXCL below.
    unsigned start = static_cast<unsigned>((now ^ (getpid() << 4)) & 0xFFFF);
    for (unsigned i = 0; i < 0x10000; ++i) {
        // The low bit is forced to 1, so a start of 0x1234 gives "1235.tmp" after the prefix, and
        // the numbers used are the odd ones up to FFFF.
        unsigned number = ((start + i) & 0xFFFF) | 1;  // never 0
        char name[32];
        std::snprintf(name, sizeof name, "%X.tmp", number);
        std::string leaf = std::string(prefix) + name;
        // Creating the file is itself the test for a free name, so two processes cannot both get
        // it. The file is left behind empty and closed.
        int fd = ::openat(folderFd, leaf.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::close(folderFd);
            *devicePath = folder + leaf;
            return true;
        }
        // Only a taken name is worth another try. Fail comes before the close, which could change
        // errno.
        if (errno != EEXIST) {
            Fail();
            ::close(folderFd);
            return false;
        }
    }
    ::close(folderFd);
    SetLastError(kErrorFileExists);
    return false;
}

bool ReadWholeFile(std::string_view devicePath, std::string* bytes) {
    return ReadWholeFile(devicePath, bytes, UINT64_MAX);
}

namespace {

// Room for the next read: one byte more than the file's size, so that a read which fills it
// shows a file that grew since; then twice as much, never past one byte beyond maxBytes.
size_t NextCapacity(size_t held, uint64_t expected, uint64_t maxBytes) {
    // Adding one to UINT64_MAX, which means no limit, would wrap to 0 and leave no room at all.
    const uint64_t limit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    const uint64_t wanted = held == 0 ? expected + 1 : 2 * static_cast<uint64_t>(held);
    // A 10000-byte file gets 10001 bytes, then 20002 if it fills them. With maxBytes at 100, a
    // 50-byte file gets 101: the 4096 minimum gives way to the limit.
    return static_cast<size_t>(std::min(std::max<uint64_t>(wanted, 4096), limit));
}

}  // namespace

// Reads from the file's current position, without rewinding. A failed read leaves the bytes
// obtained so far in the string, while a file too large or a lack of memory leaves it empty.
bool ReadOpenedFile(File& file, std::string* bytes, uint64_t maxBytes) {
    bytes->clear();
    int64_t size = file.Size();
    if (size >= 0 && static_cast<uint64_t>(size) > maxBytes) {
        SetLastError(kErrorFileTooLarge);
        return false;
    }
    const uint64_t expected = size > 0 ? static_cast<uint64_t>(size) : 0;
    try {
        size_t held = 0;
        for (;;) {
            // The buffer grows only when full. Since held is at most maxBytes here, NextCapacity
            // gives more than held, and the next read has room.
            if (held == bytes->size()) bytes->resize(NextCapacity(held, expected, maxBytes));
            size_t got = 0;
            if (!file.Read(bytes->data() + held, bytes->size() - held, &got)) {
                bytes->resize(held);
                return false;
            }
            held += got;
            if (held > maxBytes) {  // grew while being read
                bytes->clear();
                SetLastError(kErrorFileTooLarge);
                return false;
            }
            // All the size promised, and no more: the end, without asking again.
            if (got == 0 || (held == expected && held < bytes->size())) break;
        }
        bytes->resize(held);
        return true;
    } catch (const std::bad_alloc&) {
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(*bytes);
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
}

bool ReadWholeFile(std::string_view devicePath, std::string* bytes, uint64_t maxBytes) {
    File file;
    if (!file.Open(devicePath, FileAccess::Read, FileDisposition::OpenExisting)) return false;
    return ReadOpenedFile(file, bytes, maxBytes);
}

// Takes a host path, so the device-path rules do not apply here; the demand for a plain file and
// the size limit do.
bool ReadHostFile(const std::string& hostFile, std::string* bytes, uint64_t maxBytes) {
    int fd = ::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail();
    if (!KeepRegularOnly(fd)) {
        uint32_t saved = GetLastError();
        ::close(fd);
        SetLastError(saved);
        return false;
    }
    File file;
    file.Adopt(fd);
    return ReadOpenedFile(file, bytes, maxBytes);
}

uint64_t FileSyncCount() {
    // Counts attempts, failed ones included. Relaxed order is enough, as no other data is
    // published through the counter.
    return gFileSyncs.load(std::memory_order_relaxed);
}

}  // namespace handset
