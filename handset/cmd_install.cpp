// handset install / uninstall / packages: the phone's package installer.
//
// Installing copies a package folder into "\Program Files\<package name>" and calls the
// package's setup library around the copy, as the phone's installer does: load it, Install_Init,
// copy, Install_Exit with the folder; a result of 1 undoes the copy. The setup library is kept
// in "\Windows\AppMgr\<name>.dll" for the removal, and each package is recorded under
// HKEY_LOCAL_MACHINE\Software\Apps\<name>.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TickworkSetup/setup_hooks.h"
#include "handset/cli_util.h"
#include "handset/package_store.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"

namespace handset::cli {
namespace {

namespace fs = std::filesystem;

const char kInstallHelp[] =
    "usage: handset install PACKAGE_DIR\n\n"
    "Installs the package folder PACKAGE_DIR (a host folder, e.g. build/package/Belltide) into\n"
    "\\Program Files\\<folder name> and calls its setup library TickworkSetup.dll as the\n"
    "phone's installer does. Exit status 1 when the setup library refuses the installation\n"
    "(the copy is then removed again).\n";

const char kUninstallHelp[] =
    "usage: handset uninstall NAME\n\n"
    "Removes the installed package NAME: calls its setup library's Uninstall_Init, removes\n"
    "\\Program Files\\NAME with everything in it, then calls Uninstall_Exit.\n";

const char kPackagesHelp[] =
    "usage: handset packages [--json]\n\nLists the installed packages and their folders.\n";

int Install(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, false, &parsed, &error)) return Misuse("install", error);
    if (parsed.help) return std::fputs(kInstallHelp, stdout), 0;
    if (parsed.positionals.size() != 1) return Misuse("install", "needs one package folder");
    if (!PrepareHandset("install")) return kFailure;
    fs::path package = fs::absolute(parsed.positionals[0]).lexically_normal();
    if (package.filename().empty()) package = package.parent_path();
    std::error_code ec;
    if (!fs::is_directory(package, ec)) return Fail("install", "no package folder " + package.string());
    PackageResult result = InstallPackage(package.string());
    if (result.ok) {
        std::printf("installed %s into %s\n", PrintableText(result.name).c_str(),
                    PrintableText(result.folder).c_str());
        return 0;
    }
    return Fail("install", result.message);
}

int Uninstall(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, false, &parsed, &error)) return Misuse("uninstall", error);
    if (parsed.help) return std::fputs(kUninstallHelp, stdout), 0;
    if (parsed.positionals.size() != 1) return Misuse("uninstall", "needs one package name");
    if (!PrepareHandset("uninstall")) return kFailure;
    PackageResult result = UninstallPackage(parsed.positionals[0]);
    if (result.ok) {
        std::printf("removed %s\n", PrintableText(result.name).c_str());
        return 0;
    }
    return Fail("uninstall", result.message);
}

int Packages(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--json", false}}, false, &parsed, &error)) return Misuse("packages", error);
    if (parsed.help) return std::fputs(kPackagesHelp, stdout), 0;
    if (!PrepareHandset("packages")) return kFailure;
    std::vector<InstalledPackage> packages = ListPackages();
    if (parsed.Has("--json")) {
        std::string out = "[";
        for (size_t i = 0; i < packages.size(); ++i) {
            out += (i ? "," : "") + std::string("{\"name\":") + JsonString(packages[i].name) +
                   ",\"folder\":" + JsonString(packages[i].folder) + "}";
        }
        std::printf("%s]\n", out.c_str());
    } else {
        for (const InstalledPackage& p : packages)
            std::printf("%s\t%s\n", PrintableText(p.name).c_str(), PrintableText(p.folder).c_str());
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(install, "install", "install a package folder as the phone's installer does", Install);
HANDSET_SUBCOMMAND(uninstall, "uninstall", "remove an installed package", Uninstall);
HANDSET_SUBCOMMAND(packages, "packages", "list the installed packages", Packages);

}  // namespace handset::cli
