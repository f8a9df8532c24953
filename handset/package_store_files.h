// The installer's file work: what a package ships, copying it in, taking it out again, and
// the lock that lets one installer at a time change the installed packages.
#pragma once

#include <string>
#include <vector>

namespace handset::cli {

// The package's regular files and folders, relative and backslash-separated, folders before
// what they hold. False (with a message) when the package cannot be read or names a file the
// phone's file system cannot hold.
bool ListPackage(const std::string& hostPackage, std::vector<std::string>* files,
                 std::vector<std::string>* folders, std::string* message);

// Copies the listed files from the host package into the folder held by `staged` (the
// installer's work folder), each on the disk before this returns.
bool StagePackageFiles(const std::string& hostPackage, int staged,
                       const std::vector<std::string>& files, std::string* message);

// Copies the listed files from the staged folder into the device folder, making the folders
// first; each is replaced whole and put on the disk.
bool PlaceStagedFiles(int staged, const std::string& deviceFolder,
                      const std::vector<std::string>& files, std::string* message);

// Moves the listed files of the client folder into the stash, keeping their relative places
// (one already in the stash stays, and so does the client's), puts the stash's new names on
// the disk, then removes the listed folders that are left empty, deepest first.
void SetAsideFiles(int client, int stash, const std::vector<std::string>& files,
                   const std::vector<std::string>& folders);
// Deletes the listed files of the client folder but those in `keep`, then the listed folders
// left empty.
void DeleteShippedFiles(int client, const std::vector<std::string>& files,
                        const std::vector<std::string>& folders,
                        const std::vector<std::string>& keep);
// Moves everything in the stash back into the client folder, over what is there, and puts the
// client folder's names on the disk.
bool PutBackFiles(int stash, int client, std::string* message);

// The file list of a package record and back ('|' cannot occur in a device file name).
std::string JoinNames(const std::vector<std::string>& names);
std::vector<std::string> SplitNames(const std::string& joined);

// Why `folder` may not be removed as package `name`'s folder ("" when it may): it must be
// exactly "<programs>\<name>", with no link on the way from the root.
std::string RemovalRefusal(const std::string& name, const std::string& folder,
                           const std::string& programs);

// Holds ".handset/packages.lock" exclusively for its lifetime: the installers of all
// processes take turns at reading and changing the package records and folders. Without
// `wait`, it is not held when another process holds it.
class PackageLock {
  public:
    explicit PackageLock(bool wait = true);
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Why the lock could not be taken (the last error after a PackageLock that is not held), for
// the installer's message.
std::string LockFailure();

}  // namespace handset::cli
