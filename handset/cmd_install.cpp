// handset install / uninstall / packages: the phone's package installer.
//
// The work itself, the undo of a failed installation and the upgrade over an installed
// package are the package store's (package_store.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/package_store.h"

namespace handset::cli {
namespace {

namespace fs = std::filesystem;

// Turns the install, uninstall and packages commands into calls on the package store and prints
// what comes back. All three handlers take the same path: parse the arguments, answer --help,
// check the number of words where they need one, prepare the handset, then call the store. The
// outcome travels in a PackageResult, whose ok flag chooses between a line on stdout and a failure
// with its message. Copying, setup hooks and undo are not done here.
const char kInstallHelp[] =
    "usage: handset install PACKAGE_DIR\n\n"
    "Installs the package folder PACKAGE_DIR (a host folder, e.g. build/package/Belltide) into\n"
    "\\Program Files\\<folder name> and calls its setup library TickworkSetup.dll as the\n"
    "phone's installer does. When a step fails (the copy, the setup library's Install_Exit, the\n"
    "package record), the installation is undone: Uninstall_Init and Uninstall_Exit run and\n"
    "the copied files and the record go again; exit status 1.\n\n"
    "Over an installed package of the same name it upgrades: the installed version's\n"
    "uninstall hooks run, the files it shipped are replaced by the new package's, the new\n"
    "version's install hooks run, and every other file of the folder (the schedule\n"
    "storage.dat) stays as it is. A client the boot program knows is then armed again by\n"
    "starting its switcher, as a boot does. A failed upgrade puts the installed version back.\n\n"
    "The package is first copied into the handset's .handset/upgrade/<name>, and what is to\n"
    "be done recorded there, on the disk. An installation, upgrade or removal that is killed\n"
    "or loses its power is carried through by the next handset command, boot or install (to\n"
    "the new version, or back to the installed one when the new one fails), which says so:\n"
    "the package is never left part one version and part the other.\n";

const char kUninstallHelp[] =
    "usage: handset uninstall NAME\n\n"
    "Removes the installed package NAME: calls its setup library's Uninstall_Init, removes\n"
    "\\Program Files\\NAME with everything in it, then calls Uninstall_Exit. Only the folder\n"
    "the installer made is removed: a package record naming any other folder (the root,\n"
    "\\Windows, \\Program Files itself, a path with '..') or a folder reached through a link\n"
    "is refused and nothing is removed. The folder is removed one folder at a time from the\n"
    "handset's root, never through a link: a folder that turns into a link meanwhile is\n"
    "refused, and nothing outside the handset is touched.\n";

const char kPackagesHelp[] =
    "usage: handset packages [--json]\n\n"
    "Lists the installed packages and their folders. --json prints a list with one object a\n"
    "package (the fields are listed in docs/cli.md).\n";

// Checks the host folder and hands its absolute path to InstallPackage, which also decides whether
// this is an upgrade. The result's upgraded flag only changes the wording here.
int Install(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, false, &parsed, &error)) return Misuse("install", error);
    // The comma expression prints the help and then yields 0 as the exit status. It stands before
    // the count check, so --help works without a package folder.
    if (parsed.help) return std::fputs(kInstallHelp, stdout), 0;
    if (parsed.positionals.size() != 1) return Misuse("install", "needs one package folder");
    if (!PrepareHandset("install")) return kFailure;
    // Makes the path absolute against the current folder and resolves "." and ".." by text alone,
    // without following links.
    fs::path package = fs::absolute(parsed.positionals[0]).lexically_normal();
    // A trailing slash leaves the last part empty: "/build/Belltide/" has no file name, and its
    // parent path is "/build/Belltide". Without this step the package would have no folder name to
    // be installed under.
    if (package.filename().empty()) package = package.parent_path();
    // With an error code passed in, is_directory does not throw. A path that is missing or cannot
    // be examined gives false and ends in the same message as a plain file.
    std::error_code ec;
    if (!fs::is_directory(package, ec))
        return Fail("install", "no package folder " + package.string());
    PackageResult result = InstallPackage(package.string());
    if (!result.ok) return Fail("install", result.message);
    std::printf("%s %s %s %s\n", result.upgraded ? "upgraded" : "installed",
                PrintableText(result.name).c_str(), result.upgraded ? "in" : "into",
                PrintableText(result.folder).c_str());
    // A note can come with a successful installation, so it goes to stderr and the exit status
    // stays 0.
    if (!result.note.empty())
        std::fprintf(stderr, "handset install: %s\n", PrintableText(result.note).c_str());
    return 0;
}

// Passes the name on as typed; it is a package name and not a host path, so it is not made
// absolute as in Install. Whether such a package exists is for UninstallPackage to find out, and
// its message is what the user sees on failure.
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

// Takes no check for stray words of its own; ParseArgs gets only the --json option, and the list
// is read once for both forms of output.
int Packages(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--json", false}}, false, &parsed, &error))
        return Misuse("packages", error);
    if (parsed.help) return std::fputs(kPackagesHelp, stdout), 0;
    if (!PrepareHandset("packages")) return kFailure;
    std::vector<InstalledPackage> packages = ListPackages();
    if (parsed.Has("--json")) {
        JsonWriter out;
        // The array is opened outside the loop, so a handset without packages prints an empty list
        // and not nothing.
        out.BeginArray();
        for (const InstalledPackage& p : packages) {
            // The JSON form takes the names as they are and leaves quoting to the writer; the text
            // form below passes them through PrintableText.
            out.BeginObject().Key("name").String(p.name).Key("folder").String(p.folder).End();
        }
        out.End().Print();
    } else {
        // One line a package, name and folder parted by a tab. With no packages nothing is printed
        // and the status is still 0.
        for (const InstalledPackage& p : packages)
            std::printf("%s\t%s\n", PrintableText(p.name).c_str(), PrintableText(p.folder).c_str());
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(install, "install", "install a package folder as the phone's installer does",
                   Install);
HANDSET_SUBCOMMAND(uninstall, "uninstall", "remove an installed package", Uninstall);
HANDSET_SUBCOMMAND(packages, "packages", "list the installed packages", Packages);

}  // namespace handset::cli
