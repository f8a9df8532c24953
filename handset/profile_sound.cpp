/*
 * Turns a profile name or ring tone path from the command into settings or samples the ringer can
 * play. LoadRingTone works in stages (path, file, WAV, mono at the ringer's rate); the first stage
 * that fails puts its own reason in *problem and ends the load before *tone is written.
 */
#include "handset/profile_sound.h"

#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/sound/ringer.h"

namespace handset::cli {

bool NormalDevicePath(std::string_view devicePath, std::string* normal) {
    std::vector<std::string> parts;
    if (devicePath.empty() || !SplitDevicePath(devicePath, &parts) || parts.empty()) return false;
    normal->clear();
    // Parts "Windows" and "ring.wav" give "\Windows\ring.wav"; a path with no parts, such as the
    // root, was refused above.
    for (const std::string& part : parts) *normal += "\\" + part;
    return true;
}

bool LoadRingTone(std::string_view devicePath, Pcm* tone, std::string* problem) {
    std::string path;
    if (!NormalDevicePath(devicePath, &path)) {
        *problem = "'" + std::string(devicePath) + "' is no file on the handset";
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, &bytes, kMaxSoundFileBytes)) {
        // Fetched before the message is built, since a later call may change the last error.
        const uint32_t error = GetLastError();
        *problem = error == kErrorFileNotFound || error == kErrorPathNotFound
                       ? "the ring tone " + path + " is missing"
                       : "the ring tone " + path + " cannot be read (error " +
                             std::to_string(error) + ": " + ErrorText(error) + ")";
        return false;
    }
    Pcm read;
    std::string why;
    if (!DecodeWav(bytes, &read, &why)) {
        *problem = "the ring tone " + path + " is no sound the phone plays: " + why;
        return false;
    }
    *tone = ToMono(read, kRingRate);
    return true;
}

bool ProfileSettings(std::string_view name, std::string* keyName, SoundSettings* settings,
                     std::string* problem) {
    if (!FindSoundProfile(name, keyName)) {
        *problem = "the handset has no profile '" + std::string(name) + "'";
        return false;
    }
    // Reads under the spelling FindSoundProfile gave, not the one typed.
    return ReadSoundSettings(*keyName, settings, problem);
}

}  // namespace handset::cli
