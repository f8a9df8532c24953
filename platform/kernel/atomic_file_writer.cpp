// Whole-file replacement through a temporary beside the target, renamed over it on commit.
#include "platform/kernel/atomic_file_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/kernel/device.h"
#include "platform/kernel/file_support.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset {

using namespace file_support;

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Begin(std::string_view devicePath) {
    Abandon();
    std::string name;
    int folder = OpenDeviceFolderOf(devicePath, &name, nullptr, LastLink::Replaced);
    if (folder < 0) return false;
    // A path that ends in "." names a folder and leaves no file to replace. The descriptor is not
    // yet in folder_, so Abandon would miss it and it is closed here.
    if (name == ".") {
        ::close(folder);
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return BeginIn(folder, name);
}

bool AtomicFileWriter::BeginState(std::string_view name) {
    Abandon();
    // A name, or names below the state folder ("upgrade/Belltide/record"): the folder is
    // walked without following a link, the last name is only ever renamed over.
    const size_t slash = name.rfind('/');
    // "upgrade/Belltide/record" splits into the folder "upgrade/Belltide" and the leaf "record";
    // "clock" has no folder part. A trailing slash leaves an empty leaf, which is refused.
    const std::string leaf(slash == std::string_view::npos ? name : name.substr(slash + 1));
    if (leaf.empty() || leaf == "." || leaf == "..") {
        SetLastError(kErrorBadPathName);
        return false;
    }
    int folder = OpenStateFolder(slash == std::string_view::npos ? std::string_view()
                                                                 : name.substr(0, slash));
    if (folder < 0) return false;
    return BeginIn(folder, leaf);
}

bool AtomicFileWriter::BeginAt(int folder, std::string_view name) {
    Abandon();
    std::string leaf(name);
    if (leaf.empty() || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..") {
        SetLastError(kErrorBadPathName);
        return false;
    }
    // Abandon closes folder_, so the writer works on a duplicate and the caller's descriptor stays
    // open.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return Fail();
    return BeginIn(own, leaf);
}

// Takes over the folder descriptor whether it succeeds or fails; callers must not close it
// afterwards.
bool AtomicFileWriter::BeginIn(int folder, const std::string& name) {
    folder_ = folder;
    target_ = name;
    fd_ = CreateTemporary(folder_, target_, 0644, &temporary_);
    if (fd_ < 0) {
        Fail();
        uint32_t saved = GetLastError();
        // Cleared so that Abandon does not unlink a name this writer failed to create. The error
        // is saved around the call because the cleanup could overwrite it.
        temporary_.clear();
        Abandon();
        SetLastError(saved);
        return false;
    }
    return true;
}

// A failure here is not remembered: Commit would still rename the short file, so a caller that
// gets false must abandon the write.
bool AtomicFileWriter::Write(const void* data, size_t size) {
    if (!IsOpenHandle(fd_)) return false;
    return WriteAll(fd_, data, size);
}

bool AtomicFileWriter::Commit(Flush flush) {
    if (!IsOpenHandle(fd_)) return false;
    // The data is flushed before the rename, so that after a power cut the target's name does not
    // lead to bytes that never reached the disk.
    bool ok = flush == Flush::Skip || SyncDescriptor(fd_) == 0 || Fail();
    if (::close(fd_) != 0 && ok) ok = Fail();
    // Reset even when close failed, so that Abandon does not close the same number twice.
    fd_ = -1;
    if (ok && ::renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) ok = Fail();
    if (!ok) {
        uint32_t saved = GetLastError();
        Abandon();
        SetLastError(saved);
        return false;
    }
    temporary_.clear();
    // The new file is in place; one a power cut could still take back is not committed.
    ok = flush == Flush::Skip || FlushFolder(folder_);
    const uint32_t saved = GetLastError();
    Abandon();
    SetLastError(saved);
    return ok;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // The unlink is relative to folder_, so it has to come before that descriptor is closed. With
    // all fields reset, a second call does nothing.
    if (!temporary_.empty() && folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace handset
