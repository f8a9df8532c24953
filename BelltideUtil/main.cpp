// BelltideUtil.exe: started by the notification service, the boot program or by hand.
#include <cstdio>

#include "BelltideUtil/switcher.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"

int main(int argc, char** argv) {
    if (!handset::StartProgram("BelltideUtil.exe")) return belltide_util::kFailed;
    const int result = belltide_util::RunSwitcher(handset::CommandLineFromArgs(argc, argv));
    // The phone shows nothing; on the handset the one line reaches whoever started it (the
    // service's output), so a schedule that stopped arming does not stop without a word.
    if (result == belltide_util::kNotArmed) {
        std::fprintf(stderr, "BelltideUtil.exe: the engine could not arm the next event\n");
    }
    return result;
}
