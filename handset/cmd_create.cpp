// handset create: makes a new phone in a host folder.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handset/autoprof/profile_state.h"
#include "handset/cli_util.h"
#include "handset/ring_tone.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "platform/registry/registry.h"
#include "platform/shell/sound_profiles.h"
#include "platform/sound/wav.h"

namespace handset::cli {

namespace {

// Lays out a handset in a host folder as a chain of steps that ends at the first failure.
// RunCreate checks the arguments and the zone before anything is written; CreateHandset then makes
// the folder, resolves its real path, marks it with .handset and publishes it in HANDSET_ROOT, and
// the later steps work with device paths and registry keys. Steps that fail return false and fill
// one error string, which CreateHandset reports. Whether .handset was there beforehand decides if
// the active profile and the clock are kept, while the sound and locale writers look for existing
// values themselves.
constexpr const char* kName = "create";
constexpr const char* kUtilityDevicePath = "\\Windows\\autoprof.exe";

// One row of the table below. The key names the registry subkey and name is a value inside it;
// both they and the order are written again on each run, while the sound fields are only defaults
// for values that are absent.
struct StandardProfile {
    const char* key;
    const char* name;
    uint32_t order;
    bool accessoryOnly;  // selected by an accessory, never offered to the user
    // The sound a new phone gives it.
    uint32_t ringVolume;
    bool vibrate;
    bool alertsSound;
};
// Rows are written from top to bottom. WriteProfiles activates "Normal" by that literal, so a row
// with this key has to stay.
constexpr StandardProfile kProfiles[] = {
    {"Normal", "Normal", 0, false, 3, false, true},
    {"Silent", "Silent", 1, false, 0, false, false},
    {"Meeting", "Meeting", 2, false, 0, true, false},
    {"Loud", "Loud", 3, false, 5, true, true},
    {"Automatic", "Automatic", 4, false, 3, false, true},
    // A headset rings quietly in the ear; a car kit rings through the car's loudspeakers,
    // where a vibrating phone in a holder is not felt.
    {"Headset", "Headset", 5, true, 2, false, true},
    {"Car", "Car", 6, true, 5, false, true},
};

// The locale service reads these; a phone is made with English (United States).
constexpr const char* kInternationalKey = "ControlPanel\\International";
struct LocaleSetting {
    const char* name;
    const char* value;
};
// Each pair is a registry value name and the text it gets when no string can be read under that
// name.
constexpr LocaleSetting kLocaleDefaults[] = {
    {"Language", "English"}, {"ShortDate", "M/d/yyyy"}, {"TimeFormat", "h:mm:ss tt"}};

void PrintHelp() {
    std::printf(
        "usage: handset create [--force] [--zone NAME|+HH:MM] DIR\n\n"
        "Makes a new handset in DIR (created when missing): the folders \\Windows,\n"
        "\\Windows\\StartUp and \\Program Files, the profile utility \\Windows\\autoprof.exe,\n"
        "the phone's profiles under HKEY_CURRENT_USER\\ControlPanel\\Profiles (Normal,\n"
        "Silent, Meeting, Loud, Automatic, and the accessory profiles Headset and Car) with\n"
        "their sound settings (see handset profile --help) and Normal active, the ring tone\n"
        "\\Windows\\Rings\\Tide.wav, English (United States) locale settings under\n"
        "HKEY_CURRENT_USER\\ControlPanel\\International, and its clock in the host's time\n"
        "zone (or --zone: a tz database name such as Europe/Berlin, or a fixed offset)\n"
        "without offset.\n"
        "A DIR that already holds a handset is refused; with --force its standard parts\n"
        "are laid anew (folders, profile utility, ring tone, the profiles' names and order)\n"
        "and everything else is kept: files, other registry keys, notifications, the active\n"
        "profile, sound settings already set, the locale settings, the clock.\n");
}

// stat follows links, so a link that leads to a folder counts as one. A path that cannot be
// examined counts as no folder.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the path one prefix at a time, parents first, since mkdir makes a single level. For "/a/b"
// the search starts behind the leading slash, so the prefixes are "/a" and then, with no slash
// left, the whole "/a/b". An empty path makes nothing and returns true; realpath in CreateHandset
// then refuses it.
bool MakeHostFolders(const std::string& path, std::string* error) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty() || IsFolder(partial)) continue;
        // EEXIST is let through because the folder may have appeared since the check above. If a
        // plain file has the name, the next mkdir below it fails, or the caller's own folder check
        // does.
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot make " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// " (error 19: read-only file system)"
std::string Cause(uint32_t code) {
    return " (error " + std::to_string(code) + ": " + ErrorText(code) + ")";
}

// A folder that is already there counts as success, which lets --force run over an existing
// handset. The cause is read from GetLastError right after CreateFolder, before another call can
// replace it.
bool MakeDeviceFolder(const char* devicePath, std::string* error) {
    FileAttributes attributes;
    if (GetFileAttributes(devicePath, &attributes) && attributes.isFolder) return true;
    if (CreateFolder(devicePath)) return true;
    *error = std::string("cannot make ") + devicePath + Cause(GetLastError());
    return false;
}

// The utility is built beside the handset command. It is copied in with its own mode (the
// execute bit with it), made beside the target and renamed over it: nothing is changed by
// name afterwards, so no link swapped in meanwhile can lead a change elsewhere.
bool InstallProfileUtility(std::string* error) {
    char self[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        *error = "cannot find the handset program's own folder";
        return false;
    }
    std::string source(self, static_cast<size_t>(length));
    // Swaps the program's own file name for the utility's: "/opt/bin/handset" becomes
    // "/opt/bin/autoprof.exe".
    source = source.substr(0, source.find_last_of('/')) + "/autoprof.exe";
    struct stat built {};
    if (stat(source.c_str(), &built) != 0) {
        *error = "the profile utility is missing: " + source;
        return false;
    }
    // 0111 covers the execute bits of owner, group and others; one of them is enough. The mode
    // matters here because the copy takes it over.
    if (!S_ISREG(built.st_mode) || (built.st_mode & 0111) == 0) {
        *error = "the profile utility " + source + " is no program";
        return false;
    }
    if (!ImportHostFile(source, kUtilityDevicePath)) {
        *error = std::string("cannot install ") + kUtilityDevicePath + " from " + source +
                 Cause(GetLastError());
        return false;
    }
    return true;
}

// A sound setting the user already chose stays, as locale settings do.
RegResult WriteDwordIfAbsent(HKEY key, const char* name, uint32_t value) {
    // With no data buffer the query asks only whether the value exists. Its type is not compared,
    // so a value of another type also counts as present and is left alone.
    uint32_t type = 0, size = 0;
    if (RegQueryValue(key, name, &type, nullptr, &size) == kErrorSuccess) return kErrorSuccess;
    return RegWriteDword(key, name, value);
}

// Each value is tested by itself, so a profile that has only some of its sound settings keeps
// those and gets the rest. After a failed write the remaining steps are skipped and that first
// result is returned.
RegResult WriteSoundIfAbsent(HKEY key, const StandardProfile& profile) {
    RegResult result = WriteDwordIfAbsent(key, kRingVolumeValue, profile.ringVolume);
    if (result == kErrorSuccess) result = WriteDwordIfAbsent(key, kVibrateValue, profile.vibrate);
    if (result == kErrorSuccess)
        result = WriteDwordIfAbsent(key, kAlertsSoundValue, profile.alertsSound);
    uint32_t type = 0, size = 0;
    // The ring tone is a string, so it repeats the existence test here instead of going through
    // WriteDwordIfAbsent.
    if (result == kErrorSuccess &&
        RegQueryValue(key, kRingToneValue, &type, nullptr, &size) != kErrorSuccess) {
        result = RegWriteString(key, kRingToneValue, kDefaultRingTone);
    }
    return result;
}

// Opens or makes the profile's subkey and carries one result through the steps, so the first
// failure is the one reported. Name and Order are overwritten even on an existing handset; the
// sound settings only fill gaps.
bool WriteProfile(HKEY profiles, const StandardProfile& profile, std::string* error) {
    HKEY key = 0;
    RegResult result = RegCreateKey(profiles, profile.key, &key);
    if (result == kErrorSuccess) result = RegWriteString(key, "Name", profile.name);
    if (result == kErrorSuccess) result = RegWriteDword(key, "Order", profile.order);
    // The flag is written for accessory profiles only; for the others no value is written at all.
    if (result == kErrorSuccess && profile.accessoryOnly) {
        result = RegWriteDword(key, kAccessoryOnlyValue, 1);
    }
    if (result == kErrorSuccess) result = WriteSoundIfAbsent(key, profile);
    // Reached after a failed write too, so the key is closed on both paths. It is still 0 when no
    // key was handed out.
    if (key != 0) RegCloseKey(key);
    if (result != kErrorSuccess) {
        *error = std::string("cannot write the profile ") + profile.key + Cause(result);
    }
    return result == kErrorSuccess;
}

// The tone is generated in memory and written whole on each run, so --force replaces the ring tone
// file but not a profile's choice of tone.
bool WriteRingTone(std::string* error) {
    const std::string folder = DeviceFolderOf(kDefaultRingTone);
    // Cuts the last character off the folder name, so DeviceFolderOf has to return a name that is
    // not empty and ends in its separator.
    if (CreateFolderTree(folder.substr(0, folder.size() - 1)) &&
        WriteWholeFile(kDefaultRingTone, EncodeWav(MakeRingTone()))) {
        return true;
    }
    *error = std::string("cannot write the ring tone ") + kDefaultRingTone + Cause(GetLastError());
    return false;
}

bool WriteProfiles(bool keepActive, std::string* error) {
    HKEY profiles = 0;
    RegResult result = RegCreateKey(HKEY_CURRENT_USER, kProfilesKey, &profiles);
    if (result != kErrorSuccess) {
        *error = "cannot make the profiles key" + Cause(result);
        return false;
    }
    bool ok = true;
    for (const StandardProfile& profile : kProfiles) {
        // After a failure the loop runs on without writing, so the error text stays that of the
        // first failed profile and the key is still closed below.
        if (ok) ok = WriteProfile(profiles, profile, error);
    }
    RegCloseKey(profiles);
    std::string active;
    // Normal is made active on a new handset, or on an existing one whose active profile cannot be
    // read. This comes after the profiles are written, so the active name refers to a profile that
    // exists.
    if (ok && !(keepActive && ReadActiveProfile(&active)) && !WriteActiveProfile("Normal")) {
        *error = "cannot set the active profile" + Cause(GetLastError());
        ok = false;
    }
    return ok;
}

// Settings the user already chose stay.
bool WriteLocaleDefaults(std::string* error) {
    HKEY key = 0;
    RegResult result = RegCreateKey(HKEY_CURRENT_USER, kInternationalKey, &key);
    for (const LocaleSetting& setting : kLocaleDefaults) {
        std::string existing;
        // Also catches a failed RegCreateKey: the loop is then left on its first round, before the
        // key is used.
        if (result != kErrorSuccess) break;
        if (RegReadString(key, setting.name, &existing) == kErrorSuccess) continue;
        result = RegWriteString(key, setting.name, setting.value);
    }
    if (key != 0) RegCloseKey(key);
    if (result != kErrorSuccess) {
        *error = "cannot write the locale settings" + Cause(result);
    }
    return result == kErrorSuccess;
}

// Without --zone an existing readable clock is left untouched. With --zone an existing clock keeps
// its offset and only changes zone. A new handset, or one whose clock cannot be read, gets offset
// 0 and either the given zone or the host's.
bool WriteClock(bool keepExisting, const std::string* zone, std::string* error) {
    ClockSettings settings;  // without a clock file: no offset, the host's zone
    bool existing = ReadClockSettings(&settings);
    if (!keepExisting || !existing) settings.offsetTicks = 0;
    if (zone != nullptr) {  // checked before anything was made
        // The old name is cleared first so that a fixed offset does not leave it standing.
        // "+02:00" parses into zoneMinutes and the name stays empty; "Europe/Berlin" does not
        // parse and is stored as the name.
        settings.zoneName.clear();
        if (!ParseZone(*zone, &settings.zoneMinutes)) settings.zoneName = *zone;
    } else if (keepExisting && existing) {
        return true;
    }
    settings.announcedUtcTicks = 0;  // a handset laid out raises no event
    if (WriteClockSettings(settings)) return true;
    *error = "cannot write the handset's clock" + Cause(GetLastError());
    return false;
}

int CreateHandset(const std::string& dir, bool force, const std::string* zone) {
    std::string error;
    if (!MakeHostFolders(dir, &error)) return Fail(kName, error);
    // realpath needs a path that exists, so it comes after the folders are made. It allocates its
    // result, which is freed on both paths; free accepts null.
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr || !IsFolder(real)) {
        std::free(real);
        return Fail(kName, "'" + dir + "' is no folder");
    }
    std::string root(real);
    std::free(real);
    std::string state = root + "/.handset";
    // Taken before the mkdir below, because the later steps need to know whether a handset was
    // here before this run.
    bool existed = IsFolder(state);
    if (existed && !force) {
        return Fail(kName, "'" + root + "' already holds a handset (--force lays it anew)");
    }
    // The marker is made before the contents. If a later step fails it stays behind, and the next
    // run needs --force; that run still fills in a missing active profile, locale setting or
    // clock.
    if (!existed && mkdir(state.c_str(), 0755) != 0) {
        return Fail(kName, "cannot make " + state + ": " + std::strerror(errno));
    }
    // Set before the first device call, since the device paths and registry keys below carry no
    // host folder of their own. The resolved path does not depend on the current folder.
    setenv("HANDSET_ROOT", root.c_str(), 1);
    // The && chain fixes the order and stops at the first false. \Windows comes first because
    // StartUp lies in it and the profile utility is copied into it.
    bool ok = MakeDeviceFolder("\\Windows", &error) &&
              MakeDeviceFolder("\\Windows\\StartUp", &error) &&
              MakeDeviceFolder("\\Program Files", &error) && InstallProfileUtility(&error) &&
              WriteRingTone(&error) && WriteProfiles(existed, &error) &&
              WriteLocaleDefaults(&error) && WriteClock(existed, zone, &error);
    if (!ok) return Fail(kName, error);
    std::printf("%s handset %s\n", existed ? "renewed" : "created", root.c_str());
    return 0;
}

