// The handset's package installer: copying packages in and out and calling their setup hooks.
// Installing over an installed package upgrades it; the installers of all processes take turns.
#pragma once

#include <string>
#include <vector>

namespace handset::cli {

struct PackageResult {
    bool ok = false;
    std::string name;       // package name (the package folder's name)
    std::string folder;     // device folder it lives in
    std::string message;    // why it failed
    bool upgraded = false;  // an installed version was replaced
    std::string note;       // what went wrong after a successful upgrade (re-arming)
};

struct InstalledPackage {
    std::string name;
    std::string folder;
};

PackageResult InstallPackage(const std::string& hostPackageFolder);
PackageResult UninstallPackage(const std::string& name);
std::vector<InstalledPackage> ListPackages();

// Carries through every change an installer that was killed (or lost its power) left
// unfinished, unless an installer is at work now; what became of each, in words.
std::vector<std::string> FinishInterruptedChanges();

}  // namespace handset::cli
