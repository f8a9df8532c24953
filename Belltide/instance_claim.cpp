#include "Belltide/instance_claim.h"

#include "Belltide/text_table.h"
#include "platform/kernel/files.h"

namespace belltide {

std::string FrontRequestPath() {
    return ApplicationFolder() + kFrontRequestFile;
}

bool ClaimSingleInstance(handset::NamedMutex* mutex, const std::string& className,
                         const std::string& title) {
    bool alreadyExisted = false;
    std::string name = "Belltide.Instance\\" + className + "\\" + title;
    if (!mutex->Create(name, false, &alreadyExisted)) return true;
    if (!alreadyExisted) return true;
    mutex->Close();
    // A request is answered within moments or never (the instance has gone): it need not
    // outlast a power cut, so the second start does not wait for the disk.
    // Unwritten, the running instance only stays where it is.
    (void)handset::WriteWholeFile(FrontRequestPath(), "front\n", handset::Flush::Skip);
    return false;
}

}  // namespace belltide
