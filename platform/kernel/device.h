// The device root and device paths.
//
// A handset is a host folder holding ".handset/". Device paths are backslash paths below it
// ("\Program Files\Belltide\storage.dat"); anything that would leave the root is refused.
#pragma once

#include <string>
#include <string_view>

namespace handset {

// The handset's host root: $HANDSET_ROOT, else the nearest ancestor of the running
// program's file that holds ".handset/". False when neither names a handset.
bool FindDeviceRoot(std::string* hostRoot);

// Host folder of the handset's own state (databases, locks, clock, log, screen socket).
bool StateFolder(std::string* hostFolder);  // <root>/.handset

// Maps a device path (leading backslash optional, "/" accepted between names) to a host path
// below the root. Refuses "..", host absolute paths (a leading "/", "C:", "\\server"), NUL
// characters, and symbolic links whose target lies outside the root (or nowhere).
// On refusal sets last error kErrorBadPathName (or kErrorAccessDenied for an escaping link).
bool MapDevicePath(std::string_view devicePath, std::string* hostPath);

// The inverse: a host path below the root as a device path ("\Windows\autoprof.exe").
bool HostToDevicePath(std::string_view hostPath, std::string* devicePath);

// Text helpers on device paths.
std::string DeviceFolderOf(std::string_view devicePath);  // up to and including the last '\'
std::string DeviceFileNameOf(std::string_view devicePath);  // after the last '\'

}  // namespace handset
