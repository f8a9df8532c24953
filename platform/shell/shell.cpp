// The shell's execute service and special folders.
#include "platform/shell/shell.h"

#include <strings.h>

#include "platform/kernel/process.h"
#include "platform/kernel/types.h"

namespace handset {
namespace {

// The only verb the handset knows; the phone compares verbs without regard to letter case.
bool IsOpenVerb(const char* verb) {
    // The whole verb is compared, so "OPEN" passes while "opens" and "Op" do not; null and "" both
    // count as no verb.
    return verb == nullptr || verb[0] == '\0' || strcasecmp(verb, "open") == 0;
}

}  // namespace

bool ShellExecuteEx(ShellExecuteInfo* info) {
    if (info == nullptr || info->file == nullptr || info->file[0] == '\0') {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (!IsOpenVerb(info->verb)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // Only this bit of the mask is looked at. It decides both whether CreateProcess gets `process`
    // to fill and whether it is told to keep the program.
    const bool keep = (info->mask & kSeeMaskNoCloseProcess) != 0;
    StartOptions options;
    options.environment = info->environment;
    // Null parameters become an empty command line. From here on, success or failure is whatever
    // CreateProcess returns.
    return CreateProcess(info->file, info->parameters ? info->parameters : "", options,
                         keep ? &info->process : nullptr, keep);
}

bool GetSpecialFolderPath(int folder, std::string* devicePath) {
    switch (folder) {
        case kFolderStartUp:
            *devicePath = "\\Windows\\StartUp";
            return true;
        case kFolderPrograms:
            *devicePath = "\\Program Files";
            return true;
        default:
            // An unknown folder number leaves *devicePath as the caller had it.
            SetLastError(kErrorInvalidParameter);
            return false;
    }
}

}  // namespace handset
