// The application itself, BelltideUI.dll beside Belltide.exe, which runs it (main.cpp): the
// whole start-up, the window on the handset's screen, the message loop and the exit.
#include <string>

#include "Belltide/frame.h"
#include "Belltide/ui_entry.h"
#include "platform/kernel/module.h"
#include "platform/screen/screen.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell/screen_message_box.h"

namespace {

std::string gCommandLine;

// "--headless" and "--screen=176x220" on the command line choose the screen; nothing else in
// it is used.
bool OpenScreen() {
    bool started = handset::StartScreen(gCommandLine);
    handset::InstallScreenMessageBoxes();
    return started;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int BelltideApplicationMain(int argc,
                                                                              char** argv) {
    gCommandLine = handset::CommandLineFromArgs(argc, argv);
    belltide::Frame().openScreen = &OpenScreen;
    int exitCode = belltide::BelltideMain(handset::ProgramInstance(), handset::SW_SHOW);
    if (belltide::Frame().screenOpen) handset::StopScreen();
    return exitCode;
}
