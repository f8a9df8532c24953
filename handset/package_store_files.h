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

// Copies the listed files from the package into the device folder, making the folders first.
bool CopyPackageFiles(const std::string& hostPackage, const std::string& deviceFolder,
                      const std::vector<std::string>& files, std::string* message);

// Moves the listed files (and then the listed folders, once empty) of the host folder into
// the stash folder, keeping their relative places; what is missing is skipped. With an empty
// stash the files are deleted instead.
void TakeOutFiles(const std::string& hostFolder, const std::vector<std::string>& files,
                  const std::vector<std::string>& folders, const std::string& hostStash);
// Puts what TakeOutFiles stashed back into the host folder.
bool PutBackFiles(const std::string& hostStash, const std::string& hostFolder,
                  std::string* message);

// The file list of a package record and back ('|' cannot occur in a device file name).
std::string JoinNames(const std::vector<std::string>& names);
std::vector<std::string> SplitNames(const std::string& joined);

// Why `folder` may not be removed as package `name`'s folder ("" when it may): it must be
// exactly "<programs>\<name>", with no link on the way from the root.
std::string RemovalRefusal(const std::string& name, const std::string& folder,
                           const std::string& programs);

// Holds ".handset/packages.lock" exclusively for its lifetime: the installers of all
// processes take turns at reading and changing the package records and folders.
class PackageLock {
  public:
    PackageLock();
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
