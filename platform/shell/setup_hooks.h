// The installer's contract with a package's setup library: the four hooks the library
// exports and the installer ("handset install" / "handset uninstall") calls around copying
// and removing the package.
#pragma once

#include <cstdint>

namespace handset {

// Result of Install_Init and Uninstall_Init: continue.
inline constexpr int32_t kHookContinue = 0;
// Result of Install_Exit: 0 all done, 1 failed — the installer removes the package again.
inline constexpr int32_t kInstallExitFailed = 1;

// The names the installer looks the hooks up by.
inline constexpr char kInstallInitName[] = "Install_Init";
inline constexpr char kInstallExitName[] = "Install_Exit";
inline constexpr char kUninstallInitName[] = "Uninstall_Init";
inline constexpr char kUninstallExitName[] = "Uninstall_Exit";

// Strings are device paths (UTF-8); the window is the installer's, none without a screen.
using InstallInitHook = int32_t (*)(void* window, int32_t firstCall, int32_t previouslyInstalled,
                                    const char* installFolder);
using InstallExitHook = int32_t (*)(void* window, const char* installFolder, uint32_t failedFolders,
                                    uint32_t failedFiles, uint32_t failedRegistryKeys,
                                    uint32_t failedRegistryValues, uint32_t failedShortcuts);
using UninstallInitHook = int32_t (*)(void* window, const char* installFolder);
using UninstallExitHook = int32_t (*)(void* window);

}  // namespace handset

// The exports a setup library defines, declared here so that its definitions are held to the
// hook types above.
extern "C" {
int32_t Install_Init(void* window, int32_t firstCall, int32_t previouslyInstalled,
                     const char* installFolder);
int32_t Install_Exit(void* window, const char* installFolder, uint32_t failedFolders,
                     uint32_t failedFiles, uint32_t failedRegistryKeys,
                     uint32_t failedRegistryValues, uint32_t failedShortcuts);
int32_t Uninstall_Init(void* window, const char* installFolder);
int32_t Uninstall_Exit(void* window);
}
