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
#include "platform/kernel/types.h"

namespace handset {

namespace {

bool Fail() {
    SetLastErrorFromErrno(errno);
    return false;
}

// A folder descriptor with the name of an entry in it, closed on leaving.
struct Entry {
    int folder = -1;
    std::string name;
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (folder >= 0) ::close(folder);
    }
    bool Resolve(std::string_view devicePath, LastLink lastLink = LastLink::MustLeadInside) {
        folder = OpenDeviceFolderOf(devicePath, &name, nullptr, lastLink);
        return folder >= 0;
    }
};

// Only plain files are handed out: opening a FIFO, socket or device would wait for a peer or
// read without end, so it is opened without waiting and refused at once.
bool KeepRegularOnly(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail();
    if (S_ISREG(st.st_mode)) {
        int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    SetLastError(kErrorAccessDenied);
    return false;
}

// A name beside the target no other writer picks: process, a counter and random bits. Never
// "*.tmp", which the phone's programs claim for their own unique files.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    unsigned long long noise = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%llx.new", static_cast<int>(getpid()),
                  counter.fetch_add(1), noise & 0xFFFFFFFFull);
    std::string name = target.size() > 120 ? target.substr(0, 120) : target;
    return name + suffix;
}

// Creates the temporary file exclusively, never through a link planted at its name.
int CreateTemporary(int folder, const std::string& target, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = TemporaryName(target);
        int fd = ::openat(folder, name->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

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

// False (invalid handle) for a file object that was never opened or is closed already.
bool IsOpenHandle(int fd) {
    if (fd >= 0) return true;
    SetLastError(kErrorInvalidHandle);
    return false;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FlushFolder(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// The phone's file system compares names without regard to letter case.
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
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(std::string_view devicePath, FileAccess access, FileDisposition disposition) {
    Close();
    int fd = OpenDeviceFile(devicePath, OpenFlags(access, disposition) | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    if (!KeepRegularOnly(fd)) {
        uint32_t saved = GetLastError();
        ::close(fd);
        SetLastError(saved);
        return false;
    }
    fd_ = fd;
    return true;
}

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

bool File::Write(const void* data, size_t size) {
    if (!IsOpenHandle(fd_)) return false;
    return WriteAll(fd_, data, size);
}

bool File::Seek(int64_t offset, int whence) {
    if (fd_ < 0 || ::lseek(fd_, offset, whence) < 0) return Fail();
    return true;
}

int64_t File::Size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::Flush() {
    if (fd_ < 0 || ::fsync(fd_) != 0) return Fail();
    return true;
}

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool GetFileAttributes(std::string_view devicePath, FileAttributes* attributes) {
    int fd = OpenDeviceFile(devicePath, O_PATH);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 || Fail();
    ::close(fd);
    if (!ok) return false;
    attributes->isFolder = S_ISDIR(st.st_mode);
    attributes->size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool DeleteFile(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    struct stat st;
    if (entry.name == "." ||
        (fstatat(entry.folder, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlinkat(entry.folder, entry.name.c_str(), 0) != 0) return Fail();
    return true;
}

namespace {

bool CopyBytes(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail();
        if (n == 0) return true;
        if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
    }
}

// Puts the temporary over the target; with failIfExists only when no target is there.
bool RenameOver(int folder, const std::string& temporary, const std::string& target,
                bool failIfExists) {
    if (!failIfExists) return ::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0;
    if (::renameat2(folder, temporary.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (fstatat(folder, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, temporary.c_str(), folder, target.c_str()) == 0;
}

// The copy of an open source into the folder under name, made beside it and renamed over it.
bool CopyInto(int in, mode_t mode, int folder, const std::string& name, bool failIfExists) {
    struct stat st;
    if (failIfExists && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        SetLastError(kErrorFileExists);
        return false;
    }
    std::string temporary;
    int out = CreateTemporary(folder, name, mode & 07777, &temporary);
    if (out < 0) return Fail();
    bool ok = CopyBytes(in, out);
    if (ok && ::fchmod(out, mode & 07777) != 0) ok = Fail();
    if (ok && ::fsync(out) != 0) ok = Fail();
    if (::close(out) != 0 && ok) ok = Fail();
    if (ok && !RenameOver(folder, temporary, name, failIfExists)) {
        if (errno == EEXIST) {
            SetLastError(kErrorFileExists);
            ok = false;
        } else {
            ok = Fail();
        }
    }
    if (!ok) {
        uint32_t saved = GetLastError();
        ::unlinkat(folder, temporary.c_str(), 0);
        SetLastError(saved);
        return false;
    }
    FlushFolder(folder);
    return true;
}

bool OpenSource(int fd, struct stat* st) {
    if (fd < 0) return false;
    if (!KeepRegularOnly(fd) || fstat(fd, st) != 0) {
        uint32_t saved = GetLastError();
        ::close(fd);
        SetLastError(saved);
        return false;
    }
    return true;
}

}  // namespace

bool CopyFile(std::string_view fromDevicePath, std::string_view toDevicePath, bool failIfExists) {
    // A copy is made beside the target and renamed over it, so a program being replaced
    // while it runs keeps its old file and a failed copy leaves the old target in place.
    Entry to;
    struct stat st;
    int in = OpenDeviceFile(fromDevicePath, O_RDONLY | O_NONBLOCK);
    if (!OpenSource(in, &st)) return false;
    bool ok = to.Resolve(toDevicePath, LastLink::Replaced);
    if (ok && to.name == ".") {
        SetLastError(kErrorAccessDenied);
        ok = false;
    }
    ok = ok && CopyInto(in, st.st_mode, to.folder, to.name, failIfExists);
    ::close(in);
    return ok;
}

bool ImportHostFile(const std::string& hostFile, std::string_view toDevicePath) {
    Entry to;
    struct stat st;
    int in = ::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail();
    if (!OpenSource(in, &st)) return false;
    bool ok = to.Resolve(toDevicePath, LastLink::Replaced) && to.name != "." &&
              CopyInto(in, st.st_mode, to.folder, to.name, false);
    ::close(in);
    return ok;
}

bool MoveFile(std::string_view fromDevicePath, std::string_view toDevicePath) {
    Entry from, to;
    if (!from.Resolve(fromDevicePath) || !to.Resolve(toDevicePath)) return false;
    if (from.name == "." || to.name == ".") {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    int result =
        ::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        if (fstatat(to.folder, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
        } else {
            result = ::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str());
        }
    }
    if (result == 0) return true;
    if (errno == EEXIST) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    return Fail();
}

bool CreateFolder(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    if (::mkdirat(entry.folder, entry.name.c_str(), 0755) != 0) return Fail();
    return true;
}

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
        if (!CreateFolder(path) && GetLastError() != kErrorAlreadyExists) return false;
    }
    return true;
}

bool RemoveFolder(std::string_view devicePath) {
    Entry entry;
    if (!entry.Resolve(devicePath)) return false;
    if (::unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR) != 0) return Fail();
    return true;
}

bool FindFiles(std::string_view deviceFolder, std::string_view pattern,
               std::vector<std::string>* names) {
    names->clear();
    int fd = OpenDeviceFile(deviceFolder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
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
    std::sort(names->begin(), names->end());
    return true;
}

bool CreateUniqueFile(std::string_view deviceFolder, std::string_view prefix,
                      std::string* devicePath) {
    std::string folder(deviceFolder);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    int folderFd = OpenDeviceFile(folder, O_PATH | O_DIRECTORY);
    if (folderFd < 0) return false;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned start = static_cast<unsigned>((now ^ (getpid() << 4)) & 0xFFFF);
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned number = ((start + i) & 0xFFFF) | 1;  // never 0
        char name[32];
        std::snprintf(name, sizeof name, "%X.tmp", number);
        std::string leaf = std::string(prefix) + name;
        int fd = ::openat(folderFd, leaf.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::close(folderFd);
            *devicePath = folder + leaf;
            return true;
        }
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

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Begin(std::string_view devicePath) {
    Abandon();
    std::string name;
    int folder = OpenDeviceFolderOf(devicePath, &name, nullptr, LastLink::Replaced);
    if (folder < 0) return false;
    if (name == ".") {
        ::close(folder);
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return BeginIn(folder, name);
}

bool AtomicFileWriter::BeginState(std::string_view name) {
    Abandon();
    std::string leaf(name);
    if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..") {
        SetLastError(kErrorBadPathName);
        return false;
    }
    int folder = OpenStateFolder();
    if (folder < 0) return false;
    return BeginIn(folder, leaf);
}

bool AtomicFileWriter::BeginIn(int folder, const std::string& name) {
    folder_ = folder;
    target_ = name;
    fd_ = CreateTemporary(folder_, target_, 0644, &temporary_);
    if (fd_ < 0) {
        Fail();
        uint32_t saved = GetLastError();
        temporary_.clear();
        Abandon();
        SetLastError(saved);
        return false;
    }
    return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
    if (!IsOpenHandle(fd_)) return false;
    return WriteAll(fd_, data, size);
}

bool AtomicFileWriter::Commit() {
    if (!IsOpenHandle(fd_)) return false;
    bool ok = ::fsync(fd_) == 0 || Fail();
    if (::close(fd_) != 0 && ok) ok = Fail();
    fd_ = -1;
    if (ok && ::renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) ok = Fail();
    if (!ok) {
        uint32_t saved = GetLastError();
        Abandon();
        SetLastError(saved);
        return false;
    }
    temporary_.clear();
    FlushFolder(folder_);
    Abandon();
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty() && folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

bool ReadWholeFile(std::string_view devicePath, std::string* bytes) {
    return ReadWholeFile(devicePath, bytes, UINT64_MAX);
}

bool ReadWholeFile(std::string_view devicePath, std::string* bytes, uint64_t maxBytes) {
    File file;
    if (!file.Open(devicePath, FileAccess::Read, FileDisposition::OpenExisting)) return false;
    bytes->clear();
    int64_t size = file.Size();
    if (size >= 0 && static_cast<uint64_t>(size) > maxBytes) {
        SetLastError(kErrorFileTooLarge);
        return false;
    }
    char buffer[1 << 16];
    try {
        for (;;) {
            size_t got = 0;
            if (!file.Read(buffer, sizeof buffer, &got)) return false;
            if (got == 0) return true;
            if (bytes->size() + got > maxBytes) {  // grew while being read
                bytes->clear();
                SetLastError(kErrorFileTooLarge);
                return false;
            }
            bytes->append(buffer, got);
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(*bytes);
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
}

bool WriteWholeFile(std::string_view devicePath, std::string_view bytes) {
    AtomicFileWriter writer;
    return writer.Begin(devicePath) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

bool WriteStateFile(std::string_view name, std::string_view bytes) {
    AtomicFileWriter writer;
    return writer.BeginState(name) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

}  // namespace handset
