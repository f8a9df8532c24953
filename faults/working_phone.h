// What "a working phone" means after an interrupted installation: the package is wholly one of
// the versions it could be (every file it ships byte for byte, no file of another version, its
// record and setup library), the boot program's shortcut and the client's key are there, the
// user's files are as they were, and after a reset the schedule is armed again.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/notify/notify.h"
#include "platform/registry/registry.h"
#include "testing/command.h"
#include "testing/eventually.h"

namespace belltide::faults {

namespace fs = std::filesystem;

// One version of the package: its files (relative, backslash-separated) and their bytes.
struct PackageVersion {
    std::string dir;
    std::map<std::string, std::string> files;
};

inline PackageVersion ReadVersion(const std::string& dir) {
    PackageVersion version{dir, {}};
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::string relative = fs::relative(entry.path(), dir).string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        version.files[relative] = handset::testing::ReadFile(entry.path().string());
    }
    return version;
}

inline const char kShortcutText[] = "50#\"\\Program Files\\Fennwick\\Shared\\TickworkCheck.exe\"";
inline const char kSwitcher[] = "\\Program Files\\Belltide\\BelltideUtil.exe";

struct Armed {
    int timed = 0, timeChange = 0;
};

// What the handset named by HANDSET_ROOT has armed for the client's switcher.
inline Armed ArmedForSwitcher() {
    Armed armed;
    std::vector<handset::NotificationEntry> entries;
    handset::ListNotifications(&entries);
    for (const auto& entry : entries) {
        if (entry.application != kSwitcher) continue;
        (entry.type == handset::kTriggerTime ? armed.timed : armed.timeChange)++;
    }
    return armed;
}

inline std::string RegistryString(handset::HKEY root, const std::string& key,
                                  const std::string& name, bool* found) {
    handset::HKEY opened;
    std::string value;
    *found = handset::RegOpenKey(root, key, &opened) == handset::kErrorSuccess &&
             handset::RegReadString(opened, name, &value) == handset::kErrorSuccess;
    if (*found) handset::RegCloseKey(opened);
    return value;
}

// Which of `versions` the installed Belltide is, or why it is none: "" and *which set when the
// package is whole. The handset is the one HANDSET_ROOT names (at `root`); `userFiles` are
// files of the client folder the package never shipped, with their bytes.
inline std::string WholePackageProblem(const std::string& root,
                                       const std::vector<PackageVersion>& versions,
                                       const std::map<std::string, std::string>& userFiles,
                                       size_t* which) {
    const std::string folder = root + "/Program Files/Belltide/";
    std::set<std::string> shippedByAny;
    for (const PackageVersion& version : versions) {
        for (const auto& [name, bytes] : version.files) shippedByAny.insert(name);
    }
    std::map<std::string, std::string> present;
    for (const std::string& name : shippedByAny) {
        std::string host = folder + name;
        std::replace(host.begin(), host.end(), '\\', '/');
        if (fs::exists(fs::symlink_status(host))) present[name] = handset::testing::ReadFile(host);
    }
    *which = versions.size();
    for (size_t i = 0; i < versions.size(); ++i) {
        if (present == versions[i].files) *which = i;
    }
    if (*which == versions.size()) {
        std::string names;
        for (const auto& [name, bytes] : present) names += " " + name;
        return "the client folder holds no whole version (shipped files present:" + names + ")";
    }
    for (const auto& [name, bytes] : userFiles) {
        if (handset::testing::ReadFile(folder + name) != bytes)
            return "user file " + name + " changed";
    }
    const PackageVersion& version = versions[*which];
    bool found = false;
    const std::string files =
        RegistryString(handset::HKEY_LOCAL_MACHINE, "Software\\Apps\\Belltide", "Files", &found);
    std::string expected;
    for (const auto& [name, bytes] : version.files)
        expected += (expected.empty() ? "" : "|") + name;
    if (!found || files != expected) return "the package record names other files: " + files;
    if (handset::testing::ReadFile(root + "/Windows/AppMgr/Belltide.dll") !=
        version.files.at("TickworkSetup.dll")) {
        return "the kept setup library is not the version's";
    }
    if (handset::testing::ReadFile(root + "/Windows/StartUp/TickworkCheck.lnk") != kShortcutText)
        return "the StartUp shortcut is missing or wrong";
    if (!fs::exists(root + "/Program Files/Fennwick/Shared/TickworkCheck.exe"))
        return "the shared boot program is missing";
    RegistryString(handset::HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\Belltide", "Path",
                   &found);
    if (!found) return "the client's key is missing";
    if (fs::exists(fs::symlink_status(root + "/.handset/upgrade/Belltide")))
        return "the installer's work folder is left behind";
    return "";
}

// After a reset the boot arms the client again: one time-change and one timed notification.
inline std::string ArmedAfterResetProblem(const handset::testing::RunResult& reset) {
    if (reset.status != 0) return "the reset failed: " + reset.err;
    Armed armed;
    handset::testing::Eventually(
        [&] {
            armed = ArmedForSwitcher();
            return armed.timed == 1 && armed.timeChange == 1;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    if (armed.timed != 1 || armed.timeChange != 1) {
        return "after a reset " + std::to_string(armed.timed) + " timed and " +
               std::to_string(armed.timeChange) + " time-change notifications are armed";
    }
    return "";
}

}  // namespace belltide::faults
