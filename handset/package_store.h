// The handset's package installer: copying packages in and out and calling their setup hooks.
#pragma once

#include <string>
#include <vector>

namespace handset::cli {

struct PackageResult {
    bool ok = false;
    std::string name;     // package name (the package folder's name)
    std::string folder;   // device folder it lives in
    std::string message;  // why it failed
};

struct InstalledPackage {
    std::string name;
    std::string folder;
};

PackageResult InstallPackage(const std::string& hostPackageFolder);
PackageResult UninstallPackage(const std::string& name);
std::vector<InstalledPackage> ListPackages();

}  // namespace handset::cli
