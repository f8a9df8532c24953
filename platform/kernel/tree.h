// Folders held by descriptor: walks that never follow a link, removal of a whole tree, and
// the copies and moves an installer makes between folders it holds open.
//
// A name checked and then used again by its host path can meanwhile be swapped for a link
// that leads out of the handset. Here every folder is opened from the descriptor of the one
// above it with O_NOFOLLOW, and every entry is created, renamed or removed on its folder's
// descriptor, so what a walk touches is always the folder it opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace handset {

// A descriptor that closes itself.
class FolderHandle {
  public:
    explicit FolderHandle(int fd = -1) : fd_(fd) {}
    ~FolderHandle() { Reset(); }
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.Release()) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset();

  private:
    int fd_;
};

// The names of a relative path ("a\b" or "a/b"); false for an empty name, ".", ".." or a NUL.
bool SplitRelativePath(std::string_view relative, std::vector<std::string>* parts);

// The folder `relative` below the folder `at`, every step opened with O_DIRECTORY|O_NOFOLLOW:
// a link anywhere on the way is refused (access denied), never followed. With `create`,
// missing folders are made, each synced into its parent. Invalid (last error set) on failure.
FolderHandle OpenFolderBelow(int at, std::string_view relative, bool create = false);
// The same from the handset's root ("\Program Files\Belltide"), and below its state folder
// ("upgrade\Belltide").
FolderHandle OpenDeviceFolderStrictly(std::string_view devicePath, bool create = false);
FolderHandle OpenStateFolderBelow(std::string_view relative, bool create = false);

// Removes the entry `name` of the folder `at` with everything it holds, walking by
// descriptors: a link is removed itself and never followed; a folder that turns into a link
// or into another folder while the walk is at it is refused (false, access denied) and
// nothing beyond it is touched. A missing entry is no failure.
bool RemoveTreeAt(int at, const std::string& name);
// The same for an entry that must be a real folder: a link or a file at `name` is refused.
bool RemoveFolderTreeAt(int at, const std::string& name);
// Removes the file (or link) `relative` below `at`; the folders on the way must be real
// folders. A missing one is no failure; a folder there is refused.
bool RemoveFileBelow(int at, std::string_view relative);
// Removes the folder `relative` below `at` when it is empty; true when it is gone.
bool RemoveEmptyFolderBelow(int at, std::string_view relative);

// Moves the file `relative` of the folder `from` to the same place below `to`, making the
// folders on the way there. With keepExisting, a file already at the destination stays and
// the source is left where it is (true all the same). False when the source is missing.
bool MoveFileBelow(int from, int to, std::string_view relative, bool keepExisting);

// The plain file `relative` below `at`, opened for reading: no link is followed on the way or
// at its name, and a FIFO or device is refused at once. -1 with the last error set.
int OpenFileBelow(int at, std::string_view relative);

// The names in the folder (no "." or ".."), in name order.
bool FolderNames(int folder, std::vector<std::string>* names);

// Every file (not folder) below `at`, relative and backslash-separated, in name order.
bool ListFilesBelow(int at, std::vector<std::string>* files);

// Puts the folder's entries on the disk (an O_PATH descriptor is reopened for it).
bool SyncFolder(int folder);

}  // namespace handset
