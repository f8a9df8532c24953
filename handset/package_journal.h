// The installer's record of a change in progress. Before an installation, upgrade or removal
// touches anything, what it is going to do is written to ".handset/upgrade/<name>/intent"
// and put on the disk, beside the new version's files (staged there first) and a copy of the
// installed version's setup library. Whatever stops the change (a kill, a power cut), the
// next installer run, boot or handset command finds the record and carries the change through,
// forward, or back to the installed version when the new one cannot be installed; only then
// does the record go. A work folder without a record is a change that never began.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace handset::cli {

// A package record: the folder and every file and folder the package shipped.
struct PackageRecord {
    std::string folder;
    std::vector<std::string> files, folders;
    bool listed = false;  // records of older installers name no files
};

enum class Direction {
    Forward,  // installing the new version (or removing the old one)
    Back,     // the new version failed: putting the installed one back
    Kept,     // neither could be finished; the work folder is kept for a person to look at
};

struct Intent {
    std::string name;
    Direction direction = Direction::Forward;
    bool hasOld = false;  // a version is installed (an upgrade or a removal)
    bool hasNew = false;  // a version is being installed (an installation or an upgrade)
    PackageRecord oldRecord, newRecord;
    // For a first installation: what was there before it, which its undo leaves.
    bool folderExisted = false, setupFolderExisted = false;
    std::vector<std::string> keysBefore;
};

// The work folder's names, below ".handset/upgrade/<name>".
inline constexpr char kWorkFolders[] = "upgrade";
inline constexpr char kIntentName[] = "intent";
inline constexpr char kStagedNew[] = "new";   // the new version's files
inline constexpr char kStashedOld[] = "old";  // the installed version's files, set aside
inline constexpr char kOldSetup[] = "old-setup.dll";

std::string FormatIntent(const Intent& intent);
bool ParseIntent(std::string_view text, Intent* intent);

// Writes the record into the work folder (held by descriptor) whole and on the disk.
bool WriteIntent(int work, const Intent& intent);
// False when there is none (or none that can be read: a record that cannot be read is no
// change this installer began).
bool ReadIntent(int work, Intent* intent);
// Removes the record and puts its removal on the disk: the change is over.
bool RemoveIntent(int work);

}  // namespace handset::cli