int RunCreate(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    // The flag beside each option says whether it takes a value. A false return also covers
    // --help, so the status is passed on as it stands.
    if (!ParseCommand(kName, args, {{"--force", false}, {"--zone", true}}, PrintHelp, &parsed,
                      &status)) {
        return status;
    }
    if (parsed.positionals.size() != 1) {
        return Misuse(kName, parsed.positionals.empty() ? "which folder?" : "one folder only");
    }
    const std::string* zone = nullptr;
    if (auto it = parsed.values.find("--zone"); it != parsed.values.end()) {
        int32_t minutes = 0;
        // Accepts a fixed offset, or a name that is well formed and known. The form is tested
        // first, so ZoneKnown is asked only about well-formed names.
        if (!ParseZone(it->second, &minutes) &&
            !(IsZoneNameWellFormed(it->second) && ZoneKnown(it->second))) {
            // A malformed name is not echoed into the message; "that" stands in for it.
            const std::string shown =
                IsZoneNameWellFormed(it->second) ? "'" + it->second + "'" : "that";
            return Misuse(kName, shown +
                                     " is no time zone the tz database knows (want a name such "
                                     "as Europe/Berlin, or +HH:MM or -HH:MM)");
        }
        // Points into parsed, which outlives the call below. Null tells WriteClock that no zone
        // was given.
        zone = &it->second;
    }
    return CreateHandset(parsed.positionals[0], parsed.Has("--force"), zone);
}

}  // namespace

HANDSET_SUBCOMMAND(create, "create", "make a new handset in a folder", RunCreate);

}  // namespace handset::cli
