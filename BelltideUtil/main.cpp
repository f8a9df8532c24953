// BelltideUtil.exe: started by the notification service, the boot program or by hand.
#include "BelltideUtil/switcher.h"
#include "platform/kernel/module.h"

int main(int argc, char** argv) {
    return belltide_util::RunSwitcher(handset::CommandLineFromArgs(argc, argv));
}
