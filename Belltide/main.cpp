// Belltide.exe: the schedule on the handset's screen.
#include <string>

#include "Belltide/frame.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/screen/screen.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell/screen_message_box.h"

namespace {

std::string gCommandLine;
// Limits this process cannot run under (the cause is on standard error).
constexpr int kCannotRunExitCode = 1;

// "--headless" and "--screen=176x220" on the command line choose the screen; nothing else in
// it is used.
bool OpenScreen() {
    bool started = handset::StartScreen(gCommandLine);
    handset::InstallScreenMessageBoxes();
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    if (!handset::StartProgram("Belltide.exe")) return kCannotRunExitCode;
    gCommandLine = handset::CommandLineFromArgs(argc, argv);
    if (handset::AnswerVersionRequest("Belltide.exe", gCommandLine)) return 0;
    belltide::Frame().openScreen = &OpenScreen;
    int exitCode = belltide::BelltideMain(handset::ProgramInstance(), handset::SW_SHOW);
    if (belltide::Frame().screenOpen) handset::StopScreen();
    return exitCode;
}
