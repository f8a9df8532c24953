// BelltideUtil.exe: started by the notification service, the boot program or by hand.
#include <cstdio>
#include <string>

#include "BelltideUtil/switcher.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"

int main(int argc, char** argv) {
    if (!handset::StartProgram("BelltideUtil.exe")) return belltide_util::kFailed;
    const std::string commandLine = handset::CommandLineFromArgs(argc, argv);
    // An event file comes as "/F=path", so the bare word is never one; nothing is read or
    // armed for it.
    if (handset::AnswerVersionRequest("BelltideUtil.exe", commandLine)) return 0;
    const int result = belltide_util::RunSwitcher(commandLine);
    // The phone shows nothing; on the handset the one line reaches whoever started it (the
    // service's output), so a schedule that stopped arming does not stop without a word.
    if (result == belltide_util::kNotArmed) {
        std::fprintf(stderr, "BelltideUtil.exe: the engine could not arm the next event\n");
    }
    return result;
}
