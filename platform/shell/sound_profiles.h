// The phone's sound profiles as its settings keep them, under
// HKEY_CURRENT_USER\ControlPanel\Profiles: one key a profile (the key's name is the profile's),
// the string value "ActiveProfile" of the profiles key naming the one in use, and each
// profile's sound settings as values of its own key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

inline constexpr const char* kSoundProfilesKey = "ControlPanel\\Profiles";
inline constexpr const char* kActiveProfileValue = "ActiveProfile";
inline constexpr const char* kRingVolumeValue = "RingVolume";    // 32-bit, 0 (silent) to 5
inline constexpr const char* kVibrateValue = "Vibrate";          // 32-bit, 0 or 1
inline constexpr const char* kRingToneValue = "RingTone";        // text, a device path
inline constexpr const char* kAlertsSoundValue = "AlertsSound";  // 32-bit, 0 or 1
inline constexpr const char* kAccessoryOnlyValue = "AutoOnly";   // present: never offered
inline constexpr uint32_t kMaxProfileRingVolume = 5;
// The ring tone every new handset has.
inline constexpr const char* kDefaultRingTone = "\\Windows\\Rings\\Tide.wav";

// A profile's sound. A value the profile's key does not hold has the default below, so a
// profile made before its settings existed still rings.
struct SoundSettings {
    uint32_t ringVolume = 3;
    bool vibrate = false;
    std::string ringTone = kDefaultRingTone;
    bool alertsSound = true;
};

// A number that changes whenever any of the phone's settings changes (its registry, by any
// process): cheap enough to ask before every frame, so a reader looks again only when it
// moved. False when the settings cannot be opened.
[[nodiscard]] bool SettingsChangeStamp(uint64_t* stamp);

// The active profile's name; false (last error set) when none is set or the registry cannot
// be read.
[[nodiscard]] bool ReadActiveProfileName(std::string* name);

// The names of the profiles' keys, in the registry's order. False when the profiles key
// cannot be read.
[[nodiscard]] bool ListSoundProfiles(std::vector<std::string>* names);
// The key name of the profile a name means, in any letter case as the registry compares
// names; false when no profile is called so.
[[nodiscard]] bool FindSoundProfile(std::string_view name, std::string* keyName);
// Whether the profile is one only an accessory selects (it has "AutoOnly").
[[nodiscard]] bool IsAccessoryProfile(std::string_view profile);

// The profile's settings. False with *problem set when the profile does not exist, when the
// registry cannot be read, or when a value is of the wrong type or out of range (the
// message names the profile, the value and what it holds).
[[nodiscard]] bool ReadSoundSettings(std::string_view profile, SoundSettings* settings,
                                     std::string* problem);

}  // namespace handset
