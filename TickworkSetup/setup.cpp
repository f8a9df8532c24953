// TickworkSetup: the package's installer hooks. Installation records the client's folder for
// the engine, installs the shared boot program and its StartUp shortcut; removal clears the
// client's notifications, temporary files and keys, and the shared parts with the last client.
#include <cstdio>
#include <string>
#include <vector>

#include "TickworkSetup/setup_steps.h"
#include "platform/shell/setup_hooks.h"

using namespace belltide::setup;
using handset::kHookContinue;
using handset::kInstallExitFailed;

extern "C" {

__attribute__((visibility("default"))) int32_t Install_Init(void*, int32_t, int32_t, const char*) {
    return kHookContinue;
}

__attribute__((visibility("default"))) int32_t Install_Exit(void* window, const char* installFolder,
                                                            uint32_t, uint32_t, uint32_t, uint32_t,
                                                            uint32_t) {
    const std::string folder = installFolder ? installFolder : "";
    if (!WriteClientKey(folder)) {
        char text[96];
        std::snprintf(text, sizeof text, "Writing registry error!\nError code: %d",
                      static_cast<int>(handset::GetLastError()));
        ShowError(window, text);
        return kInstallExitFailed;
    }
    if (!InstallSharedProgram(folder)) {
        ShowError(window, "Can't copy shared module!");
        return kInstallExitFailed;
    }
    if (!CreateStartUpShortcut()) {
        ShowError(window, "Can't create startup shortcut!");
        return kInstallExitFailed;
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t Uninstall_Init(void*, const char* installFolder) {
    const std::string folder = installFolder ? installFolder : "";
    ClearClientNotifications(folder);
    DeleteTemporaryFiles(folder);
    DeleteClientKey(folder);
    DeleteKeysOfRemovalList(folder);
    return kHookContinue;
}

__attribute__((visibility("default"))) int32_t Uninstall_Exit(void*) {
    if (!LastClientRemoved()) return 0;
    RemoveSharedParts();
    RemoveCompanyKeyIfEmpty();
    return 0;
}

}  // extern "C"
