// The sound settings of the handset's profiles as the handset command names them: the keys
// "profile set" takes and "profile" shows, their values in words, and the ring tone a
// profile names read into what the ringer plays.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/sound_profiles.h"
#include "platform/sound/wav.h"

namespace handset::cli {

// "volume", "vibrate", "alerts", "ring_tone": the keys of text and JSON output alike.
inline constexpr const char* kSettingKeys[] = {"volume", "vibrate", "alerts", "ring_tone"};

// The tone at a device path of the handset as one channel at the ringer's rate. False with
// *problem saying why it cannot ring: the path is none of the handset's, the file is missing,
// cannot be read or is no sound the phone plays.
bool LoadRingTone(std::string_view devicePath, Pcm* tone, std::string* problem);

// A device path written as the registry keeps it: one leading backslash, backslashes between
// the names. False for what is no path on the handset.
bool NormalDevicePath(std::string_view devicePath, std::string* normal);

// The profile the command names, its key's own spelling and its settings; false with
// *problem set (no such profile, settings that cannot be read).
bool ProfileSettings(std::string_view name, std::string* keyName, SoundSettings* settings,
                     std::string* problem);

// "on" / "off".
inline const char* OnOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace handset::cli
