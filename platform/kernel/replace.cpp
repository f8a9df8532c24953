// Whole-file replacement: copies and atomic writes made beside the target under a name of
// their own and renamed over it, so a failed one leaves the old file exactly as it was.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/device.h"
#include "platform/kernel/file_support.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset {

using namespace file_support;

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
    if (ok && SyncDescriptor(out) != 0) ok = Fail();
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
    // The copy is in place, but a folder whose names cannot be put on the disk may come back
    // from a power cut without it: that is a failure to report.
    return FlushFolder(folder);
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
    int in = ::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail();
    const bool ok = ImportOpenFile(in, toDevicePath);
    ::close(in);
    return ok;
}

bool ImportOpenFile(int source, std::string_view toDevicePath) {
    Entry to;
    struct stat st;
    if (!KeepRegularOnly(source) || fstat(source, &st) != 0) return false;
    if (::lseek(source, 0, SEEK_SET) < 0) return Fail();
    if (!to.Resolve(toDevicePath, LastLink::Replaced)) return false;
    if (to.name == ".") {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return CopyInto(source, st.st_mode, to.folder, to.name, false);
}

bool CopyOpenFileInto(int source, int folder, const std::string& name) {
    struct stat st;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        SetLastError(kErrorBadPathName);
        return false;
    }
    if (!KeepRegularOnly(source) || fstat(source, &st) != 0) return false;
    if (::lseek(source, 0, SEEK_SET) < 0) return Fail();
    return CopyInto(source, st.st_mode, folder, name, false);
}

bool WriteWholeFile(std::string_view devicePath, std::string_view bytes, Flush flush) {
    AtomicFileWriter writer;
    return writer.Begin(devicePath) && writer.Write(bytes.data(), bytes.size()) &&
           writer.Commit(flush);
}

bool WriteStateFile(std::string_view name, std::string_view bytes) {
    AtomicFileWriter writer;
    return writer.BeginState(name) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

}  // namespace handset
