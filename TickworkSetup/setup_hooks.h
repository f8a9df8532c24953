// The four hooks a package's setup library exports, called by the handset's installer
// ("handset install" / "handset uninstall") around copying and removing the package.
#pragma once

#include <cstdint>

extern "C" {

// Result of Install_Init and Uninstall_Init: continue.
inline constexpr int32_t kHookContinue = 0;
// Result of Install_Exit: 0 all done, 1 failed — the installer removes the package again.
inline constexpr int32_t kInstallExitFailed = 1;

// Strings are device paths (UTF-8); the window is the installer's, none without a screen.
using InstallInitHook = int32_t (*)(void* window, int32_t firstCall, int32_t previouslyInstalled,
                                    const char* installFolder);
using InstallExitHook = int32_t (*)(void* window, const char* installFolder, uint32_t failedFolders,
                                    uint32_t failedFiles, uint32_t failedRegistryKeys,
                                    uint32_t failedRegistryValues, uint32_t failedShortcuts);
using UninstallInitHook = int32_t (*)(void* window, const char* installFolder);
using UninstallExitHook = int32_t (*)(void* window);

}
