// The device root and device paths.
//
// A handset is a host folder holding ".handset/". Device paths are backslash paths below it
// ("\Program Files\Belltide\storage.dat"); anything that would leave the root is refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace handset {

// The handset's host root: $HANDSET_ROOT, else the nearest ancestor of the running
// program's file that holds ".handset/". False when neither names a handset.
bool FindDeviceRoot(std::string* hostRoot);

// Host folder of the handset's own state (databases, locks, clock, log, screen socket).
bool StateFolder(std::string* hostFolder);  // <root>/.handset

// The names of a device path (leading backslash optional, "/" accepted between names), "."
// dropped. False for "..", host absolute paths (a leading "/", "C:", "\\server"), NUL
// characters, and the handset's own state folder ("\.handset\...", any letter case).
bool SplitDevicePath(std::string_view devicePath, std::vector<std::string>* parts);

// Maps a device path to a host path below the root. Refuses what SplitDevicePath refuses and
// symbolic links on the way whose target lies outside the root (or in its state folder).
// On refusal sets last error kErrorBadPathName (or kErrorAccessDenied for an escaping link).
bool MapDevicePath(std::string_view devicePath, std::string* hostPath);

// Opening below the root. Every step is taken from the folder before it without following
// links by name; a link is followed only while it leads inside the root and never into the
// state folder, so no link planted (or swapped in meanwhile) can lead a service out.
//
// The folder that holds a device path's last name, as an O_PATH descriptor, and that name
// ("." for the root itself). A last name that is a link is not followed; by default it must
// lead inside all the same, but a caller that only ever replaces or removes the name itself
// (rename over it, unlink) passes Replaced: whatever the link names is never touched.
// -1 with the last error set; *missing (when given) tells a folder on the way is not there.
enum class LastLink { MustLeadInside, Replaced, Followed };
int OpenDeviceFolderOf(std::string_view devicePath, std::string* name, bool* missing = nullptr,
                       LastLink lastLink = LastLink::MustLeadInside);
// The file or folder itself, opened with open(2) flags (O_NOFOLLOW is implied for every step;
// links inside the root are followed by the walk). -1 with the last error set.
int OpenDeviceFile(std::string_view devicePath, int flags, mode_t mode = 0644);
// Canonical host form of a root folder (remembered for the last root asked about).
std::string CanonicalDeviceRoot(const std::string& root);

// The inverse: a host path below the root as a device path ("\Windows\autoprof.exe").
bool HostToDevicePath(std::string_view hostPath, std::string* devicePath);

// Text helpers on device paths.
std::string DeviceFolderOf(std::string_view devicePath);    // up to and including the last '\'
std::string DeviceFileNameOf(std::string_view devicePath);  // after the last '\'

}  // namespace handset
