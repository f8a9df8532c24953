/*
 * Reads the phone's sound profiles out of the current user's registry. Callers give a profile name
 * in any letter case; ReadSoundSettings has FindSoundProfile turn it into the key's own spelling,
 * by way of ListSoundProfiles, and then reads the values from that key through ReadBounded and the
 * string calls. The functions that open a key close it again before they return, and nothing is
 * cached between calls.
 */
#include "platform/shell/sound_profiles.h"

#include <strings.h>

#include "platform/kernel/types.h"
#include "platform/registry/registry.h"

namespace handset {
namespace {

std::string Quoted(std::string_view profile) {
    return "the profile '" + std::string(profile) + "'";
}

// One 32-bit value within 0..max; an absent value keeps *value.
bool ReadBounded(HKEY key, std::string_view profile, const char* name, uint32_t max,
                 uint32_t* value, std::string* problem) {
    uint32_t type = 0, size = 0;
    // Asks for type and size without a buffer first, so that a value of the wrong type gets its
    // own message and is never read as a number.
    RegResult result = RegQueryValue(key, name, &type, nullptr, &size);
    if (result == kErrorFileNotFound) return true;
    uint32_t read = 0;
    if (result == kErrorSuccess && (type != REG_DWORD || size != 4)) {
        *problem = Quoted(profile) + " holds a " + name + " that is not a number";
        return false;
    }
    if (result == kErrorSuccess) result = RegReadDword(key, name, &read);
    // Catches a failure of either call: the query above, or the read after a query that went well.
    if (result != kErrorSuccess) {
        *problem = "cannot read the " + std::string(name) + " of " + Quoted(profile) + " (error " +
                   std::to_string(result) + ": " + ErrorText(result) + ")";
        return false;
    }
    // Checked before *value is written, so a value out of range leaves the caller's default in
    // place. With max 1, a stored 2 is refused and not taken as "on".
    if (read > max) {
        *problem = Quoted(profile) + " holds a " + name + " of " + std::to_string(read) +
                   " (0 to " + std::to_string(max) + " is what a profile holds)";
        return false;
    }
    *value = read;
    return true;
}

}  // namespace

bool SettingsChangeStamp(uint64_t* stamp) {
    return RegChangeStamp(stamp);
}

bool ReadActiveProfileName(std::string* name) {
    HKEY key = 0;
    RegResult result = RegOpenKey(HKEY_CURRENT_USER, kSoundProfilesKey, &key);
    if (result == kErrorSuccess) {
        result = RegReadString(key, kActiveProfileValue, name);
        RegCloseKey(key);
    }
    // Set after RegCloseKey, so the last error tells how the open or the read went, whatever the
    // close did.
    SetLastError(result);
    return result == kErrorSuccess;
}

bool ListSoundProfiles(std::vector<std::string>* names) {
    names->clear();
    HKEY key = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, kSoundProfilesKey, &key) != kErrorSuccess) return false;
    RegResult result = kErrorSuccess;
    // The registry gives no count here: the index climbs until RegEnumKey returns something other
    // than success.
    for (uint32_t index = 0;; ++index) {
        std::string name;
        result = RegEnumKey(key, index, &name);
        if (result != kErrorSuccess) break;
        names->push_back(name);
    }
    RegCloseKey(key);
    // Running out of keys is the one good end of the loop. After another error the result is
    // false, though *names may hold the names read so far.
    return result == kErrorNoMoreItems;
}

bool FindSoundProfile(std::string_view name, std::string* keyName) {
    std::vector<std::string> names;
    if (name.empty() || !ListSoundProfiles(&names)) return false;
    for (const std::string& candidate : names) {
        // strncasecmp looks at no more than the given length, so the sizes must match first;
        // otherwise "Car" would also match "Car kit". The length is passed because a string_view
        // need not end in a terminator.
        if (candidate.size() == name.size() &&
            strncasecmp(candidate.data(), name.data(), name.size()) == 0) {
            *keyName = candidate;
            return true;
        }
    }
    return false;
}

bool IsAccessoryProfile(std::string_view profile) {
    HKEY key = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, std::string(kSoundProfilesKey) + "\\" + std::string(profile),
                   &key) != kErrorSuccess) {
        return false;
    }
    uint32_t type = 0, size = 0;
    // Presence alone decides; the value's type and content are not looked at. A profile that
    // cannot be opened counts as no accessory profile.
    bool accessory =
        RegQueryValue(key, kAccessoryOnlyValue, &type, nullptr, &size) == kErrorSuccess;
    RegCloseKey(key);
    return accessory;
}

bool ReadSoundSettings(std::string_view profile, SoundSettings* settings, std::string* problem) {
    std::string keyName;
    if (!FindSoundProfile(profile, &keyName)) {
        *problem = "the handset has no profile '" + std::string(profile) + "'";
        return false;
    }
    HKEY key = 0;
    RegResult result =
        RegOpenKey(HKEY_CURRENT_USER, std::string(kSoundProfilesKey) + "\\" + keyName, &key);
    if (result != kErrorSuccess) {
        *problem = "cannot open " + Quoted(keyName) + " (error " + std::to_string(result) + ": " +
                   ErrorText(result) + ")";
        return false;
    }
    // Values are gathered in a local copy, so *settings stays untouched unless the whole profile
    // reads well.
    SoundSettings read;
    // The two flags are stored as 32-bit numbers, so they go through ReadBounded in variables of
    // that type, starting from the defaults that an absent value keeps.
    uint32_t vibrate = read.vibrate, alerts = read.alertsSound;
    // The chain stops at the first bad value, and *problem describes that one.
    bool ok = ReadBounded(key, keyName, kRingVolumeValue, kMaxProfileRingVolume, &read.ringVolume,
                          problem) &&
              ReadBounded(key, keyName, kVibrateValue, 1, &vibrate, problem) &&
              ReadBounded(key, keyName, kAlertsSoundValue, 1, &alerts, problem);
    if (ok) {
        uint32_t type = 0, size = 0;
        result = RegQueryValue(key, kRingToneValue, &type, nullptr, &size);
        if (result == kErrorSuccess && type != REG_SZ) {
            *problem = Quoted(keyName) + " holds a " + kRingToneValue + " that is not text";
            ok = false;
        } else if (result == kErrorSuccess) {
            result = RegReadString(key, kRingToneValue, &read.ringTone);
        }
        // An absent ring tone is no error: the default path stays in read.ringTone.
        if (ok && result != kErrorSuccess && result != kErrorFileNotFound) {
            *problem = "cannot read the " + std::string(kRingToneValue) + " of " + Quoted(keyName) +
                       " (error " + std::to_string(result) + ": " + ErrorText(result) + ")";
            ok = false;
        }
    }
    // Errors above only clear `ok` instead of returning, so the key is closed on every path after
    // the open.
    RegCloseKey(key);
    if (!ok) return false;
    read.vibrate = vibrate != 0;
    read.alertsSound = alerts != 0;
    *settings = read;
    return true;
}

}  // namespace handset
