// BelltideUtil.exe: started by the notification service, the boot program or by hand.
#include "BelltideUtil/switcher.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"

int main(int argc, char** argv) {
    if (!handset::StartProgram("BelltideUtil.exe")) return belltide_util::kFailed;
    return belltide_util::RunSwitcher(handset::CommandLineFromArgs(argc, argv));
}
