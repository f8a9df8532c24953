#include "platform/kernel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/kernel/device.h"
#include "platform/kernel/types.h"

namespace handset {

namespace {

bool Map(std::string_view devicePath, std::string* host) { return MapDevicePath(devicePath, host); }

bool Fail() {
    SetLastErrorFromErrno(errno);
    return false;
}

int OpenFlags(FileAccess access, FileDisposition disposition) {
    int flags = O_CLOEXEC;
    switch (access) {
        case FileAccess::Read: flags |= O_RDONLY; break;
        case FileAccess::Write: flags |= O_WRONLY; break;
        case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    switch (disposition) {
        case FileDisposition::OpenExisting: break;
        case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
        case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case FileDisposition::OpenAlways: flags |= O_CREAT; break;
        case FileDisposition::Append: flags |= O_CREAT | O_APPEND; break;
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

bool FlushFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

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
    std::string host;
    if (!Map(devicePath, &host)) return false;
    int fd = ::open(host.c_str(), OpenFlags(access, disposition), 0644);
    if (fd < 0) return Fail();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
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
    std::string host;
    if (!Map(devicePath, &host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail();
    attributes->isFolder = S_ISDIR(st.st_mode);
    attributes->size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool DeleteFile(std::string_view devicePath) {
    std::string host;
    if (!Map(devicePath, &host)) return false;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlink(host.c_str()) != 0) return Fail();
    return true;
}

bool CopyFile(std::string_view fromDevicePath, std::string_view toDevicePath, bool failIfExists) {
    std::string from, to;
    if (!Map(fromDevicePath, &from) || !Map(toDevicePath, &to)) return false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail();
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        SetLastError(kErrorAccessDenied);
        return false;
    }
    // A copy is made beside the target and renamed over it, so a program being replaced
    // while it runs keeps its old file and a failed copy leaves the old target in place.
    std::string temporary = to + ".new";
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (failIfExists && ::access(to.c_str(), F_OK) == 0) {
        ::close(in);
        SetLastError(kErrorFileExists);
        return false;
    }
    int out = ::open(temporary.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        Fail();
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = Fail();
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = Fail();
    if (ok && ::fsync(out) != 0) ok = Fail();
    if (::close(out) != 0 && ok) ok = Fail();
    if (ok && ::rename(temporary.c_str(), to.c_str()) != 0) ok = Fail();
    if (!ok) {
        int saved = GetLastError();
        ::unlink(temporary.c_str());
        SetLastError(saved);
        return false;
    }
    FlushFolderOf(to);
    return true;
}

bool MoveFile(std::string_view fromDevicePath, std::string_view toDevicePath) {
    std::string from, to;
    if (!Map(fromDevicePath, &from) || !Map(toDevicePath, &to)) return false;
    if (::access(to.c_str(), F_OK) == 0) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail();
    return true;
}

bool CreateFolder(std::string_view devicePath) {
    std::string host;
    if (!Map(devicePath, &host)) return false;
    if (::mkdir(host.c_str(), 0755) != 0) return Fail();
    return true;
}

bool RemoveFolder(std::string_view devicePath) {
    std::string host;
    if (!Map(devicePath, &host)) return false;
    if (::rmdir(host.c_str()) != 0) return Fail();
    return true;
}

bool FindFiles(std::string_view deviceFolder, std::string_view pattern,
               std::vector<std::string>* names) {
    names->clear();
    std::string host;
    if (!Map(deviceFolder, &host)) return false;
    DIR* dir = ::opendir(host.c_str());
    if (dir == nullptr) return Fail();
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
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned start = static_cast<unsigned>((now ^ (getpid() << 4)) & 0xFFFF);
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned number = ((start + i) & 0xFFFF) | 1;  // never 0
        char name[32];
        std::snprintf(name, sizeof name, "%X.tmp", number);
        std::string candidate = folder + std::string(prefix) + name;
        std::string host;
        if (!Map(candidate, &host)) return false;
        int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            *devicePath = candidate;
            return true;
        }
        if (errno != EEXIST) return Fail();
    }
    SetLastError(kErrorFileExists);
    return false;
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Begin(std::string_view devicePath) {
    Abandon();
    if (!Map(devicePath, &target_)) return false;
    temporary_ = target_ + ".new";
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        temporary_.clear();
        return Fail();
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
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) ok = Fail();
    if (!ok) {
        uint32_t saved = GetLastError();
        Abandon();
        SetLastError(saved);
        return false;
    }
    temporary_.clear();
    FlushFolderOf(target_);
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReadWholeFile(std::string_view devicePath, std::string* bytes) {
    File file;
    if (!file.Open(devicePath, FileAccess::Read, FileDisposition::OpenExisting)) return false;
    bytes->clear();
    char buffer[1 << 16];
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, &got)) return false;
        if (got == 0) return true;
        bytes->append(buffer, got);
    }
}

bool WriteWholeFile(std::string_view devicePath, std::string_view bytes) {
    AtomicFileWriter writer;
    return writer.Begin(devicePath) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

}  // namespace handset
